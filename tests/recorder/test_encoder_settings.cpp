// The capture's encoder: the x264 settings chosen from the pixel rate and the
// core count, their FFmpeg options, and the one-time probe for a hardware
// H.264 encoder, driven through a stand-in ffmpeg on PATH.

#include "recorder/encoder_settings.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/recorder.h"

#include "recorder_test_util.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

using tkl::EncoderSettings;
using tkl::test::ScopedEnv;
using tkl::test::u8;
using tkl::test::write_script;

namespace
{

QStringList log_lines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data. The
// choice and option tests only call functions; the probe and recorder tests run shell scripts in
// place of ffmpeg and read back the arguments those scripts were given, so neither a screen nor a
// hardware encoder is needed.
class TestEncoderSettings : public QObject
{
    Q_OBJECT

private slots:
    void choice_by_pixel_rate_and_cores_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("cores");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QString>("tune");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QString>("level");
        // The expected tune where the encoder runs without one. QString compares a null and an
        // empty string as equal, so either form from choose_encoder passes.
        const QString none;
        // 1920x1080 at 30 keeps today's settings from two cores up.
        QTest::newRow("1080p30 1 core")
            << 1920 << 1080 << 30 << 1 << u8("ultrafast") << u8("zerolatency") << 1 << u8("4.1");
        // The rows follow the pixels per second each core has to encode. 1920x1080 at 30 is 62.2
        // million, so two cores get 31.1 million each and veryfast is expected, while one core
        // alone gets all 62.2 million and needs ultrafast.
        QTest::newRow("1080p30 2 cores")
            << 1920 << 1080 << 30 << 2 << u8("veryfast") << none << 0 << u8("4.1");
        QTest::newRow("1080p30 4 cores")
            << 1920 << 1080 << 30 << 4 << u8("veryfast") << none << 0 << u8("4.1");
        QTest::newRow("1080p30 16 cores")
            << 1920 << 1080 << 30 << 16 << u8("veryfast") << none << 0 << u8("4.1");
        // 124.4 million pixels a second: 62.2 million per core on two cores (ultrafast), 41.5
        // million on three (superfast), 31.1 million on four (veryfast). The two faster presets
        // come with a thread count equal to the cores; veryfast comes with 0. The level follows
        // size and rate only, so it stays 4.2 in all three rows.
        QTest::newRow("1080p60 2 cores")
            << 1920 << 1080 << 60 << 2 << u8("ultrafast") << u8("zerolatency") << 2 << u8("4.2");
        QTest::newRow("1080p60 3 cores")
            << 1920 << 1080 << 60 << 3 << u8("superfast") << none << 3 << u8("4.2");
        QTest::newRow("1080p60 4 cores")
            << 1920 << 1080 << 60 << 4 << u8("veryfast") << none << 0 << u8("4.2");
        // 110.6 million pixels a second, which is 55.3, 36.9 and 27.6 million per core on two,
        // three and four cores. These rows narrow down where the preset changes between the 1080p
        // values.
        QTest::newRow("1440p30 2 cores")
            << 2560 << 1440 << 30 << 2 << u8("ultrafast") << u8("zerolatency") << 2 << u8("5");
        QTest::newRow("1440p30 3 cores")
            << 2560 << 1440 << 30 << 3 << u8("superfast") << none << 3 << u8("5");
        QTest::newRow("1440p30 4 cores") << 2560 << 1440 << 30 << 4 << u8("veryfast") << none << 0 << u8("5");
        // 248.8 million pixels a second, four times 1080p30, so veryfast takes four times the
        // cores: eight instead of two. Four cores still mean 62.2 million each and stay at
        // ultrafast.
        QTest::newRow("2160p30 2 cores")
            << 3840 << 2160 << 30 << 2 << u8("ultrafast") << u8("zerolatency") << 2 << u8("5.1");
        QTest::newRow("2160p30 4 cores")
            << 3840 << 2160 << 30 << 4 << u8("ultrafast") << u8("zerolatency") << 4 << u8("5.1");
        QTest::newRow("2160p30 6 cores")
            << 3840 << 2160 << 30 << 6 << u8("superfast") << none << 6 << u8("5.1");
        QTest::newRow("2160p30 8 cores")
            << 3840 << 2160 << 30 << 8 << u8("veryfast") << none << 0 << u8("5.1");
        // Twice the rate of the row before on twice the cores: again 31.1 million pixels per core
        // and the same preset, but the higher rate raises the level to 5.2.
        QTest::newRow("2160p60 16 cores")
            << 3840 << 2160 << 60 << 16 << u8("veryfast") << none << 0 << u8("5.2");
        // An unknown core count (0) counts as one core.
        QTest::newRow("1080p30 0 cores")
            << 1920 << 1080 << 30 << 0 << u8("ultrafast") << u8("zerolatency") << 1 << u8("4.1");
        // 4.6 million pixels a second fit one core even with veryfast. The level is not lowered
        // for a small picture: it stays 4.1.
        QTest::newRow("small 15 fps") << 640 << 480 << 15 << 1 << u8("veryfast") << none << 0 << u8("4.1");
    }

    void choice_by_pixel_rate_and_cores()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, fps);
        QFETCH(int, cores);
        QFETCH(QString, preset);
        QFETCH(QString, tune);
        QFETCH(int, threads);
        QFETCH(QString, level);
        // Called without a hardware encoder, which is why libx264 is expected in every row.
        const EncoderSettings chosen = tkl::choose_encoder(width, height, fps, cores);
        QCOMPARE(chosen.codec, u8("libx264"));
        QCOMPARE(chosen.preset, preset);
        QCOMPARE(chosen.tune, tune);
        QCOMPARE(chosen.threads, threads);
        QCOMPARE(chosen.level, level);
    }

    void where_today_keeps_up_the_command_is_todays()
    {
        const tkl::RecordTarget target{0, 0, 1920, 1080, std::nullopt};
        const tkl::ffmpeg_commands::PictureInput platform = tkl::ffmpeg_commands::x11grab_input(u8(":0"));
        // The second call leaves out the last arguments, so their defaults have to mean the same
        // as the values written out in the first, including the settings chosen for 1080p30 on two
        // cores. Whole lists are compared, so the order of the options counts too.
        QCOMPARE(tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 30, true, u8("s.ts"),
                                                       std::nullopt, {},
                                                       tkl::choose_encoder(1920, 1080, 30, 2)),
                 tkl::ffmpeg_commands::capture_command(u8("ff"), platform, target, 30, true, u8("s.ts")));
    }

    void encoder_options()
    {
        // 2160p30 on two cores is a case with both a tune and a thread count, so the optional
        // -tune and -threads appear in the expected list along with the fixed options.
        EncoderSettings fast = tkl::choose_encoder(3840, 2160, 30, 2);
        QCOMPARE(tkl::encoder_arguments(fast),
                 QStringList({u8("-c:v"), u8("libx264"), u8("-preset"), u8("ultrafast"), u8("-tune"),
                              u8("zerolatency"), u8("-threads"), u8("2"), u8("-profile:v"), u8("main"),
                              u8("-level:v"), u8("5.1"), u8("-pix_fmt"), u8("yuv420p")}));
        // A hardware encoder takes every size and still gives 4:2:0 H.264.
        for (const QString &codec : tkl::hardware_h264_encoders()) {
            // With libx264 this size and rate on two cores would call for the fastest preset. A
            // codec passed in wins whatever the pixel rate per core.
            const EncoderSettings hw = tkl::choose_encoder(3840, 2160, 60, 2, codec);
            QCOMPARE(hw.codec, codec);
            const QStringList args = tkl::encoder_arguments(hw);
            QCOMPARE(args.at(args.indexOf(u8("-c:v")) + 1), codec);
            QVERIFY(!args.contains(u8("libx264")));
            // The encoders differ in how they take their frames: as a pixel format option, yuv420p
            // or nv12, or through a filter that uploads nv12 to the device. Each of these is
            // 4:2:0, so one of them is enough.
            QVERIFY2(args.contains(u8("yuv420p")) || args.contains(u8("nv12")) ||
                         args.contains(u8("format=nv12,hwupload")),
                     qPrintable(args.join(QLatin1Char(' '))));
        }
    }

    // The stand-in lists h264_vaapi and h264_nvenc (not h264_qsv) and encodes
    // the trial frame only with the encoder named in TKL_STANDIN_WORKS.
    void hardware_probe_data()
    {
        QTest::addColumn<QByteArray>("works");
        QTest::addColumn<QString>("found"); // empty: none
        QTest::addColumn<QStringList>("trials");
        QTest::newRow("first listed works")
            << QByteArray("h264_vaapi") << u8("h264_vaapi") << QStringList{u8("h264_vaapi")};
        QTest::newRow("second works") << QByteArray("h264_nvenc") << u8("h264_nvenc")
                                      << QStringList{u8("h264_vaapi"), u8("h264_nvenc")};
        QTest::newRow("none works: x264")
            << QByteArray("nothing") << QString() << QStringList{u8("h264_vaapi"), u8("h264_nvenc")};
        QTest::newRow("unlisted is never tried")
            << QByteArray("h264_qsv") << QString() << QStringList{u8("h264_vaapi"), u8("h264_nvenc")};
    }

    void hardware_probe()
    {
        QFETCH(QByteArray, works);
        QFETCH(QString, found);
        const std::optional<QString> expected = found.isEmpty() ? std::nullopt : std::optional(found);
        QFETCH(QStringList, trials);
        QTemporaryDir dir;
        const QString log = dir.filePath(u8("calls.log"));
        // Logs its arguments as one line, then answers by them: a call with -encoders prints the
        // list, and a trial succeeds only if -c:v is followed by the encoder named in
        // TKL_STANDIN_WORKS. The space after the name in the pattern rules out a longer name with
        // the same beginning. write_script puts a shebang in front, so the one in this text is
        // just a comment.
        write_script(dir.filePath(u8("ffmpeg")),
                     "#!/bin/sh\n"
                     "echo \"$*\" >> \"$TKL_STANDIN_LOG\"\n"
                     "case \"$*\" in *-encoders*)\n"
                     "  printf 'Encoders:\\n ------\\n'\n"
                     "  printf ' V....D libx264              H.264\\n'\n"
                     "  printf ' V....D h264_nvenc           NVIDIA NVENC\\n'\n"
                     "  printf ' V....D h264_vaapi           H.264 (VAAPI)\\n'\n"
                     "  exit 0;;\n"
                     "esac\n"
                     "case \"$*\" in *\"-c:v $TKL_STANDIN_WORKS \"*) exit 0;; esac\n"
                     "echo 'Device creation failed: -22.' >&2\n"
                     "exit 1\n");
        ScopedEnv path("PATH", (dir.path() + u8(":") + qEnvironmentVariable("PATH")).toUtf8());
        ScopedEnv standin_log("TKL_STANDIN_LOG", log.toUtf8());
        ScopedEnv standin_works("TKL_STANDIN_WORKS", works);
        const QString ffmpeg = QStandardPaths::findExecutable(u8("ffmpeg"));
        QCOMPARE(ffmpeg, dir.filePath(u8("ffmpeg")));

        tkl::HardwareEncoderProbe probe;
        QCOMPARE(probe.encoder_for(ffmpeg), expected);
        const QStringList calls = log_lines(log);
        // One call for the list and one for each trial. In the row "second works" that is 1 + 2 =
        // 3 lines.
        QCOMPARE(calls.size(), 1 + trials.size());
        QVERIFY(calls.at(0).contains(u8("-encoders")));
        for (int i = 0; i < trials.size(); ++i) {
            // The space after the name shows that the whole argument was this encoder and that
            // another argument followed it.
            QVERIFY2(calls.at(i + 1).contains(u8("-c:v ") + trials.at(i) + u8(" ")),
                     qPrintable(calls.at(i + 1)));
            QVERIFY(calls.at(i + 1).contains(u8("-frames:v 1")));
        }
        // Remembered: asked again, the stand-in is not run again.
        QCOMPARE(probe.encoder_for(ffmpeg), expected);
        QCOMPARE(log_lines(log).size(), calls.size());
        // What the recording then encodes with.
        QCOMPARE(tkl::choose_encoder(3840, 2160, 30, 2, probe.encoder_for(ffmpeg)).codec,
                 expected.value_or(u8("libx264")));
        // A second probe (another run) asks anew.
        tkl::HardwareEncoderProbe other;
        QCOMPARE(other.encoder_for(ffmpeg), expected);
        // The first probe's answer is not shared between objects, so the log doubles, for instance
        // from 3 to 6 lines.
        QCOMPARE(log_lines(log).size(), 2 * calls.size());
    }

    void probe_of_a_missing_ffmpeg_falls_back()
    {
        // A program that can't be started has to count as "no hardware encoder", not as an error
        // that would stop a recording.
        tkl::HardwareEncoderProbe probe;
        QCOMPARE(probe.encoder_for(u8("/nonexistent/ffmpeg")), std::optional<QString>());
    }

    // The recorder encodes with what its platform's probe found (the
    // stand-in's "working" VAAPI encoder), and with x264 chosen by size when
    // its platform probes nothing.
    void the_recorder_encodes_with_the_platforms_choice()
    {
        QTemporaryDir tools;
        QTemporaryDir save;
        QVERIFY(QDir().mkpath(tools.filePath(u8("bin"))));
        // Plays three roles, told apart by whole arguments, since the patterns are padded with
        // spaces: it lists VAAPI, lets the lavfi trial succeed, and acts as the capture. As the
        // capture it saves its arguments one per line, reports a first frame in the file named
        // after -progress, and then stays alive until its input gives a line or closes.
        write_script(tools.filePath(u8("bin/ffmpeg")),
                     "here=$(dirname \"$0\")\n"
                     "case \" $* \" in\n"
                     "  *\" -encoders \"*) printf ' V....D h264_vaapi   H.264 (VAAPI)\\n'; exit 0;;\n"
                     "  *\" lavfi \"*) exit 0;;\n"
                     "  *\" x11grab \"*)\n"
                     "    progress=$(printf '%s\\n' \"$@\" | grep -A1 -x -e -progress | tail -n 1)\n"
                     "    printf '%s\\n' \"$@\" > \"$here/args.txt\"\n"
                     "    echo frame=1 > \"$progress\"; read line; exit 0;;\n"
                     "esac\n"
                     "exit 1\n");
        const ScopedEnv display("DISPLAY", QByteArray(":5"));
        // Records once with the given platform and returns the arguments the capture was started
        // with. Each capture overwrites args.txt, so the result belongs to the latest run, and an
        // empty list means the file couldn't be read.
        const auto capture_args = [&](const tkl::RecorderPlatform &platform) {
            tkl::Recorder recorder(platform);
            recorder.start({0, 0, 3840, 2160, std::nullopt}, save.path(), 30);
            tkl::test::error_of([&] { recorder.stop(); }); // the stand-in writes no stream
            QFile file(tools.filePath(u8("bin/args.txt")));
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))
                                                  : QStringList();
        };
        tkl::RecorderPlatform platform = tkl::test::x11_recorder_platform(tools.path());
        const QStringList x264 = capture_args(platform);
        // Computed from this machine's core count instead of written out, because the recorder's
        // choice depends on it as well.
        const QStringList chosen =
            tkl::encoder_arguments(tkl::choose_encoder(3840, 2160, 30, QThread::idealThreadCount()));
        // Looks for the encoder options as one unbroken run inside the longer command, so an
        // option missing, added in between or out of order fails the test.
        QVERIFY2(std::search(x264.begin(), x264.end(), chosen.begin(), chosen.end()) != x264.end(),
                 qPrintable(x264.join(QLatin1Char(' '))));

        // Only the probe is added to the same platform, so a change in the encoder can come from
        // nothing else.
        platform.hardware_encoders = std::make_shared<tkl::HardwareEncoderProbe>();
        const QStringList hardware = capture_args(platform);
        // Without -c:v, indexOf gives -1 and value(0) is the first argument, so the comparison
        // fails instead of reading past the list.
        QCOMPARE(hardware.value(hardware.indexOf(u8("-c:v")) + 1), u8("h264_vaapi"));
        QVERIFY(!hardware.contains(u8("libx264")));
    }
};

TKL_TEST_MAIN(TestEncoderSettings)
#include "test_encoder_settings.moc"
