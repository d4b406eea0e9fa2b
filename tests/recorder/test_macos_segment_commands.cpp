// Command lines, file names and file tests of the macOS segment back end and
// of the joining, as data.

#include "recorder/macos_segments.h"
#include "recorder/record_target.h"
#include "recorder/segment_join.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tkl;
namespace ms = tkl::macos_segments;
namespace sj = tkl::segment_join;

namespace
{

// Opening with WriteOnly truncates, so a second call on the same path replaces the content. The
// QVERIFY calls return from this helper only: a failure marks the test as failed, but the calling
// slot still runs on.
void write_bytes(const QString &path, qint64 size, QFile::Permissions permissions = {})
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.close();
    // Empty flags, the default, test as false and leave the permissions the file was created with.
    if (permissions)
        QVERIFY(f.setPermissions(permissions));
}

// EXEC and NO_EXEC differ only in the owner's execute bit, so a lookup that treats them
// differently does so because of that bit.
const QFile::Permissions EXEC = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions NO_EXEC = QFile::ReadOwner | QFile::WriteOwner;

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// with the same name before it. The column names there must match the QFETCH names and types here.
// Most expectations are whole argument lists, so the order of options counts as well as their
// presence. Files are made only inside temporary folders, which each slot creates for itself.
class TestMacosSegmentCommands : public QObject
{
    Q_OBJECT

private slots:
    void segment_file_names()
    {
        // Segment numbers are padded with zeros to four digits: 1 gives 0001 and 12 gives 0012.
        QCOMPARE(ms::video_segment_path("/s/.T_segments", 1), QString("/s/.T_segments/video_0001.mov"));
        QCOMPARE(ms::system_audio_segment_path("/s/d", 12), QString("/s/d/system_0012.m4a"));
        // The log name is derived from the audio file's path: the folder and number stay and
        // .system.log takes the place of .m4a, so each segment gets a log of its own.
        QCOMPARE(ms::helper_log_path("/s/d/system_0002.m4a"), QString("/s/d/system_0002.system.log"));
        QCOMPARE(sj::prepared_segment_path("/s/d", 3), QString("/s/d/prepared_0003.mp4"));
        QCOMPARE(sj::concat_list_path("/s/d"), QString("/s/d/segments.txt"));
    }

    void screencapture_command_data()
    {
        QTest::addColumn<bool>("pointer");
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<QStringList>("expected");
        // The output path is the last argument in each row, after the optional flags.
        const QString v = "/s/d/video_0001.mov";
        QTest::newRow("bare") << false << false
                              << QStringList{"/usr/sbin/screencapture", "-v", "-x", "-R", "0,25,1440,874", v};
        QTest::newRow("pointer") << true << false << QStringList{"/usr/sbin/screencapture", "-v", "-x", "-R",
                                                                 "0,25,1440,874",           "-C", v};
        QTest::newRow("microphone") << false << true
                                    << QStringList{"/usr/sbin/screencapture", "-v", "-x", "-R",
                                                   "0,25,1440,874",           "-g", v};
        // With both options set, -C comes before -g. The comparison is on the full list, so
        // swapping them fails this row.
        QTest::newRow("both") << true << true << QStringList{"/usr/sbin/screencapture", "-v", "-x", "-R",
                                                             "0,25,1440,874",           "-C", "-g", v};
    }
    void screencapture_command()
    {
        QFETCH(bool, pointer);
        QFETCH(bool, microphone);
        QFETCH(QStringList, expected);
        // The four numbers appear in the command as the single -R argument "0,25,1440,874", in the
        // order given here: left, top, width, height.
        ms::ScreencaptureRequest r{"/usr/sbin/screencapture", 0, 25, 1440, 874, pointer, microphone,
                                   "/s/d/video_0001.mov"};
        QCOMPARE(ms::screencapture_command(r), expected);
    }

    void screencapture_lookup()
    {
        // A given path is tried before the two system locations, and an empty one adds no entry,
        // so the list never starts with an empty name.
        QCOMPARE(ms::screencapture_candidates("/p/screencapture"),
                 (QStringList{"/p/screencapture", "/usr/sbin/screencapture", "/usr/bin/screencapture"}));
        QCOMPARE(ms::screencapture_candidates({}),
                 (QStringList{"/usr/sbin/screencapture", "/usr/bin/screencapture"}));

        QTemporaryDir tmp;
        // A folder with the program's name, to show that a path which merely exists is not enough.
        QDir().mkpath(tmp.filePath("dir/screencapture"));
        write_bytes(tmp.filePath("screencapture"), 1, NO_EXEC); // execute permission is not asked for
        // The missing path and the folder are passed over and the third entry wins. When nothing
        // matches, the result is an empty string, not an error.
        QCOMPARE(ms::first_regular_file({tmp.filePath("missing"), tmp.filePath("dir/screencapture"),
                                         tmp.filePath("screencapture")}),
                 tmp.filePath("screencapture"));
        QCOMPARE(ms::first_regular_file({tmp.filePath("missing")}), QString());
    }

    void helper_lookup()
    {
        // The runtime folder comes before the project folder, and the lookups below depend on that
        // order.
        QCOMPARE(ms::helper_candidates("/opt/runtime", "/src/project"),
                 (QStringList{"/opt/runtime/bin/tkl_system_audio", "/src/project/bin/tkl_system_audio"}));

        QTemporaryDir tmp;
        QDir().mkpath(tmp.filePath("runtime/bin"));
        QDir().mkpath(tmp.filePath("project/bin"));
        QDir().mkpath(tmp.filePath("folder/bin/tkl_system_audio"));
        const QStringList runtime_first =
            ms::helper_candidates(tmp.filePath("runtime"), tmp.filePath("project"));
        // Both bin folders exist but hold no helper yet, so the result is empty.
        QCOMPARE(ms::first_executable(runtime_first), QString());
        write_bytes(tmp.filePath("project/bin/tkl_system_audio"), 10, EXEC);
        // The runtime copy stands first in the list but can't be executed, so the search goes on
        // to the project copy.
        write_bytes(tmp.filePath("runtime/bin/tkl_system_audio"), 10, NO_EXEC);
        QCOMPARE(ms::first_executable(runtime_first), tmp.filePath("project/bin/tkl_system_audio"));
        // Only the permission changes here. The same list now gives the runtime copy, which shows
        // that the files are examined on each call.
        QVERIFY(QFile::setPermissions(tmp.filePath("runtime/bin/tkl_system_audio"), EXEC));
        QCOMPARE(ms::first_executable(runtime_first), tmp.filePath("runtime/bin/tkl_system_audio"));
        // A folder is no helper.
        QCOMPARE(ms::first_executable(ms::helper_candidates(tmp.filePath("folder"), tmp.filePath("none"))),
                 QString());
    }

    void helper_build_command()
    {
        const QStringList c =
            ms::helper_build_command("/usr/bin/clang++", "/src/p", "/src/p/bin/tkl_system_audio");
        QCOMPARE(c.first(), QString("/usr/bin/clang++"));
        QVERIFY(c.contains("-O"));
        // The output option and its path close the command.
        QCOMPARE(c.mid(c.size() - 2), (QStringList{"-o", "/src/p/bin/tkl_system_audio"}));
        for (const QString fw : {"ScreenCaptureKit", "AVFoundation", "CoreMedia", "AudioToolbox"}) {
            // indexOf gives -1 for a missing name. Asking for at > 0 covers that and also keeps at
            // - 1 a valid index, so each framework is checked to follow its own -framework option.
            const qsizetype at = c.indexOf(fw);
            QVERIFY2(at > 0 && c.at(at - 1) == "-framework", qPrintable(fw));
        }
        for (const QString &source : ms::helper_source_files("/src/p"))
            QVERIFY(c.contains(source));
        // The build output is the same place under the project root that helper_candidates lists,
        // so a helper built there is found by the lookup.
        QCOMPARE(ms::helper_build_output("/src/p"), QString("/src/p/bin/tkl_system_audio"));
    }

    // The build compiles the helper's sources where the project keeps them.
    void helper_sources_are_shipped_in_the_project()
    {
        // This uses the real source tree instead of an invented path, so moving or renaming a
        // source without updating the list fails here.
        const QStringList sources = ms::helper_source_files(test::source_dir());
        // Without this check an empty list would skip the loop below and test nothing there.
        QVERIFY(!sources.isEmpty());
        for (const QString &source : sources)
            QVERIFY2(QFileInfo(source).isFile(), qPrintable(source));
        QVERIFY(sources.filter(".mm").size() == 1);
    }

    void usable_files()
    {
        QTemporaryDir tmp;
        // The sizes lie one byte below and exactly on each limit: 4095 is refused and 4096
        // accepted for video, 1023 refused and 1024 accepted for system audio. The minimum itself
        // therefore counts as usable.
        write_bytes(tmp.filePath("a"), 4095);
        write_bytes(tmp.filePath("b"), 4096);
        write_bytes(tmp.filePath("c"), 1023);
        write_bytes(tmp.filePath("d"), 1024);
        QVERIFY(!ms::is_usable_file(tmp.filePath("a"), ms::MIN_VIDEO_BYTES));
        QVERIFY(ms::is_usable_file(tmp.filePath("b"), ms::MIN_VIDEO_BYTES));
        QVERIFY(!ms::is_usable_file(tmp.filePath("c"), ms::MIN_SYSTEM_AUDIO_BYTES));
        QVERIFY(ms::is_usable_file(tmp.filePath("d"), ms::MIN_SYSTEM_AUDIO_BYTES));
        // With a minimum of 0 the size can't be the reason for a refusal: a missing file, an empty
        // path and a folder are turned down for what they are.
        QVERIFY(!ms::is_usable_file(tmp.filePath("missing"), 0));
        QVERIFY(!ms::is_usable_file({}, 0));
        QVERIFY(!ms::is_usable_file(tmp.path(), 0));
    }

    void prepare_command_data()
    {
        QTest::addColumn<QString>("system_audio");
        QTest::addColumn<bool>("microphone_track");
        QTest::addColumn<double>("lead");
        QTest::addColumn<QStringList>("expected");
        // Each expected command is put together as head, inputs and maps, video, audio, tail. The
        // movie is always input 0, so system audio, when present, is input 1.
        const QStringList head{"ff", "-hide_banner", "-loglevel", "error", "-i", "v.mov"};
        const QStringList video{"-c:v", "libx264",  "-preset", "veryfast", "-profile:v",
                                "main", "-pix_fmt", "yuv420p", "-tag:v",   "avc1"};
        // The -shortest option belongs to the audio part, so the row without any sound has neither
        // it nor an audio codec, just -an.
        const QStringList audio{"-c:a", "aac", "-b:a", "192k", "-ar", "48000", "-ac", "2", "-shortest"};
        const QStringList tail{"-movflags", "+faststart", "-y", "p.mp4"};
        // The filter is written out in full here, while the delayed mix below uses
        // sj::AMIX_FILTER, so an unintended change to the constant shows up in this row. The
        // picture is mapped straight from input 0 and only the sound passes through the filter.
        QTest::newRow("both") << "s.m4a" << true << 0.0
                              << head +
                                     QStringList{
                                         "-i",
                                         "s.m4a",
                                         "-filter_complex",
                                         "[0:a:0][1:a:0]amix=inputs=2:duration=longest:dropout_transition=0,"
                                         "aresample=async=1:first_pts=0[aout]",
                                         "-map",
                                         "0:v:0",
                                         "-map",
                                         "[aout]"} +
                                     video + audio + tail;
        QTest::newRow("system audio")
            << "s.m4a" << false << 0.0
            << head + QStringList{"-i", "s.m4a", "-map", "0:v:0", "-map", "1:a:0"} + video + audio + tail;
        // An empty system audio path means there is no second input, so the sound is taken from
        // the movie itself.
        QTest::newRow("microphone") << "" << true << 0.0
                                    << head + QStringList{"-map", "0:v:0", "-map", "0:a:0"} + video + audio +
                                           tail;
        QTest::newRow("none") << "" << false << 0.0
                              << head + QStringList{"-map", "0:v:0", "-an"} + video + tail;
        // The system audio lined up with the picture: skipped into when it
        // began earlier, delayed when later; below a millisecond, untouched.
        QTest::newRow("system audio began 1.2345 s earlier")
            << "s.m4a" << false << 1.2345
            << head + QStringList{"-ss", "1.234", "-i", "s.m4a", "-map", "0:v:0", "-map", "1:a:0"} + video +
                   audio + tail;
        QTest::newRow("system audio began 0.25 s later, mixed")
            << "s.m4a" << true << -0.25
            << head + QStringList{"-itsoffset",    "0.250", "-i",    "s.m4a", "-filter_complex",
                                  sj::AMIX_FILTER, "-map",  "0:v:0", "-map",  "[aout]"} +
                   video + audio + tail;
        QTest::newRow("a lead under a millisecond")
            << "s.m4a" << false << 0.0004
            << head + QStringList{"-i", "s.m4a", "-map", "0:v:0", "-map", "1:a:0"} + video + audio + tail;
        QTest::newRow("a lead without system audio")
            << "" << true << 1.5
            << head + QStringList{"-map", "0:v:0", "-map", "0:a:0"} + video + audio + tail;
    }
    void prepare_command()
    {
        QFETCH(QString, system_audio);
        QFETCH(bool, microphone_track);
        QFETCH(double, lead);
        QFETCH(QStringList, expected);
        QCOMPARE(sj::prepare_command("ff", "v.mov", system_audio, microphone_track, "p.mp4", lead), expected);
    }

    void system_audio_lead()
    {
        // The lead is the first time minus the second: 101.5 - 100.25 = 1.25. A positive value
        // therefore means that the second clock reading, the system audio's, came earlier, which
        // is the sign prepare_command expects. A difference of exactly 10 seconds still counts,
        // 10.5 in either direction does not, and a missing time gives no lead.
        const std::optional<double> none;
        QCOMPARE(ms::system_audio_lead(101.5, 100.25), std::optional<double>(1.25));
        QCOMPARE(ms::system_audio_lead(100.0, 100.5), std::optional<double>(-0.5));
        QCOMPARE(ms::system_audio_lead(110.0, 100.0), std::optional<double>(10.0));
        QCOMPARE(ms::system_audio_lead(110.5, 100.0), none); // not the same clock
        QCOMPARE(ms::system_audio_lead(100.0, 110.5), none);
        QCOMPARE(ms::system_audio_lead(none, 100.0), none);
        QCOMPARE(ms::system_audio_lead(100.0, none), none);

        QTemporaryDir tmp;
        // The movie itself is never created: the start time lives in a file beside it, and reading
        // before that file exists gives no value.
        const QString movie = tmp.filePath("video_0001.mov");
        QCOMPARE(ms::host_start_path(movie), movie + ".host_start");
        QCOMPARE(ms::read_host_start(movie), none);
        // The value must come back with all its decimals. Text with only six significant digits
        // would return 12345.7 and fail.
        ms::write_host_start(movie, 12345.678901);
        QCOMPARE(ms::read_host_start(movie), std::optional<double>(12345.678901));
        write_bytes(ms::host_start_path(movie), 3); // not a number
        QCOMPARE(ms::read_host_start(movie), none);
    }

    void concat_command()
    {
        // Streams are copied, not encoded again, which relies on the segments having been brought
        // to the same codecs by prepare_command.
        QCOMPARE(sj::concat_command("ff", "/d/segments.txt", "/o.mp4"),
                 (QStringList{"ff", "-hide_banner", "-loglevel", "error", "-f", "concat", "-safe", "0", "-i",
                              "/d/segments.txt", "-c", "copy", "-movflags", "+faststart", "-y", "/o.mp4"}));
    }

    void concat_list_names_files_only()
    {
        // No folder name reaches the list: a line feed or quote in it can't
        // break a line or add one.
        QCOMPARE(sj::concat_list_text({"/home/u/Videos/.T_segments/prepared_0001.mp4",
                                       "/home/u/Bob's\nfile '/etc/passwd'\n/.T_segments/prepared_0002.mp4",
                                       "/영상/?#/prepared_0003.mp4"}),
                 QByteArray("file 'prepared_0001.mp4'\n"
                            "file 'prepared_0002.mp4'\n"
                            "file 'prepared_0003.mp4'\n"));
        // A quote in a file name itself is written as '\''.
        QCOMPARE(sj::concat_list_text({"/d/it's.ts"}), QByteArray("file 'it'\\''s.ts'\n"));
        // Names outside ASCII are written as plain UTF-8 bytes, without escaping.
        QCOMPARE(sj::concat_list_text({"/d/영상.ts"}), QString("file '영상.ts'\n").toUtf8());
        // Unlike a quote, a line feed, carriage return or tab in the file name itself is refused
        // with an exception and not escaped.
        for (const char *name : {"/d/a\nfile 'b.ts", "/d/a\rb.ts", "/d/a\tb.ts"})
            QVERIFY_THROWS_EXCEPTION(tkl::RecorderError,
                                     sj::concat_list_text(QStringList{QString::fromUtf8(name)}));
        // The folder is dropped from the argument too, so the path is relative and FFmpeg has to
        // be started with the list's folder as its working directory.
        QCOMPARE(sj::concat_list_argument("/x\n?#/segments.txt"), QString("./segments.txt"));
    }

    void audio_probe()
    {
        // The probe prints just the index of the first audio stream, or nothing when there is
        // none. A stream therefore counts as found only if the exit code is 0 and the output is
        // more than white space.
        QCOMPARE(sj::audio_probe_command("fp", "/v.mov"),
                 (QStringList{"fp", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=index",
                              "-of", "csv=p=0", "/v.mov"}));
        QVERIFY(sj::audio_probe_found_stream(0, "1\n"));
        QVERIFY(!sj::audio_probe_found_stream(0, " \n"));
        QVERIFY(!sj::audio_probe_found_stream(1, "1\n"));
    }
};

TKL_TEST_MAIN(TestMacosSegmentCommands)
#include "test_macos_segment_commands.moc"
