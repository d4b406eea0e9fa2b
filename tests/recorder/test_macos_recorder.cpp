// The macOS segment back end end to end: the real Recorder with the system
// name "Darwin", stand-ins of our own for screencapture and tkl_system_audio
// on PATH, and real FFmpeg and ffprobe doing the preparation and joining.

#include "platform/process_identity.h"
#include "recorder/macos_segment_backend.h"
#include "recorder/macos_segments.h"
#include "recorder/recorder.h"
#include "recorder/recording_recovery.h"
#include "recorder/segment_join.h"
#include "support/commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <iostream>

using namespace tkl;
namespace ms = tkl::macos_segments;

namespace
{

const QString STANDIN_HELPER = QStringLiteral(STANDIN_SYSTEM_AUDIO);
const QString STANDIN_SCREENCAPTURE = QStringLiteral(SCREENCAPTURE_STANDIN);

// The messages are written out in full here instead of being taken from the recorder, so a change
// of wording there makes a comparison fail.
const QString PREPARE_FAILED =
    QStringLiteral("시스템 소리 녹화 도구를 준비하지 못했습니다.\nXcode Command Line Tools가 필요합니다.");
// Ends in a blank line because what the helper printed is appended to it, as BUILD_FAILED does for
// the compiler's output.
const QString HELPER_START_FAILED =
    QStringLiteral("시스템 소리 녹화를 시작하지 못했습니다.\n시스템 설정 > 개인정보 보호 및 보안 > 화면 및 "
                   "시스템 오디오 기록 권한을 확인해주세요.\n\n");
const QString BUILD_FAILED = QStringLiteral("시스템 소리 녹화 도구 빌드에 실패했습니다.\n\n");
const QString DENIED = QStringLiteral("The user declined TCCs for application, window, display capture");

// Small, so that encoding it is quick. The screen recorder gets it as "-R 0,0,320,240".
const RecordTarget TARGET{0, 0, 320, 240, std::nullopt};
// How long each segment records: long enough for a playable movie.
const int SEGMENT_MS = 1500;

// Returns the message of the RecorderError that the action throws. If nothing is thrown, the
// placeholder makes the comparison fail with a readable text; another kind of exception passes
// through.
QString recorder_error(const std::function<void()> &action)
{
    try {
        action();
    } catch (const RecorderError &e) {
        return e.message();
    }
    return QStringLiteral("<no RecorderError>");
}

// Writes the text as it is: the caller supplies the shebang and the folder has to exist. The mode
// bits are needed because the recorder runs these files as programs.
void write_script(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
    f.close();
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// Mean level in dB of the output's first audio track around `hz`.
double tone_level(const QString &path, int hz)
{
    // Two equal band-passes in a row cut the neighbouring tones more steeply than one. With a Q of
    // 8 the band at 440 Hz is 55 Hz wide (440 / 8), which keeps 660 and 880 Hz well outside.
    // volumedetect prints its result to the error output, so that is what gets parsed.
    const auto r = test::run_command(
        "ffmpeg",
        {"-hide_banner", "-nostats", "-i", path, "-map", "0:a:0", "-af",
         QStringLiteral("bandpass=f=%1:width_type=q:w=8,bandpass=f=%1:width_type=q:w=8,volumedetect").arg(hz),
         "-f", "null", "-"});
    const auto m = QRegularExpression("mean_volume: (-?[0-9.inf]+) dB").match(QString::fromUtf8(r.err));
    // No match, as when the file has no audio track, gives -1000, which is below every threshold
    // used here and so counts as silence.
    return m.hasMatch() ? m.captured(1).toDouble() : -1000;
}

double duration_of(const QString &path)
{
    return test::probe_media(path).duration;
}

// Everything one test needs: a folder with the stand-ins and the tools as the
// only search path, helper roots of its own, and the system name "Darwin".
class MacWorld
{
public:
    MacWorld() : _old_path(qgetenv("PATH"))
    {
        // The real tools have to be found before PATH is replaced below. Afterwards the tools
        // folder is the only one searched, so a program a test doesn't put there can't be picked
        // up from the machine by its name.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
        QDir().mkpath(tools());
        QDir().mkpath(runtime_root() + "/bin");
        QDir().mkpath(project_root());
        QFile::link(ffmpeg, tools() + "/ffmpeg");
        QFile::link(ffprobe, tools() + "/ffprobe");
        QFile::copy(STANDIN_SCREENCAPTURE, tools() + "/screencapture");
        qputenv("PATH", tools().toLocal8Bit());
        qputenv("TKL_STANDIN_SCREENCAPTURE_LOG", screencapture_log().toLocal8Bit());
    }
    ~MacWorld()
    {
        qputenv("PATH", _old_path);
        for (const char *name : {"TKL_STANDIN_SCREENCAPTURE_LOG", "TKL_STANDIN_SCREENCAPTURE_FAIL",
                                 "TKL_STANDIN_SCREENCAPTURE_SLOW", "TKL_STANDIN_SCREENCAPTURE_NO_AUDIO",
                                 "TKL_STANDIN_HELPER_FAIL", "TKL_STANDIN_HELPER_SILENT",
                                 "TKL_STANDIN_HELPER_HOST_OFFSET", "TKL_STANDIN_HELPER_SECOND_TONE_AT"})
            qunsetenv(name);
    }

    // macOS as the platform bundle describes it to the recorder, with the
    // helper's roots in `root` and no tools in the base folder.
    static RecorderPlatform platform_in(const QString &root)
    {
        // Static and built from the root path alone, so own_a_recording can describe the same
        // world from another process without creating folders of its own.
        RecorderPlatform mac;
        mac.make_backend = [](RecordingContext &context) -> std::unique_ptr<RecorderBackend> {
            return std::make_unique<MacosSegmentBackend>(context);
        };
        // This folder is never created, so FFmpeg and the other tools come from PATH.
        mac.tools.base_dir = root + "/no-tools";
        mac.tools.helper_runtime_root = root + "/runtime";
        mac.tools.helper_project_root = root + "/project";
        return mac;
    }
    RecorderPlatform platform() const { return platform_in(_tmp.path()); }
    QString root() const { return _tmp.path(); }

    QString tools() const { return _tmp.filePath("tools"); }
    QString runtime_root() const { return _tmp.filePath("runtime"); }
    QString project_root() const { return _tmp.filePath("project"); }
    QString screencapture_log() const { return _tmp.filePath("screencapture.calls"); }
    QString save_dir(const QString &name = "Videos") const { return _tmp.filePath(name); }

    // Without this call the recorder has no helper and has to build one, which the tests of the
    // compiler rely on. QFile::copy doesn't overwrite, so call it once per world.
    void install_helper() const
    {
        QVERIFY(QFile::copy(STANDIN_HELPER, runtime_root() + "/bin/tkl_system_audio"));
    }
    void ship_helper_sources() const
    {
        // The list of sources comes from the recorder's own function, applied to the real source
        // tree, so a source added there is copied here too. The files land side by side in one
        // folder.
        const QString dir = project_root() + "/app/system_audio_capture";
        QDir().mkpath(dir);
        for (const QString &source : ms::helper_source_files(test::source_dir()))
            QVERIFY(QFile::copy(source, dir + "/" + QFileInfo(source).fileName()));
    }
    QStringList screencapture_calls() const
    {
        QFile f(screencapture_log());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    // Deleted with the MacWorld. The tests declare their Recorder after it, so the recorder is
    // destroyed first, while its folder still exists.
    QTemporaryDir _tmp;
    QByteArray _old_path;
};

// Path of a file in the recording's segment folder. It needs a recorder whose start got as far as
// naming that folder; the path can still be asked for after stop, when the files themselves may be
// gone.
QString segment(Recorder &r, const QString &name)
{
    return QDir(*r.view().segment_dir).filePath(name);
}

// The first argument by which main tells this role from a normal test run.
const char *const OWNER_ROLE = "--own-a-recording";

// The test program run as `OWNER_ROLE <root>` (the root of a MacWorld): a
// program that records as the application does, a finished segment with
// system audio and a second one running, and then waits to be killed.
int own_a_recording(const QString &root)
{
    try {
        Recorder rec(MacWorld::platform_in(root));
        const QString output = rec.start(TARGET, root + "/Videos", 30, false, true, true);
        QThread::msleep(SEGMENT_MS);
        rec.pause();
        rec.resume();
        // Printed only once the second segment is running, so the line tells the test that it may
        // begin. endl flushes it, without which it would stay in the buffer of the pipe.
        std::cout << "RECORDING " << output.toStdString() << std::endl;
        // The loop never ends, so the recorder is not stopped or destroyed in an orderly way: the
        // kill finds it in the middle of a recording.
        for (;;)
            QThread::sleep(1);
    } catch (const Error &e) {
        std::cerr << e.message().toStdString() << std::endl;
    }
    return 1;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestMacosRecorder : public QObject
{
    Q_OBJECT

private slots:
    // Start, pause, resume, pause, stop, in a save folder whose path holds "'".
    void two_segments_with_both_sounds_join_into_one_mp4()
    {
        MacWorld world;
        world.install_helper();
        Recorder rec(world.platform());
        // Single quotes have a meaning of their own in FFmpeg's concat list, so joining works only
        // if the paths in it are escaped.
        const QString save = world.save_dir("Bob's 'clips'");
        const QString output = rec.start(TARGET, save, 30, true, true, false);
        QCOMPARE(rec.view().backend, QString("macos_screencapture"));
        // The folder is hidden and named after the recording: X.mp4 gets .X_segments next to it.
        QCOMPARE(QFileInfo(*rec.view().segment_dir).fileName(),
                 "." + QFileInfo(output).completeBaseName() + "_segments");
        // The whole command line is compared. The -g is there for the microphone; system audio is
        // recorded by the helper and leaves no trace in this command.
        QCOMPARE(world.screencapture_calls(),
                 QStringList{"-v -x -R 0,0,320,240 -g " + segment(rec, "video_0001.mov")});

        QTest::qWait(SEGMENT_MS);
        rec.pause();
        QVERIFY(rec.paused());
        QVERIFY(!rec.view().has_capture_child);
        // This half second is in no segment, so it must not show in the length of the MP4 either.
        QTest::qWait(500);
        rec.resume();
        QVERIFY(!rec.paused());
        QTest::qWait(SEGMENT_MS);
        rec.pause();

        for (const QString name : {"video_0001.mov", "video_0002.mov", "system_0001.m4a", "system_0002.m4a",
                                   "system_0001.system.log", "system_0002.system.log"})
            QVERIFY2(QFileInfo::exists(segment(rec, name)), qPrintable(name));
        QCOMPARE(rec.view().video_segments,
                 (QStringList{segment(rec, "video_0001.mov"), segment(rec, "video_0002.mov")}));
        // One entry for each video segment, in the same order, so a sound can be matched to its
        // picture by position.
        QCOMPARE(rec.view().system_audio_segments.size(), 2);
        QCOMPARE(rec.view().system_audio_segments.at(1),
                 std::optional<QString>(segment(rec, "system_0002.m4a")));
        // Measured now, as stop deletes the segments. The MP4 is expected to be as long as both
        // movies together.
        const double recorded =
            duration_of(segment(rec, "video_0001.mov")) + duration_of(segment(rec, "video_0002.mov"));
        const QString segment_dir = *rec.view().segment_dir;

        QCOMPARE(rec.stop(), output);
        const test::MediaInfo info = test::probe_media(output);
        QCOMPARE(info.stream_codecs, (QStringList{"h264", "aac"}));
        // Allows for frame and audio packet boundaries at the ends of the segments, but would
        // notice a missing segment, which is about 1.5 s long.
        QVERIFY2(qAbs(info.duration - recorded) < 0.5,
                 qPrintable(QString("%1 vs %2").arg(info.duration).arg(recorded)));
        QVERIFY(!QFileInfo::exists(segment_dir));
        QVERIFY(!QFileInfo::exists(*rec.view().log_path));
        // Hidden files are listed too, so the recording's mark, its log or any other leftover
        // would fail this.
        QCOMPARE(QDir(save).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(output).fileName()});
    }

    // One segment each: the sound by case, heard as the stand-ins' tones
    // (the system audio at 440 Hz, the microphone at 880 Hz).
    void sound_of_a_segment_by_case_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("system_audio");
        QTest::addColumn<bool>("movie_has_track");
        QTest::addColumn<bool>("hear_system");
        QTest::addColumn<bool>("hear_microphone");
        QTest::newRow("both mixed") << true << true << true << true << true;
        QTest::newRow("system audio") << false << true << false << true << false;
        QTest::newRow("microphone") << true << false << true << false << true;
        QTest::newRow("none") << false << false << false << false << false;
        // The microphone was asked for, but the movie came without an audio track. The recording
        // still has to succeed, as a silent one.
        QTest::newRow("microphone without a track") << true << false << false << false << false;
    }
    void sound_of_a_segment_by_case()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, system_audio);
        QFETCH(bool, movie_has_track);
        QFETCH(bool, hear_system);
        QFETCH(bool, hear_microphone);

        MacWorld world;
        world.install_helper();
        // Only the last row sets this. In the rows without a microphone the column is false as
        // well, but there the screen recorder isn't asked for sound in the first place.
        if (microphone && !movie_has_track)
            qputenv("TKL_STANDIN_SCREENCAPTURE_NO_AUDIO", "1");
        Recorder rec(world.platform());
        const QString output = rec.start(TARGET, world.save_dir(), 30, microphone, system_audio, true);
        QTest::qWait(SEGMENT_MS);
        rec.pause();
        // value(0) gives an empty string if the screen recorder never ran, so the check fails
        // instead of reading past the list.
        QCOMPARE(world.screencapture_calls().value(0).contains(" -g "), microphone);

        // A single segment is moved into place, without a concat list.
        QCOMPARE(rec.stop(), output);
        QVERIFY(!QFileInfo::exists(segment(rec, "segments.txt")));
        QVERIFY(!QFileInfo::exists(segment(rec, "prepared_0001.mp4")));
        // The view goes on naming the prepared file after it has been moved away to become the
        // output.
        QCOMPARE(rec.view().prepared_segments, QStringList{segment(rec, "prepared_0001.mp4")});

        const test::MediaInfo info = test::probe_media(output);
        const bool sound = hear_system || hear_microphone;
        // Without any sound the MP4 has to have no audio stream at all, not a silent one.
        QCOMPARE(info.stream_codecs, (sound ? QStringList{"h264", "aac"} : QStringList{"h264"}));
        if (sound) {
            const double system_level = tone_level(output, 440);
            const double microphone_level = tone_level(output, 880);
            qInfo() << "440 Hz" << system_level << "dB, 880 Hz" << microphone_level << "dB";
            // Checked in both directions: an expected tone has to be above -40 dB and an
            // unexpected one below it, so a mix with a sound nobody asked for fails too.
            QCOMPARE(system_level > -40, hear_system);
            QCOMPARE(microphone_level > -40, hear_microphone);
        }
    }

    void three_segments_with_system_audio_only_in_the_second()
    {
        MacWorld world;
        world.install_helper();
        // Names the files for which the helper is to deliver no sound, here those of the first and
        // third segment.
        qputenv("TKL_STANDIN_HELPER_SILENT", "system_0001.m4a,system_0003.m4a");
        Recorder rec(world.platform());
        const QString output = rec.start(TARGET, world.save_dir(), 30, false, true, true);
        for (int i = 0; i < 3; ++i) {
            // start has already begun the first segment, so only the later rounds resume.
            if (i > 0)
                rec.resume();
            QTest::qWait(SEGMENT_MS);
            rec.pause();
        }
        // A segment without sound keeps its place as an empty entry. If it were left out, the
        // second segment's sound would move to the first picture.
        QCOMPARE(
            rec.view().system_audio_segments,
            (QList<std::optional<QString>>{std::nullopt, segment(rec, "system_0002.m4a"), std::nullopt}));
        QVERIFY(!QFileInfo::exists(segment(rec, "system_0001.m4a")));

        // FFmpeg keeps a copy of the prepared files and the concat list, which
        // the successful stop removes.
        const QString kept = world.tools() + "/kept";
        // The link has to go first: writing to it would follow it and overwrite the machine's real
        // ffmpeg.
        QFile::remove(world.tools() + "/ffmpeg");
        // A wrapper that copies the list and the prepared files when it sees the concat call, then
        // runs the real FFmpeg with the same arguments. It sets a PATH of its own because the
        // test's has no grep or cp. The real program is looked up in fixed folders, as PATH leads
        // to the tools folder only, so this test needs FFmpeg in one of those two.
        write_script(world.tools() + "/ffmpeg",
                     "#!/bin/sh\nPATH=/usr/bin:/bin\ncase \" $* \" in *\" concat \"*)\n"
                     "  list=$(printf '%s\\n' \"$@\" | grep -A1 -x -e -i | tail -n 1)\n"
                     "  mkdir -p '" +
                         kept + "' && cp \"$list\" \"$(dirname \"$list\")\"/prepared_*.mp4 '" + kept +
                         "'/ ;;\nesac\nexec '" +
                         QStandardPaths::findExecutable("ffmpeg", {"/usr/bin", "/usr/local/bin"}) +
                         "' \"$@\"\n");
        const QStringList prepared{segment(rec, "prepared_0001.mp4"), segment(rec, "prepared_0002.mp4"),
                                   segment(rec, "prepared_0003.mp4")};
        QCOMPARE(rec.stop(), output);
        QCOMPARE(rec.view().prepared_segments, prepared);
        const QStringList copies{kept + "/prepared_0001.mp4", kept + "/prepared_0002.mp4",
                                 kept + "/prepared_0003.mp4"};
        // Only the second prepared file has an audio track, as the others had no sound to add.
        QCOMPARE(test::probe_media(copies[0]).stream_codecs, QStringList{"h264"});
        QCOMPARE(test::probe_media(copies[1]).stream_codecs, (QStringList{"h264", "aac"}));
        QCOMPARE(test::probe_media(copies[2]).stream_codecs, QStringList{"h264"});
        QFile list(kept + "/segments.txt");
        QVERIFY(list.open(QIODevice::ReadOnly));
        // Compared byte for byte with the list for the expected paths, which fixes the order of
        // the segments and the escaping.
        QCOMPARE(list.readAll(), segment_join::concat_list_text(prepared));

        double recorded = 0;
        // Measured on the copies, since the prepared files themselves went with the segment
        // folder.
        for (const QString &p : copies)
            recorded += duration_of(p);
        const test::MediaInfo info = test::probe_media(output);
        QCOMPARE(info.video_codec, QString("h264"));
        QVERIFY2(qAbs(info.duration - recorded) < 0.5,
                 qPrintable(QString("%1 vs %2").arg(info.duration).arg(recorded)));
    }

    // The failed finish deletes the short movie; the recording goes on as
    // paused, so a resume records on and stop joins what was recorded.
    void short_pause_right_after_resume_fails_and_keeps_what_was_recorded()
    {
        MacWorld world;
        qputenv("TKL_STANDIN_SCREENCAPTURE_SLOW", "video_0002.mov");
        Recorder rec(world.platform());
        const QString output = rec.start(TARGET, world.save_dir(), 30, false, false, true);
        QTest::qWait(SEGMENT_MS);
        rec.pause();
        rec.resume();
        const QString failed = recorder_error([&] { rec.pause(); });
        // Only the beginning is compared, as the details after the blank line depend on what
        // failed.
        QVERIFY2(failed.startsWith("macOS 녹화 구간을 저장하지 못했습니다.\n\n"), qPrintable(failed));
        QVERIFY(!QFileInfo::exists(segment(rec, "video_0002.mov")));
        QVERIFY(rec.paused());
        QVERIFY(!rec.view().has_capture_child);
        // The failed segment isn't counted: the list still holds the first movie alone.
        QCOMPARE(rec.view().video_segments, QStringList{segment(rec, "video_0001.mov")});

        // The next segment gets the same name again, video_0002.mov, because the failed one didn't
        // use up its number. With the switch still set it would be slow as well.
        qunsetenv("TKL_STANDIN_SCREENCAPTURE_SLOW");
        rec.resume();
        QVERIFY(!rec.paused());
        QTest::qWait(SEGMENT_MS);
        rec.pause();
        const double recorded =
            duration_of(segment(rec, "video_0001.mov")) + duration_of(segment(rec, "video_0002.mov"));
        QCOMPARE(rec.stop(), output);
        QVERIFY2(qAbs(duration_of(output) - recorded) < 0.5,
                 qPrintable(QString("%1 vs %2").arg(duration_of(output)).arg(recorded)));
    }

    // The system audio is lined up with the picture by the gap between its
    // first sample and the movie on the host clock. The stand-in helper
    // reports its first sample 3 s before it came and changes its tone from
    // 440 to 660 Hz after 3 s: skipping the measured gap (the 3 s and the
    // helper's real lead) leaves only the second tone.
    void system_audio_lined_up_by_the_measured_gap()
    {
        MacWorld world;
        world.install_helper();
        qputenv("TKL_STANDIN_HELPER_HOST_OFFSET", "-3");
        qputenv("TKL_STANDIN_HELPER_SECOND_TONE_AT", "3");
        Recorder rec(world.platform());
        rec.start(TARGET, world.save_dir(), 30, false, true, true);
        const QString movie = segment(rec, "video_0001.mov");
        const QString audio = segment(rec, "system_0001.m4a");
        // About 4.5 s. Skipping a little over 3 s of the sound leaves roughly a second of the 660
        // Hz tone to measure.
        QTest::qWait(3 * SEGMENT_MS);
        rec.pause();
        // Read before stop, which removes the segment folder along with the recorded start times.
        // A positive lead means that the sound began before the picture.
        const std::optional<double> lead =
            ms::system_audio_lead(ms::read_host_start(movie), ms::read_host_start(audio));
        QVERIFY(lead);
        // The helper is started about a second before the screen recorder, so
        // its real lead only adds to the reported 3 s. How much it adds depends
        // on how fast each stand-in starts, which a busy machine changes.
        QVERIFY2(*lead > 3, qPrintable(QString::number(*lead)));

        const QString output = rec.stop();
        QCOMPARE(test::probe_media(output).stream_codecs, (QStringList{"h264", "aac"}));
        const double first_tone = tone_level(output, 440), second_tone = tone_level(output, 660);
        // If the gap were not skipped, the first 3 s at 440 Hz would be the larger part of the
        // track. A difference of 20 dB is far more than filter leakage between the two tones would
        // blur.
        QVERIFY2(second_tone > first_tone + 20,
                 qPrintable(QString("%1 dB, %2 dB").arg(first_tone).arg(second_tone)));
    }

    // The helper is started before the screen recorder, so when it is refused there must be no
    // movie and no process left.
    void helper_ending_at_start_prevents_the_screen_recorder()
    {
        MacWorld world;
        world.install_helper();
        qputenv("TKL_STANDIN_HELPER_FAIL", DENIED.toUtf8());
        Recorder rec(world.platform());
        QCOMPARE(recorder_error([&] { rec.start(TARGET, world.save_dir(), 30, false, true, true); }),
                 HELPER_START_FAILED + DENIED);
        // No call logged: the screen recorder wasn't even started.
        QCOMPARE(world.screencapture_calls(), QStringList());
        QVERIFY(!QFileInfo::exists(segment(rec, "system_0001.m4a")));
        // The helper's log stays for finding the cause, while its audio file is deleted.
        QVERIFY(QFileInfo::exists(segment(rec, "system_0001.system.log")));
        QVERIFY(!rec.view().has_capture_child);
        QVERIFY(!rec.view().system_audio_helper_running);
        QVERIFY(rec.view().video_segments.isEmpty());
    }

    void screen_recorder_failures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("not found") << "missing"
                                   << "macOS 기본 화면 녹화 명령을 찾을 수 없습니다.";
        QTest::newRow("ends at once")
            << "could not create image from rect"
            << "macOS 화면 녹화를 시작하지 못했습니다.\n\ncould not create image from rect";
    }
    void screen_recorder_failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, message);
        MacWorld world;
        world.install_helper();
        if (failure == "missing") {
            // On a machine with the real command in a system folder this case can't be produced
            // reliably by emptying the tools folder.
            if (QFileInfo::exists("/usr/sbin/screencapture") || QFileInfo::exists("/usr/bin/screencapture"))
                QSKIP("this machine has a screencapture of its own");
            QFile::remove(world.tools() + "/screencapture");
        } else {
            qputenv("TKL_STANDIN_SCREENCAPTURE_FAIL", failure.toUtf8());
        }
        Recorder rec(world.platform());
        // System audio is on, so the helper is already running when the screen recorder fails. The
        // checks below make sure that it is ended and its file removed as well.
        QCOMPARE(recorder_error([&] { rec.start(TARGET, world.save_dir(), 30, true, true, true); }), message);
        QVERIFY(!rec.view().has_capture_child);
        QVERIFY(!rec.view().system_audio_helper_running);
        QVERIFY(!QFileInfo::exists(segment(rec, "video_0001.mov")));
        QVERIFY(!QFileInfo::exists(segment(rec, "system_0001.m4a")));
    }

    // Without a helper: the compiler and the sources decide before any segment.
    void helper_that_cannot_be_built_data()
    {
        QTest::addColumn<QString>("compiler"); // script body, or empty for none
        QTest::addColumn<bool>("sources");
        QTest::addColumn<QString>("message");
        // A missing compiler and missing sources give the same message, as nothing can be built in
        // either case. A compiler that runs and fails has its own output appended instead.
        QTest::newRow("no compiler") << "" << true << PREPARE_FAILED;
        QTest::newRow("no sources") << "exit 0" << false << PREPARE_FAILED;
        QTest::newRow("compiler error")
            << "echo \"fatal error: 'ScreenCaptureKit/ScreenCaptureKit.h' file not found\" >&2; exit 1"
            << true << BUILD_FAILED + "fatal error: 'ScreenCaptureKit/ScreenCaptureKit.h' file not found";
        // With no output to show, the message falls back to a fixed text naming the compiler.
        QTest::newRow("silent compiler error") << "exit 1" << true << BUILD_FAILED + "clang++ 오류";
    }
    void helper_that_cannot_be_built()
    {
        QFETCH(QString, compiler);
        QFETCH(bool, sources);
        QFETCH(QString, message);
        MacWorld world;
        // An empty body means that no clang++ is put on PATH at all. The helper is never installed
        // in this test, so each row has to go through the build.
        if (!compiler.isEmpty())
            write_script(world.tools() + "/clang++", "#!/bin/bash\n" + compiler + "\n");
        if (sources)
            world.ship_helper_sources();
        Recorder rec(world.platform());
        QCOMPARE(recorder_error([&] { rec.start(TARGET, world.save_dir(), 30, false, true, true); }),
                 message);
        // The helper is prepared before anything is recorded, so a failed build leaves no screen
        // recording behind.
        QCOMPARE(world.screencapture_calls(), QStringList());
        // The segment folder stays, empty.
        QVERIFY(QFileInfo(*rec.view().segment_dir).isDir());
        QCOMPARE(QDir(*rec.view().segment_dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // The program is killed during its second segment. Its mark names the
    // segment folder and the running capture children; the next start makes
    // the MP4 of the finished segment, with its sound, under the recording's
    // name. What the killed children left unfinished can't be read: it stays
    // where it is and is named, with the sound of its stretch even when the
    // helper finished that sound as its input closed.
    void killed_program_recovered_at_the_next_start_data()
    {
        QTest::addColumn<bool>("sound_finished");
        QTest::newRow("the sound unfinished too") << false;
        QTest::newRow("the sound finished") << true;
    }
    void killed_program_recovered_at_the_next_start()
    {
        QFETCH(bool, sound_finished);
        MacWorld world;
        world.install_helper();
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Starts this same test program in its second role, which main recognises by the first
        // argument. It works in this world's folder, and its environment, with the reduced PATH,
        // is inherited. Its error output goes to the test's own, while the standard output is kept
        // for reading.
        owner.start(QCoreApplication::applicationFilePath(), {OWNER_ROLE, world.root()});
        QVERIFY(owner.waitForStarted(10000));
        // Also ends when the program exits, so a recording that fails to start shows at once
        // instead of after two minutes.
        QVERIFY(test::wait_for([&] { return owner.canReadLine() || owner.state() != QProcess::Running; },
                               120000));
        const QString said = QString::fromUtf8(owner.readLine()).trimmed();
        QVERIFY2(said.startsWith("RECORDING "), qPrintable(said));
        // "RECORDING " is 10 characters long; the rest of the line is the path of the MP4.
        const QString output = said.mid(10);
        const QString save = QFileInfo(output).absolutePath();
        const QString base = QFileInfo(output).completeBaseName();
        const QDir folder(save + "/." + base + "_segments");
        const QString first_video = folder.filePath("video_0001.mov");
        const QString unfinished_video = folder.filePath("video_0002.mov");
        const QString unfinished_audio = folder.filePath("system_0002.m4a");

        // Read while the recording is still running, since this is the state that a kill leaves on
        // disk.
        QFile mark(save + "/." + base + RECORDING_LOCK_SUFFIX);
        QVERIFY(mark.open(QIODevice::ReadOnly));
        const auto info = RecordingLockInfo::from_json(mark.readAll());
        QVERIFY(info);
        // The mark holds bare names, not full paths: the output and the segment folder are found
        // relative to the folder the mark lies in.
        QCOMPARE(info->output, base + ".mp4");
        QCOMPARE(info->segment_dir, "." + base + "_segments");
        QCOMPARE(info->microphone, false);
        QCOMPARE(info->children.size(), 2); // screencapture and the system audio helper
        for (const RecordingChild &child : info->children)
            QVERIFY(platform::process_identity(child.pid));
        // Both files have to grow beyond the sizes below which a segment counts as empty.
        // Otherwise the recovery could drop them as empty, and the test would not show what
        // happens to files that hold data but can't be read.
        QVERIFY(test::wait_for(
            [&] {
                return QFileInfo(unfinished_video).size() > ms::MIN_VIDEO_BYTES &&
                       QFileInfo(unfinished_audio).size() > ms::MIN_SYSTEM_AUDIO_BYTES;
            },
            30000));
        // Measured before the recovery, which removes the finished segment once it is in the MP4.
        const double recorded = duration_of(first_video);
        QVERIFY(recorded > 0);

        // kill can't be caught, so the program gets no chance to finish its movie or remove its
        // mark.
        owner.kill();
        QVERIFY(owner.waitForFinished(10000));
        // Here the system ends the children with their program.
        for (const RecordingChild &child : info->children)
            QVERIFY(test::wait_for([&] { return !platform::process_identity(child.pid); }, 10000));
        if (sound_finished) {
            // Puts the finished sound of the first segment in place of the broken one, as if the
            // helper had completed its file. It is readable now, but its movie is not, so it has
            // to be kept and named with it.
            QVERIFY(QFile::remove(unfinished_audio));
            QVERIFY(QFile::copy(folder.filePath("system_0001.m4a"), unfinished_audio));
        }

        const RecoveryOutcome outcome = recover_interrupted_recordings(save, world.platform().tools);
        QCOMPARE(outcome.recovered, QStringList{output});
        const test::MediaInfo media = test::probe_media(output);
        QCOMPARE(media.stream_codecs, (QStringList{"h264", "aac"}));
        // Only the first segment can be in the MP4, so its length alone is the measure.
        QVERIFY2(qAbs(media.duration - recorded) < 0.5,
                 qPrintable(QString("%1 vs %2").arg(media.duration).arg(recorded)));
        // Sorted because the order in which leftovers are reported isn't part of what is tested.
        QCOMPARE(sorted(outcome.kept), (QStringList{unfinished_audio, unfinished_video}));
        const QString message = recovery_message(outcome);
        QVERIFY2(message.startsWith("녹화 중에 프로그램이 종료되어, 녹화된 부분을 MP4로 복구했습니다.\n" +
                                    QDir::toNativeSeparators(output) + "\n\n복구하지 못한 녹화가 있습니다."),
                 qPrintable(message));
        for (const QString &kept : outcome.kept)
            QVERIFY2(message.contains(QDir::toNativeSeparators(kept)), qPrintable(message));
        // Nothing but the movie and what could not be read (with its start time).
        QCOMPARE(QDir(save).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"." + base + "_segments", base + ".mp4"}));
        // The first segment's files are gone, as they are in the MP4 now.
        QCOMPARE(sorted(folder.entryList(QDir::Files | QDir::Hidden)),
                 (QStringList{"system_0002.m4a", "system_0002.m4a.host_start", "video_0002.mov",
                              "video_0002.mov.host_start"}));
        // A second run has nothing to report: what was kept is not announced again at every start.
        QCOMPARE(recovery_message(recover_interrupted_recordings(save, world.platform().tools)), QString());
    }

    // Where the system does not end the capture with the program (macOS), the
    // recovery interrupts the screen recorder it marked, which finishes its
    // movie, and makes the MP4 of it; a process that only has its id is left
    // alone, and its unfinished movie is kept and named.
    void a_screen_recorder_left_running_is_ended_first_data()
    {
        QTest::addColumn<bool>("same_process");
        QTest::newRow("the screen recorder itself") << true;
        QTest::newRow("a later process under its id") << false;
    }
    void a_screen_recorder_left_running_is_ended_first()
    {
        QFETCH(bool, same_process);
        MacWorld world;
        const QString save = world.save_dir();
        const QString base = "TarnwickLabQK_20250314_093015";
        const QString output = save + "/" + base + ".mp4";
        const QString segments = save + "/." + base + "_segments";
        const QString movie = segments + "/video_0001.mov";
        QVERIFY(QDir().mkpath(segments));
        // Started by the test itself, not by a Recorder, so it goes on running like a capture
        // whose program has gone.
        QProcess capture;
        capture.setProcessChannelMode(QProcess::ForwardedChannels);
        capture.start(world.tools() + "/screencapture", {"-v", "-x", "-R", "0,0,320,240", movie});
        QVERIFY(capture.waitForStarted(10000));
        // Ends the process on every way out, including a failed check. In the second row it is
        // still running at the end of the test.
        const auto stop_capture = qScopeGuard([&] {
            capture.kill();
            capture.waitForFinished(10000);
        });
        // Some picture has to be written first, so that the movie is worth finishing when the
        // recorder is interrupted.
        QVERIFY(test::wait_for([&] { return QFileInfo(movie).size() > 50000; }, 30000));
        const auto identity = platform::process_identity(capture.processId());
        QVERIFY(identity);
        RecordingChild child{capture.processId(), *identity};
        // A process is recognised by its id together with its start time. Shifting the time by one
        // makes the mark describe an earlier process whose id has since been given to this one.
        if (!same_process)
            child.identity.started += 1;
        {
            // The lock object lives only in this block, so it is gone before the recovery below
            // looks at the mark, as it would be once the recording program had died.
            RecordingLockInfo info;
            info.output = output;
            info.log = save + "/." + base + ".recording.log";
            info.segment_dir = segments;
            info.children = {child};
            RecordingLock lock;
            QVERIFY(lock.write(save + "/." + base + RECORDING_LOCK_SUFFIX, info));
        }
        const RecoveryOutcome outcome = recover_interrupted_recordings(save, world.platform().tools);
        if (same_process) {
            // The test sent no signal itself, so the process ending here is the recovery's doing.
            QVERIFY(capture.waitForFinished(10000));
            QCOMPARE(outcome.recovered, QStringList{output});
            QVERIFY(outcome.kept.isEmpty());
            QCOMPARE(test::probe_media(output).video_codec, QString("h264"));
            QVERIFY(!QFileInfo::exists(segments));
        } else {
            QCOMPARE(capture.state(), QProcess::Running);
            // QProcess notices an end only when it handles events, so its state alone could be out
            // of date. Asking the system shows that the same process is still there.
            QCOMPARE(platform::process_identity(capture.processId()), identity);
            QVERIFY(outcome.recovered.isEmpty());
            // The movie is still being written by a process that isn't ours to stop, so no MP4 may
            // be made of it.
            QCOMPARE(outcome.kept, QStringList{movie});
            QVERIFY(recovery_message(outcome).contains(QDir::toNativeSeparators(movie)));
            QVERIFY(QFileInfo::exists(movie));
            QVERIFY(!QFileInfo::exists(output));
        }
    }

    void missing_helper_is_built_and_made_executable()
    {
        MacWorld world;
        world.ship_helper_sources();
        // A compiler that checks its sources and "builds" the stand-in helper.
        write_script(
            world.tools() + "/clang++",
            "#!/bin/bash\n"
            "printf '%s\\n' \"$@\" > \"${0%/*}/compiler.args\"\n"
            "out=; prev=\n"
            "for a in \"$@\"; do\n"
            "  [[ $prev == -o ]] && out=$a\n"
            "  case $a in *.cpp|*.mm) [[ -f $a ]] || { echo \"no such file: $a\" >&2; exit 1; } ;; esac\n"
            "  prev=$a\n"
            "done\n"
            "/bin/cp '" +
                STANDIN_HELPER + "' \"$out\" && /bin/chmod 644 \"$out\"\n");
        Recorder rec(world.platform());
        const QString output = rec.start(TARGET, world.save_dir(), 30, false, true, true);
        const QString built = world.project_root() + "/bin/tkl_system_audio";
        // permissions() also reports what the current user may do, in bits of its own. The mask
        // leaves the nine owner, group and other bits to compare.
        const QFile::Permissions mode_bits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(built).permissions() & mode_bits,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                     QFile::ReadOther | QFile::ExeOther); // 0755
        QFile args(world.tools() + "/compiler.args");
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList given = QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts);
        // mid(1) drops the compiler's own path, which a script doesn't see among its arguments.
        QCOMPARE(given,
                 ms::helper_build_command(world.tools() + "/clang++", world.project_root(), built).mid(1));

        QTest::qWait(SEGMENT_MS);
        // Stopped without a pause before it, so stop has to finish the running segment itself.
        QCOMPARE(rec.stop(), output);
        QCOMPARE(test::probe_media(output).stream_codecs, (QStringList{"h264", "aac"}));
    }
};

// Written out instead of using TKL_TEST_MAIN because the program has a second role, the one that
// records and gets killed.
int main(int argc, char **argv)
{
    // Decided before any of the test setup: in this role the program only records in the folder it
    // was given, and Qt Test never sees the unknown argument.
    if (argc == 3 && qstrcmp(argv[1], OWNER_ROLE) == 0) {
        QCoreApplication app(argc, argv);
        return own_a_recording(QString::fromLocal8Bit(argv[2]));
    }
    // The home and the platform name come before QApplication, which reads QT_QPA_PLATFORM when it
    // is created. With "offscreen" no display is needed.
    tkl::test::TemporaryHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestMacosRecorder tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_macos_recorder.moc"
