// The recording engine without a screen: names, lookups, command lines, the
// log tail, validation of real files made with FFmpeg, and the session's
// failure paths driven through stand-in ffmpeg scripts in the tools folder.

#include "recorder/ffmpeg_commands.h"
#include "recorder/mp4_validation.h"
#include "recorder/recorder.h"
#include "recorder/recording_lock.h"
#include "recorder/stream_join.h"

#include "recorder_test_util.h"
#include "support/commands.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <signal.h>

using tkl::Recorder;
using tkl::RecordTarget;
using tkl::test::entries;
using tkl::test::error_of;
using tkl::test::ScopedEnv;
using tkl::test::u8;
using tkl::test::write_script;

namespace
{

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here; callers catch that through their own checks, such as `pid > 0` on a pid file that was
// never written.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY returns only from this helper, not from the calling test: on a failed open the test is
// marked as failed but its next lines still run.
void write_file(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
}

// The tail a stand-in writes: 6000 Korean syllables and a last line.
QString noisy_log_text()
{
    // The syllables cycle through 400 code points from U+AC00 and take three bytes each in UTF-8,
    // so the text is about 18000 bytes but little more than 6000 characters. A tail counted in
    // bytes would differ from one counted in characters.
    QString text;
    for (int i = 0; i < 6000; ++i)
        text += QChar(0xAC00 + i % 400);
    return text + u8("\n마지막 줄: 장치를 열 수 없습니다\n");
}

// Both stop() and pause() must report this text on an idle engine.
const QString NOT_RUNNING = u8("실행 중인 녹화가 없습니다.");

} // namespace

class TestRecorderEngine : public QObject
{
    Q_OBJECT

    QString _real_ffmpeg;
    // Shared by all tests of the run, so the names of the clips and noise files put here must not
    // clash.
    QTemporaryDir _media;
    std::unique_ptr<QTemporaryDir> _tools; // the base folder whose bin/ is searched first
    tkl::RecorderPlatform _platform;       // Linux with X11, tools below _tools first
    std::unique_ptr<QTemporaryDir> _save;

    // Resolves against the current _tools, so a path obtained here is of use only within the same
    // test; init() replaces the folder.
    QString bin(const QString &name) const { return _tools->filePath(u8("bin/") + name); }

    // A stand-in ffmpeg: captures by waiting for "q" (or doing `capture`),
    // writing its arguments and process id beside itself; every other use
    // goes to the real FFmpeg.
    // `$progress` names the progress report; "frame=1" there starts the
    // recording.
    void install_ffmpeg(const QByteArray &capture = "echo frame=1 > \"$progress\"\nread line\nexit 0\n")
    {
        // The arguments are padded with spaces so that only a whole argument "x11grab" or
        // "gdigrab" counts as a capture. args.txt is appended to, one argument per line, and
        // pid.txt is overwritten with the shell's own id. `capture` must end in a newline and
        // should exit: a snippet that runs off its end falls out of the case and reaches the exec
        // of the real FFmpeg with the capture's arguments.
        write_script(bin(u8("ffmpeg")),
                     "here=$(dirname \"$0\")\n"
                     "case \" $* \" in *\" x11grab \"*|*\" gdigrab \"*)\n"
                     "  progress=$(printf '%s\\n' \"$@\" | grep -A1 -x -e -progress | tail -n 1)\n"
                     "  printf '%s\\n' \"$@\" >> \"$here/args.txt\"\n"
                     "  echo $$ > \"$here/pid.txt\"\n" +
                         capture +
                         ";;\nesac\n"
                         "exec '" +
                         _real_ffmpeg.toUtf8() + "' \"$@\"\n");
    }

    // Holds the arguments of every capture since args.txt was last removed, oldest first and
    // without the program name. A test that looks at positions from the front has to delete the
    // file before a second capture. Empty arguments are dropped along with the final line break.
    QStringList capture_args() const
    {
        return QString::fromUtf8(read_all(bin(u8("args.txt")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Makes a short clip with the real FFmpeg.
    QString make_clip(const QString &name, const QStringList &codec_args)
    {
        // One second of a 320x240 test pattern at 30 pictures a second; only the codec arguments
        // differ between clips. The -y lets a clip of the same name be overwritten without a
        // question on the console.
        const QString path = _media.filePath(name);
        tkl::test::require_success(_real_ffmpeg,
                                   QStringList{u8("-v"), u8("error"), u8("-f"), u8("lavfi"), u8("-i"),
                                               u8("testsrc2=size=320x240:rate=30"), u8("-t"), u8("1")} +
                                       codec_args + QStringList{u8("-y"), path});
        return path;
    }

private slots:
    void initTestCase()
    {
        _real_ffmpeg = QStandardPaths::findExecutable(u8("ffmpeg"));
        QVERIFY(!_real_ffmpeg.isEmpty());
        QVERIFY(!QStandardPaths::findExecutable(u8("ffprobe")).isEmpty());
    }

    void init()
    {
        // Assigning the new folders deletes the previous test's ones with their contents. The
        // platform is built last because it takes the path of the new tools folder.
        _tools = std::make_unique<QTemporaryDir>();
        _save = std::make_unique<QTemporaryDir>();
        QDir().mkpath(_tools->filePath(u8("bin")));
        _platform = tkl::test::x11_recorder_platform(_tools->path());
    }

    void even_sizes()
    {
        // Fractions are cut and not rounded: 1001.9 gives 1000, where rounding to the nearest
        // would have given 1002. Zero and negative values end at the default minimum of 2.
        const std::pair<double, int> cases[] = {{1, 2},  {3, 2}, {1001, 1000},   {0, 2},
                                                {-5, 2}, {4, 4}, {1001.9, 1000}, {2.5, 2}};
        for (const auto &[value, expected] : cases)
            QCOMPARE(Recorder::_even(value), expected);
        // The second argument replaces the minimum: 7 is below 10 and becomes 10.
        QCOMPARE(Recorder::_even(7, 10), 10);
        QCOMPARE(Recorder::_even(1, 3), 2); // the minimum is raised to, then made even
    }

    void tools_are_found_in_the_project_bin_folder_first()
    {
        // A regular file in bin/ wins over the search path, executable or not.
        const Recorder recorder(_platform);
        // The recorder was built before this file existed and still has to find it, so the lookup
        // must happen on each call and not once in the constructor. The folder case below relies
        // on the same.
        write_file(bin(u8("ffmpeg")), "not a program");
        QCOMPARE(recorder.ffmpeg_path(), std::optional<QString>(bin(u8("ffmpeg"))));
        // ffprobe is not in bin/: the search path's one.
        QCOMPARE(recorder.ffprobe_path(),
                 std::optional<QString>(QStandardPaths::findExecutable(u8("ffprobe"))));

        // A folder of that name is no candidate.
        QFile::remove(bin(u8("ffmpeg")));
        QDir().mkpath(bin(u8("ffmpeg")));
        QCOMPARE(recorder.ffmpeg_path(), std::optional<QString>(_real_ffmpeg));

        {
            // PATH now names the tools folder itself, not its bin/, and bin/ffmpeg is a directory
            // at this point, so neither place offers a file. The inner scope matters: the last
            // check of this test expects the real FFmpeg on the search path again.
            const ScopedEnv path("PATH", _tools->path().toUtf8());
            QCOMPARE(recorder.ffmpeg_path(), std::nullopt);
        }
        // The suffix applies to the bin folder, the fallback folders come last.
        const tkl::ToolLookup windows{u8("/base"), u8(".exe"), {}, {}, {}};
        QCOMPARE(windows.candidates(u8("ffprobe")).value(0), u8("/base/bin/ffprobe.exe"));
        const tkl::ToolLookup mac{u8("/base"), {}, {u8("/opt/homebrew/bin"), u8("/usr/local/bin")}, {}, {}};
        // What the search path adds in the middle depends on the machine, so only the first entry
        // and the last two are compared.
        const QStringList candidates = mac.candidates(u8("ffmpeg"));
        QCOMPARE(candidates.first(), u8("/base/bin/ffmpeg"));
        QCOMPARE(candidates.mid(candidates.size() - 2),
                 (QStringList{u8("/opt/homebrew/bin/ffmpeg"), u8("/usr/local/bin/ffmpeg")}));
        // Without suffix and fallback folders exactly two candidates are left: the bin folder's
        // file, listed although it does not exist, and the search path's hit.
        QCOMPARE((tkl::ToolLookup{u8("/base"), {}, {}, {}, {}}).candidates(u8("ffmpeg")),
                 (QStringList{u8("/base/bin/ffmpeg"), _real_ffmpeg}));
    }

    void capture_command_lines()
    {
        // The end shared by all the full capture commands. Only the rate varies, and it has to
        // agree with the -framerate given to the input.
        const auto output = [](const char *fps) {
            return QStringList{u8("-an"),      u8("-c:v"),       u8("libx264"), u8("-preset"),
                               u8("veryfast"), u8("-profile:v"), u8("main"),    u8("-level:v"),
                               u8("4.1"),      u8("-pix_fmt"),   u8("yuv420p"), u8("-fps_mode"),
                               u8("cfr"),      u8("-r"),         u8(fps),       u8("-f"),
                               u8("mpegts"),   u8("-y"),         u8("/s/.t.ts")};
        };
        // These four entries explain the mid() offsets below: index 4 is the first input option.
        const QStringList head{u8("ff"), u8("-hide_banner"), u8("-loglevel"), u8("warning")};
        RecordTarget target{10, 20, 640, 360, std::nullopt};
        namespace fc = tkl::ffmpeg_commands;
        {
            // The display and the region's origin are one argument, ":7+10,20", while the size is
            // passed separately.
            const fc::PictureInput platform = fc::x11grab_input(u8(":7"));
            const QStringList expected =
                head + QStringList{u8("-f"), u8("x11grab"),     u8("-framerate"), u8("30"), u8("-draw_mouse"),
                                   u8("1"),  u8("-video_size"), u8("640x360"),    u8("-i"), u8(":7+10,20")} +
                output("30");
            QCOMPARE(
                tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 30, true, u8("/s/.t.ts")),
                expected);
            // Ten entries from index 4 cover the x11grab input alone; the output part was already
            // compared in full above. Here the lower rate and the hidden pointer are what changes.
            QCOMPARE(
                tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 15, false, u8("/s/.t.ts"))
                    .mid(4, 10),
                (QStringList{u8("-f"), u8("x11grab"), u8("-framerate"), u8("15"), u8("-draw_mouse"), u8("0"),
                             u8("-video_size"), u8("640x360"), u8("-i"), u8(":7+10,20")}));
            // A window is grabbed by its id, wherever it is; the rectangle gives only the size.
            QCOMPARE(tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 15, false,
                                                           u8("/s/.t.ts"), 0x200261)
                         .mid(4, 12),
                     (QStringList{u8("-f"), u8("x11grab"), u8("-framerate"), u8("15"), u8("-draw_mouse"),
                                  u8("0"), u8("-window_id"), u8("2097761"), u8("-video_size"), u8("640x360"),
                                  u8("-i"), u8(":7")}));
        }
        // The gdigrab input takes the origin as two options of its own and grabs "desktop", unlike
        // x11grab, which puts the origin into the input name.
        const fc::PictureInput platform = fc::gdigrab_input();
        {
            const QStringList desktop =
                head + QStringList{u8("-f"),          u8("gdigrab"), u8("-framerate"),  u8("60"),
                                   u8("-offset_x"),   u8("10"),      u8("-offset_y"),   u8("20"),
                                   u8("-video_size"), u8("640x360"), u8("-draw_mouse"), u8("1"),
                                   u8("-i"),          u8("desktop")} +
                output("60");
            QCOMPARE(
                tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 60, true, u8("/s/.t.ts")),
                desktop);
            // Once a title is set, the offset and size options disappear and the input is named by
            // the title. The quotes and spaces must arrive unchanged, as the title is part of a
            // single list entry and no shell splits it.
            target.window_title = u8("메모장 - 'a b' \"c\"");
            const QStringList window = head +
                                       QStringList{u8("-f"),          u8("gdigrab"),
                                                   u8("-framerate"),  u8("30"),
                                                   u8("-draw_mouse"), u8("0"),
                                                   u8("-i"),          u8("title=메모장 - 'a b' \"c\"")} +
                                       output("30");
            QCOMPARE(
                tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 30, false, u8("/s/.t.ts")),
                window);
        }
        {
            // The target is logical, the capture region device pixels; an
            // odd device size is cut to even.
            const tkl::platform::ScreenScales at_125({{QRect(0, 0, 1536, 864), 1.25}});
            // At 1.5 the numbers come out whole: 10,20 becomes 15,30 and 640x360 becomes 960x540.
            // At 1.25 they do not: 642x362 is 802.5x452.5 and must give 802x452, while the origin
            // 12.5,25 gives 13,25. The origin may stay odd; only the size has to be even.
            const tkl::platform::ScreenScales at_150({{QRect(0, 0, 1280, 720), 1.5}});
            const fc::PictureInput x11 = fc::x11grab_input(u8(":7"));
            // Index 10 skips the four common entries and the three option pairs for format, rate
            // and pointer.
            QCOMPARE(tkl::ffmpeg_commands::capture_command(u8("ff"), x11, {10, 20, 642, 362, std::nullopt},
                                                           30, true, u8("/s/.t.ts"), std::nullopt, at_125)
                         .mid(10, 4),
                     (QStringList{u8("-video_size"), u8("802x452"), u8("-i"), u8(":7+13,25")}));
            // Index 8 skips the four common entries and the two option pairs for format and rate,
            // since gdigrab's offsets come before its size and pointer options.
            QCOMPARE(tkl::ffmpeg_commands::capture_command(u8("ff"), platform,
                                                           {10, 20, 640, 360, std::nullopt}, 30, true,
                                                           u8("/s/.t.ts"), std::nullopt, at_150)
                         .mid(8, 6),
                     (QStringList{u8("-offset_x"), u8("15"), u8("-offset_y"), u8("30"), u8("-video_size"),
                                  u8("960x540")}));
        }
    }

    void progress_reports()
    {
        QCOMPARE(tkl::ffmpeg_commands::with_progress({u8("ff"), u8("-i"), u8("x"), u8("-y"), u8("/s/o.ts")},
                                                     u8("/s/.p")),
                 (QStringList{u8("ff"), u8("-progress"), u8("/s/.p"), u8("-stats_period"), u8("0.1"),
                              u8("-i"), u8("x"), u8("-y"), u8("-flush_packets"), u8("1"), u8("/s/o.ts")}));
        // A report counts once some line that starts with "frame=" has a number above zero.
        // "total_frame=5" shows that the key must start the line, and the report that goes from 0
        // to 1 shows that an early zero does not settle the answer.
        const auto shows = [](const char *text) { return tkl::ffmpeg_commands::progress_shows_frames(text); };
        QVERIFY(!shows(""));
        QVERIFY(!shows("frame=0\nfps=0.00\nprogress=continue\n"));
        QVERIFY(!shows("total_frame=5\n"));
        QVERIFY(shows("frame=0\nprogress=continue\nframe=1\nfps=0.00\n"));
        QVERIFY(shows("frame=12\n"));

        // The pictures written in all: only FFmpeg's final report counts.
        const auto frames = [](const char *text) { return tkl::ffmpeg_commands::final_frame_count(text); };
        // Reports are appended one after another, each closed by a "progress=" line. Here the
        // block closed by "end" holds 83, so the earlier 40 must not be returned.
        QCOMPARE(frames("frame=40\nfps=30\nprogress=continue\nframe=83\nfps=33.1\nout_time_us=2666678\n"
                        "progress=end\n"),
                 std::optional<qint64>(83));
        QCOMPARE(frames("frame=40\nprogress=continue\nframe=83\nfps=33.1\n"), std::nullopt); // cut off
        QCOMPARE(frames("frame=40\nprogress=continue\n"), std::nullopt);                     // still running
        // The count must come from the final block itself; the 40 of the block before is not
        // carried over.
        QCOMPARE(frames("frame=40\nprogress=continue\nfps=0\nprogress=end\n"),
                 std::nullopt); // no count in it
        QCOMPARE(frames(""), std::nullopt);
    }

    void finishing_command_lines()
    {
        // Both ways of finishing copy the picture without encoding it again, and differ only in
        // their input options.
        const QStringList tail{u8("-map"), u8("0:v:0"),     u8("-c:v"),       u8("copy"), u8("-tag:v"),
                               u8("avc1"), u8("-movflags"), u8("+faststart"), u8("-y"),   u8("/s/o.mp4")};
        QCOMPARE(tkl::ffmpeg_commands::rewrap_command(u8("ff"), u8("/s/.t.ts"), u8("/s/o.mp4")),
                 QStringList(
                     {u8("ff"), u8("-hide_banner"), u8("-loglevel"), u8("error"), u8("-i"), u8("/s/.t.ts")}) +
                     tail);
        // The concat reader refuses file names it deems unsafe, absolute paths among them, unless
        // -safe is 0.
        QCOMPARE(tkl::ffmpeg_commands::join_rewrap_command(u8("ff"), u8("/s/l.txt"), u8("/s/o.mp4")),
                 QStringList({u8("ff"), u8("-hide_banner"), u8("-loglevel"), u8("error"), u8("-f"),
                              u8("concat"), u8("-safe"), u8("0"), u8("-i"), u8("/s/l.txt")}) +
                     tail);
        // The answer is asked for as JSON because probe_answer_is_h264() parses it; of the fields
        // requested, its test below depends on codec_name and duration.
        QCOMPARE(
            tkl::ffmpeg_commands::probe_command(u8("fp"), u8("/s/o.mp4")),
            (QStringList{u8("fp"), u8("-v"), u8("error"), u8("-select_streams"), u8("v:0"),
                         u8("-show_entries"), u8("stream=codec_name,pix_fmt,width,height"),
                         u8("-show_entries"), u8("format=duration"), u8("-of"), u8("json"), u8("/s/o.mp4")}));
    }

    void log_tail_counts_characters()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(u8("log"));
        // No log path and a log that does not exist both give an empty text and no error, so a
        // failure message can be built in either case.
        QCOMPARE(tkl::read_text_tail(std::nullopt), QString());
        QCOMPARE(tkl::read_text_tail(dir.filePath(u8("missing"))), QString());

        const QString korean = noisy_log_text();
        write_file(log, korean.toUtf8());
        // The default limit is 5000 characters. The text is longer than that, so its beginning
        // must be cut off while the last line survives.
        QCOMPARE(tkl::read_text_tail(log), korean.right(5000).trimmed());

        // Characters beyond the basic plane count once each.
        QString emoji = u8("x");
        // Each of these is two QChars in a QString and four bytes in UTF-8. With 5000 of them
        // behind the "x", a correct tail drops just the "x"; counting QChars would keep only 2500
        // of them.
        for (int i = 0; i < 5000; ++i)
            emoji += u8("😀");
        write_file(log, emoji.toUtf8());
        QCOMPARE(tkl::read_text_tail(log), emoji.mid(1));

        // Cut first, then trimmed; undecodable bytes replaced.
        write_file(log, "abc\xff\xfe  \n");
        // The last four characters are one undecodable byte, two spaces and the line break, which
        // leaves a single replacement character after trimming. Trimming first would have given
        // "bc" and two replacement characters instead.
        QCOMPARE(tkl::read_text_tail(log, 4), u8("\xEF\xBF\xBD"));
        QCOMPARE(tkl::read_text_tail(log, 5), u8("\xEF\xBF\xBD\xEF\xBF\xBD"));
        QCOMPARE(tkl::read_text_tail(log), u8("abc\xEF\xBF\xBD\xEF\xBF\xBD"));
    }

    void probe_answers()
    {
        // A false result means that ffprobe answered but the file is no usable H.264 movie; an
        // answer that cannot be understood is an error instead.
        const auto passes = [](const char *json) { return tkl::probe_answer_is_h264(QByteArray(json)); };
        QVERIFY(passes(R"({"streams":[{"codec_name":"h264"}],"format":{"duration":"3.000"}})"));
        // Only the first stream decides, so the hevc entry behind it does no harm. The duration
        // may be a JSON number as well as a string.
        QVERIFY(
            passes(R"({"streams":[{"codec_name":"h264"},{"codec_name":"hevc"}],"format":{"duration":0.5}})"));
        // The codec name is compared with its case, and a duration that is zero, null, empty or
        // absent fails the file. Missing streams and an entirely empty answer are also a plain
        // false and raise nothing.
        QVERIFY(!passes(R"({"streams":[{"codec_name":"hevc"}],"format":{"duration":"3.0"}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"H264"}],"format":{"duration":"3.0"}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"h264"}],"format":{"duration":"0.000000"}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"h264"}],"format":{"duration":null}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"h264"}],"format":{"duration":""}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"h264"}],"format":{}})"));
        QVERIFY(!passes(R"({"streams":[{"codec_name":"h264"}]})"));
        QVERIFY(!passes(R"({"streams":null,"format":{"duration":"3.0"}})"));
        QVERIFY(!passes(R"({"format":{"duration":"3.0"}})"));
        QVERIFY(!passes(""));
        // Text that is not JSON, JSON that is not an object, and a duration that is no number must
        // all throw. Only the start of the message is compared.
        for (const char *bad :
             {"not json", "[1,2]", R"({"streams":[{"codec_name":"h264"}],"format":{"duration":"abc"}})"}) {
            QVERIFY2(
                error_of([&] { passes(bad); }).startsWith(u8("저장된 MP4의 검사 결과를 읽지 못했습니다.")),
                bad);
        }
    }

    void validation_of_real_files()
    {
        // H.264 in yuv420p is the one clip of the three that must pass; the other two are sound
        // MP4 files with the wrong codec, so they get past the probe and fail on its answer.
        const QString h264 =
            make_clip(u8("h264.mp4"), {u8("-c:v"), u8("libx264"), u8("-pix_fmt"), u8("yuv420p")});
        const QString hevc =
            make_clip(u8("hevc.mp4"), {u8("-c:v"), u8("libx265"), u8("-x265-params"), u8("log-level=error")});
        const QString mpeg4 = make_clip(u8("mpeg4.mp4"), {u8("-c:v"), u8("mpeg4")});
        // A movie without frames, made large enough by a long comment.
        const QString empty = _media.filePath(u8("empty.mp4"));
        // Asking for zero frames leaves the file without pictures, and the 5000 character comment
        // lifts it over MIN_MP4_BYTES. That way the rejection below comes from the probe's answer
        // and not from the size rule.
        tkl::test::require_success(_real_ffmpeg,
                                   {u8("-v"), u8("error"), u8("-f"), u8("lavfi"), u8("-i"), u8("testsrc2"),
                                    u8("-frames:v"), u8("0"), u8("-c:v"), u8("libx264"), u8("-metadata"),
                                    u8("comment=") + QString(5000, QLatin1Char('x')), u8("-y"), empty});
        QVERIFY(QFileInfo(empty).size() >= tkl::MIN_MP4_BYTES);
        const QString junk_4096 = _media.filePath(u8("junk4096.mp4"));
        const QString junk_4095 = _media.filePath(u8("junk4095.mp4"));
        // One byte apart, to pin down the limit: 4095 bytes must be called too small, while 4096
        // bytes must get as far as ffprobe's own failure.
        write_file(junk_4096, QByteArray(4096, 'j'));
        write_file(junk_4095, QByteArray(4095, 'j'));

        const QString not_h264 = u8("완성된 영상이 QuickTime 호환 H.264 MP4가 아닙니다.");
        const QString small = u8("완성된 MP4 파일의 크기가 비정상적으로 작습니다.");
        const Recorder recorder(_platform);
        const auto outcome = [&](const std::optional<QString> &path) {
            return error_of([&] { tkl::validate_mp4(path, recorder.ffprobe_path()); });
        };
        QCOMPARE(outcome(h264), u8("<no error>"));
        // A short still picture is a movie below the size rule.
        const QString still = _media.filePath(u8("still.mp4"));
        tkl::test::require_success(_real_ffmpeg,
                                   {u8("-v"), u8("error"), u8("-f"), u8("lavfi"), u8("-i"),
                                    u8("color=black:s=64x64:r=30:d=0.2"), u8("-c:v"), u8("libx264"),
                                    u8("-pix_fmt"), u8("yuv420p"), u8("-y"), still});
        // Guards the next check: the picture has to be under the limit, or its passing would say
        // nothing about small files. A successful probe outweighs the size.
        QVERIFY(QFileInfo(still).size() < tkl::MIN_MP4_BYTES);
        QCOMPARE(outcome(still), u8("<no error>"));
        QCOMPARE(outcome(hevc), not_h264);
        QCOMPARE(outcome(mpeg4), not_h264);
        QCOMPARE(outcome(empty), not_h264);
        QCOMPARE(outcome(junk_4095), small);
        QVERIFY(outcome(junk_4096).startsWith(u8("저장된 MP4 검증에 실패했습니다.\n\n")));
        // Something must follow the heading, namely what ffprobe had to say about the junk.
        QVERIFY(outcome(junk_4096).size() > QStringLiteral("저장된 MP4 검증에 실패했습니다.\n\n").size());
        QCOMPARE(outcome(std::nullopt), u8("완성된 MP4 파일을 찾을 수 없습니다."));
        QCOMPARE(outcome(_media.filePath(u8("missing.mp4"))), u8("완성된 MP4 파일을 찾을 수 없습니다."));

        // Without ffprobe anywhere a large enough file passes unprobed.
        const ScopedEnv path("PATH", _tools->path().toUtf8());
        // From here to the end of the test PATH leads to a folder without tools, so size is the
        // only criterion left. The hevc clip and the 4096 bytes of junk now pass, and the still
        // picture that passed with ffprobe is rejected as too small.
        QCOMPARE(recorder.ffprobe_path(), std::nullopt);
        QCOMPARE(outcome(hevc), u8("<no error>"));
        QCOMPARE(outcome(junk_4096), u8("<no error>"));
        QCOMPARE(outcome(junk_4095), small);
        QCOMPARE(outcome(still), small);

        // An ffprobe that fails without a word.
        write_script(bin(u8("ffprobe")), "exit 2\n");
        QCOMPARE(outcome(h264), u8("저장된 MP4 검증에 실패했습니다.\n\nffprobe 오류"));
    }

    // With sound, a stretch's sound inputs open before its picture, and its
    // stream begins with sound only. Such stretches are joined from their
    // first picture, each with the sound of the same moments.
    void stretches_whose_picture_began_late_are_joined_from_their_first_picture()
    {
        // Two stretches like the capture writes them: 1 s of silence before
        // the picture begins, then 2 s of picture and tone together.
        QStringList parts;
        // The sound is silent for its first second and a 440 Hz tone of amplitude 0.5 for the
        // other two; -itsoffset delays the picture by one second so that it starts with the tone.
        // The commas inside the expression are escaped for the filter parser. The command is split
        // at spaces first and the path appended afterwards, so a space in the folder's name cannot
        // break it.
        for (int i = 1; i <= 2; ++i) {
            parts << _save->filePath(u8(".clip.recording.%1.ts").arg(i));
            tkl::test::require_success(
                _real_ffmpeg,
                u8("-v error -f lavfi -i aevalsrc=if(gte(t\\,1)\\,0.5*sin(2*PI*440*t)\\,0):s=48000:d=3 "
                   "-itsoffset 1 -f lavfi -i testsrc=s=64x64:r=30:d=2 -map 1:v -map 0:a "
                   "-c:v libx264 -pix_fmt yuv420p -c:a aac -fps_mode vfr -f mpegts -y")
                        .split(QLatin1Char(' '))
                    << parts.last());
        }
        const QString output = _save->filePath(u8(".clip.recording.mp4"));
        const Recorder recorder(_platform);
        // Dereferencing the path is allowed because initTestCase() made sure that an ffprobe is on
        // the search path.
        tkl::join_streams(_real_ffmpeg, parts, _save->filePath(u8(".clip.recording.concat.txt")), output,
                          60000, *recorder.ffprobe_path());

        const tkl::test::MediaInfo info = tkl::test::probe_media(output);
        QCOMPARE(info.stream_codecs, (QStringList{u8("h264"), u8("aac")}));
        // Two stretches of 2 s at 30 pictures a second give 120 pictures and 4 s. Had the leading
        // silence been kept, the two stretches of 3 s would have added up to 6 s.
        QCOMPARE(info.video_frames, 120);
        QVERIFY2(std::abs(info.duration - 4.0) < 0.05, qPrintable(QString::number(info.duration)));
        // The tone sounds from the first picture of each stretch on: no
        // silence of the second before it, at the start or at the join.
        const QByteArray raw = tkl::test::require_success(
            _real_ffmpeg, {u8("-v"), u8("error"), u8("-i"), output, u8("-ac"), u8("1"), u8("-ar"),
                           u8("48000"), u8("-f"), u8("s16le"), u8("-")});
        // The sound was decoded to one channel of 16-bit little-endian samples, so on a
        // little-endian machine the bytes can be read in place, two per sample. `raw` has to
        // outlive the pointer.
        const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
        const qsizetype count = raw.size() / 2;
        QVERIFY2(std::abs(count / 48000.0 - 4.0) < 0.1, qPrintable(QString::number(count / 48000.0)));
        QString quiet;
        // At 48000 samples a second this spans 44 periods of the 440 Hz tone, so a window with
        // sound is sure to contain its peaks.
        constexpr qsizetype window = 4800; // 100 ms
        // Steps through whole windows only; a shorter remainder at the end is left unchecked.
        for (qsizetype at = 0; at + window <= count; at += window) {
            int peak = 0;
            for (qsizetype i = at; i < at + window; ++i)
                peak = std::max(peak, std::abs(int(samples[i])));
            // The tone peaks near 16000, half of full scale, so 4000 leaves ample room for what
            // AAC changes while silence stays far below it. All quiet places are collected, so a
            // failure shows whether the gap lies at the start or at the join near 2 s.
            if (peak < 4000)
                quiet += QStringLiteral(" %1 s").arg(at / 48000.0);
        }
        QVERIFY2(quiet.isEmpty(), qPrintable(u8("quiet at") + quiet));
        // The picture copies made for the join are gone; the stretches stay
        // for the caller to remove.
        QCOMPARE(entries(_save->path()),
                 (QStringList{u8(".clip.recording.1.ts"), u8(".clip.recording.2.ts"),
                              u8(".clip.recording.concat.txt"), u8(".clip.recording.mp4")}));
    }

    void ffmpeg_missing_or_not_launchable()
    {
        Recorder recorder(_platform);
        const RecordTarget target{0, 0, 640, 360, std::nullopt};
        {
            // bin/ is empty and PATH leads nowhere useful, so start() must fail before there is
            // anything to launch.
            const ScopedEnv path("PATH", _tools->path().toUtf8());
            QCOMPARE(error_of([&] { recorder.start(target, _save->path()); }),
                     u8("FFmpeg를 찾을 수 없습니다."));
        }
        write_file(bin(u8("ffmpeg")), "not a program"); // found, but cannot be run
        // The heading is 19 characters long, so a length above 20 proves that a reason follows it.
        // The reason's own wording is not compared.
        const QString message = error_of([&] { recorder.start(target, _save->path()); });
        QVERIFY2(message.startsWith(u8("FFmpeg 실행에 실패했습니다.\n")) && message.size() > 20,
                 qPrintable(message));
        // The failed start still leaves its paths in the view, which is why they can be
        // dereferenced, but no file may exist at either of them.
        QVERIFY(!QFileInfo::exists(*recorder.view().output_path));
        QVERIFY(!QFileInfo::exists(*recorder.view().temp_path));
    }

    void ffmpeg_ending_at_once_fails_the_start_and_keeps_the_log()
    {
        // The noise goes through a file because the script prints it with cat to its error output,
        // where the recorder's log picks it up. The script takes its last argument as the stream's
        // path and derives the finished MP4's name from it, by removing ".recording.ts" and the
        // leading dot, so that both leftovers exist when it exits.
        const QString noise = _media.filePath(u8("noise.txt"));
        write_file(noise, noisy_log_text().toUtf8());
        // It leaves a stream and an output behind, as a real FFmpeg may.
        install_ffmpeg("eval last=\\${$#}\n"
                       "base=$(basename \"$last\" .recording.ts)\n"
                       "echo partial > \"$last\"\n"
                       "echo partial > \"$(dirname \"$last\")/${base#.}.mp4\"\n"
                       "cat '" +
                       noise.toUtf8() +
                       "' >&2\n"
                       "exit 1\n");
        // An earlier recording holds the names of this second and the next
        // ones: none of its files may be replaced or removed.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList earlier;
        // The engine names its files by the second in which start() runs, a little after `now`.
        // Covering four seconds makes sure that the name is taken whichever of them it falls in.
        for (int s = 0; s < 4; ++s) {
            const QString stamp = now.addSecs(s).toString(u8("yyyyMMdd_HHmmss"));
            earlier << u8("TarnwickLabQK_%1.mp4").arg(stamp)
                    << u8(".TarnwickLabQK_%1.recording.log").arg(stamp);
        }
        for (const QString &name : std::as_const(earlier))
            write_file(_save->filePath(name), "earlier recording");

        Recorder recorder(_platform);
        const RecordTarget target{0, 0, 640, 360, std::nullopt};
        // The message is the heading followed by the same 5000 character tail that
        // read_text_tail() gives.
        const QString message = error_of([&] { recorder.start(target, _save->path()); });
        QCOMPARE(message, u8("녹화를 시작하지 못했습니다.\n\n") + noisy_log_text().right(5000).trimmed());
        // The wanted name was taken, so the engine had to move on to a numbered one. Both partial
        // files the script left under that name must be gone, while the log stays in full and not
        // just as the tail shown in the message.
        QVERIFY(recorder.view().output_path->endsWith(u8("_2.mp4")));
        QVERIFY(!QFileInfo::exists(*recorder.view().output_path));
        QVERIFY(!QFileInfo::exists(*recorder.view().temp_path));
        QVERIFY(QFileInfo(*recorder.view().log_path).size() > 5000);
        for (const QString &name : std::as_const(earlier))
            QCOMPARE(read_all(_save->filePath(name)), QByteArray("earlier recording"));

        // Without a word the fixed text stands in for the tail. The kept log
        // of the failed start is not reused either.
        const QString first_log = *recorder.view().log_path;
        install_ffmpeg("exit 1\n");
        // The log is empty this time, so there is no tail to quote.
        QCOMPARE(error_of([&] { recorder.start(target, _save->path()); }),
                 u8("녹화를 시작하지 못했습니다.\n\nFFmpeg가 시작 직후 종료되었습니다."));
        // The first attempt left only its log behind, and that alone must be enough to keep its
        // name from being used again.
        QVERIFY(*recorder.view().log_path != first_log);
        QVERIFY(read_all(first_log).contains(noisy_log_text().right(100).toUtf8()));

        // The same engine starts again once FFmpeg works.
        install_ffmpeg();
        QCOMPARE(error_of([&] { recorder.start(target, _save->path()); }), u8("<no error>"));
        QVERIFY(recorder.view().capture_running);
    }

    void session_through_a_stand_in()
    {
        install_ffmpeg();
        Recorder recorder(tkl::test::x11_recorder_platform(_tools->path(), u8(":5")));
        // Before the first start, stop() and pause() are errors while resume() is silently
        // ignored.
        QCOMPARE(error_of([&] { recorder.stop(); }), NOT_RUNNING);
        QCOMPARE(error_of([&] { recorder.pause(); }), NOT_RUNNING);
        recorder.resume(); // not paused: nothing happens
        QVERIFY(!recorder.paused());

        const QString dir = _save->filePath(u8("new/sub"));
        // The request is out of range on purpose: the width 1001 becomes 1000, the height 1
        // becomes 2, the origin -1920,-5 becomes 0,0 and the rate 10 is raised to 15. The folder
        // and its parent do not exist yet and have to be created by start().
        const QString output = recorder.start({-1920, -5, 1001, 1, std::nullopt}, dir, 10, true, true, false);
        QCOMPARE(recorder.view().backend, u8("ffmpeg"));
        QCOMPARE(recorder.view().fps, 15);
        QVERIFY(QFileInfo(dir).isDir());
        QCOMPARE(QFileInfo(output).fileName().left(14), u8("TarnwickLabQK_"));
        // The stream lies beside the finished file under the same base name, with a leading dot
        // that hides it and a suffix of its own.
        QCOMPARE(*recorder.view().temp_path,
                 QFileInfo(output).dir().filePath(u8(".") + QFileInfo(output).completeBaseName() +
                                                  u8(".recording.ts")));
        QStringList args = capture_args();
        // The progress report that tells of the first picture is hidden too.
        QCOMPARE(args.value(0), u8("-progress"));
        QVERIFY(QFileInfo(args.value(1)).fileName().startsWith(u8(".TarnwickLabQK_")));
        QCOMPARE(args.mid(2, 2), (QStringList{u8("-stats_period"), u8("0.1")}));
        // The program name is not among the recorded arguments, so the four progress entries and
        // the three for banner and log level come first and the input options begin at index 7.
        QCOMPARE(args.mid(7, 10),
                 (QStringList{u8("-f"), u8("x11grab"), u8("-framerate"), u8("15"), u8("-draw_mouse"), u8("0"),
                              u8("-video_size"), u8("1000x2"), u8("-i"), u8(":5+0,0")}));
        QCOMPARE(args.last(), *recorder.view().temp_path);

        // Taken before the refused start, to show that it leaves no files behind. The running
        // recording's output path must not be replaced either.
        const QStringList before = entries(dir);
        QCOMPARE(error_of([&] {
                     recorder.start({0, 0, 64, 64, std::nullopt}, dir);
                 }),
                 u8("이미 녹화 프로세스가 실행 중입니다."));
        QCOMPARE(entries(dir), before);
        QCOMPARE(recorder.view().output_path, std::optional<QString>(output));

        // Pause ends the stretch with "q"; a second pause does nothing and a
        // paused recording still refuses a new start.
        recorder.pause();
        // While paused, the session goes on without a capture process: paused() is true and
        // capture_running is false.
        QVERIFY(recorder.paused());
        QVERIFY(!recorder.view().capture_running);
        recorder.pause();
        QCOMPARE(error_of([&] {
                     recorder.start({0, 0, 64, 64, std::nullopt}, dir);
                 }),
                 u8("이미 녹화 프로세스가 실행 중입니다."));

        // Resume captures the next stretch into a stream of its own.
        QFile::remove(bin(u8("args.txt")));
        recorder.resume();
        QVERIFY(!recorder.paused());
        QVERIFY(recorder.view().capture_running);
        // args.txt was removed before resuming, so this list describes the second stretch alone.
        args = capture_args();
        QVERIFY(args.last() != *recorder.view().temp_path);
        QVERIFY(QFileInfo(args.last()).fileName().startsWith(u8(".")));
        // The parts are listed in the order they were captured. temp_path keeps naming the first
        // stretch after a resume, so the list, not temp_path, tells where the current capture
        // writes.
        QCOMPARE(recorder.view().stream_parts, (QStringList{*recorder.view().temp_path, args.last()}));
        recorder.resume(); // not paused: nothing happens

        // The stand-in wrote no stream, so the re-wrap fails; the failed
        // stop leaves the engine idle and the log in place.
        const QString message = error_of([&] { recorder.stop(); });
        QVERIFY2(message.startsWith(u8("MP4 변환에 실패했습니다.\n\n")) &&
                     !message.endsWith(u8("FFmpeg 오류")),
                 qPrintable(message));
        QVERIFY(!recorder.view().has_capture_child);
        QVERIFY(!recorder.paused());
        QVERIFY(QFileInfo::exists(*recorder.view().log_path));

        // The engine starts again; the rate is clamped from above too.
        QFile::remove(bin(u8("args.txt")));
        recorder.start({0, 0, 64, 64, std::nullopt}, dir, 120);
        QCOMPARE(recorder.view().fps, 60);
        // Index 10 is the value of -framerate: the input options start at 7 with -f, x11grab and
        // -framerate.
        QCOMPARE(capture_args().value(10), u8("60"));
    }

    // A capture that runs but never delivers a picture is a failed start,
    // and it does not go on running.
    void a_capture_that_never_delivers_fails_the_start()
    {
        install_ffmpeg("while :; do sleep 0.2; done\n");
        Recorder recorder(_platform);
        const QString message = error_of([&] {
            recorder.start({0, 0, 64, 64, std::nullopt}, _save->path());
        });
        // A different text from the one for an FFmpeg that exits at once, so the two kinds of
        // failed start can be told apart.
        QCOMPARE(message,
                 u8("녹화를 시작하지 못했습니다.\n\nFFmpeg가 제한 시간 안에 화면을 녹화하지 않았습니다."));
        const qint64 pid = read_all(bin(u8("pid.txt"))).trimmed().toLongLong();
        QVERIFY(pid > 0);
        // Signal 0 delivers nothing and only asks whether the process exists. A child that has
        // ended but was not waited for would still count as existing, so -1 also shows that the
        // engine collected it.
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1);
        QVERIFY(!recorder.view().capture_running);
        // Only the log may remain: no stream, progress report or recording mark.
        QCOMPARE(entries(_save->path()), QStringList{QFileInfo(*recorder.view().log_path).fileName()});
    }

    void stop_times_out_when_ffmpeg_ignores_quit_and_terminate()
    {
        // The frame report lets start() succeed. After that the script never reads its input, so
        // "q" has no effect, and the trap makes it ignore SIGTERM; only a forced kill can end it.
        install_ffmpeg("echo frame=1 > \"$progress\"\ntrap '' TERM\nwhile :; do sleep 0.2; done\n");
        Recorder recorder(_platform);
        recorder.start({0, 0, 64, 64, std::nullopt}, _save->path());
        // Read while the capture runs, so that the same process can be looked for after the stop.
        const qint64 pid = read_all(bin(u8("pid.txt"))).trimmed().toLongLong();
        QVERIFY(pid > 0);
        bool engine_error = false;
        QString message;
        // RecorderError is caught ahead of tkl::Error, so `message` is filled only when the error
        // is of another kind. If stop() did not throw at all, `message` would stay empty and the
        // comparison below would fail.
        try {
            recorder.stop();
        } catch (const tkl::RecorderError &) {
            engine_error = true;
        } catch (const tkl::Error &e) {
            message = e.message();
        }
        QVERIFY(!engine_error);
        QCOMPARE(message, u8("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다."));
        // The error must not leave the engine half stopped: no child, not paused, and the log kept
        // to explain what happened.
        QVERIFY(!recorder.view().has_capture_child);
        QVERIFY(!recorder.paused());
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), -1); // the child was killed
        QVERIFY(QFileInfo::exists(*recorder.view().log_path));
        QVERIFY(recorder.stop_notice().isEmpty());
        // The mark stays for the recovery and tells that the stop failed.
        const QString output = *recorder.view().output_path;
        // The mark's name is built like the stream's, from a dot and the output's base name, but
        // with the lock suffix. A missing file would reach from_json() as empty bytes.
        const auto mark = tkl::RecordingLockInfo::from_json(
            read_all(QFileInfo(output).dir().filePath(u8(".") + QFileInfo(output).completeBaseName() +
                                                      QString::fromLatin1(tkl::RECORDING_LOCK_SUFFIX))));
        // Checked before `mark` is dereferenced; a failed QVERIFY returns from the test here.
        QVERIFY(mark);
        QVERIFY(mark->stop_failed);
    }
};

// The test class is declared in a source file and not in a header, so its meta-object code has to
// be included at the end of this same file, after the class is complete.
TKL_TEST_MAIN(TestRecorderEngine)
#include "test_recorder_engine.moc"
