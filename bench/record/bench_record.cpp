// Records a moving picture for N seconds (default 10) at 1920x1080 (30 and
// 60 fps), 2560x1440 and 3840x2160 (30 fps), two ways on the same Xvfb display:
//   engine - Recorder::start, N s, Recorder::stop (re-wrap and validation),
//            with the encoder settings it chooses for the size and the cores
//   plain  - FFmpeg with the capture command line as it was before the
//            settings were chosen by size (x264 "veryfast"), N + 1 s (the
//            engine's start wait), ended with "q", then re-wrapped likewise
// FFmpeg runs under /usr/bin/time (a stand-in "ffmpeg" in a temporary bin
// folder that the engine finds first) for its CPU time and peak memory.
// At 1920x1080 and 30 fps a third way:
//   sound  - the engine as above with the microphone and the computer's sound
//            mixed in, from a private PulseAudio server with a tone playing
//            into its default output and another fed to its default input
//            (both tones play through all runs)
// Prints CPU seconds per recorded second, peak memory, MB of MP4 per minute,
// frames in the file, frames really captured (left after mpdecimate drops the
// repeats of the constant-rate output) and, for the engine, stop() to
// validated MP4. `bench_record N WxH@FPS` runs that size only.
//
// `bench_record --pattern W H` is the moving picture itself: a full-screen
// window with a band sweeping across it and a frame counter.

#include "platform/process.h"
#include "platform_bundle/platform_bundle.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/recorder.h"
#include "support/commands.h"
#include "support/pulse_server.h"
#include "support/x_display.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPaintEvent>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace
{

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

class Pattern : public QWidget
{
public:
    Pattern(int width, int height)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, width, height);
        setAttribute(Qt::WA_OpaquePaintEvent);
        connect(&_timer, &QTimer::timeout, this, [this] {
            const QRect before = band();
            ++_frame;
            update(before.united(band()));
            update(QRect(0, 0, 400, 120));
        });
        _timer.start(16);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter p(this);
        for (const QRect &r : event->region()) {
            // A fixed backdrop of stripes, the band and the counter over it.
            for (int x = r.left() - r.left() % 40; x <= r.right(); x += 40)
                p.fillRect(QRect(x, r.top(), 40, r.height()) & r,
                           QColor::fromHsv((x / 40 * 23) % 360, 90, 230));
        }
        p.fillRect(band(), QColor::fromHsv(_frame * 5 % 360, 255, 120));
        p.fillRect(QRect(0, 0, 400, 120), Qt::black);
        p.setPen(Qt::white);
        p.setFont(QFont(QString(), 60));
        p.drawText(QRect(0, 0, 400, 120), Qt::AlignCenter, QString::number(_frame));
    }

private:
    QRect band() const
    {
        const int w = width() / 8;
        return QRect((_frame * 24) % (width() + w) - w, 120, w, height() - 120);
    }

    QTimer _timer;
    int _frame = 0;
};

struct Measure {
    double cpu_seconds = 0; // user + system of the capture FFmpeg
    double run_seconds = 0; // how long the capture FFmpeg ran
    double peak_mb = 0;
    double duration = 0; // seconds of video in the file
    int frames = 0;
    int distinct = 0;
    double stop_seconds = -1;
    double mb_per_minute = 0;
};

// Frames left once mpdecimate has dropped those that repeat the one before.
int distinct_frames(const QString &ffmpeg, const QString &path)
{
    const QByteArray out =
        tkl::test::require_success(ffmpeg,
                                   {S("-v"), S("error"), S("-i"), path, S("-an"), S("-vf"), S("mpdecimate"),
                                    S("-fps_mode"), S("vfr"), S("-f"), S("framemd5"), S("-")},
                                   600000);
    int count = 0;
    for (const QByteArray &line : out.split('\n'))
        count += !line.isEmpty() && !line.startsWith('#');
    return count;
}

// The first line /usr/bin/time appended: elapsed, user, system, max RSS (KB).
void read_time(const QString &path, Measure &m)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no timing in %s", qPrintable(path));
    const QList<QByteArray> f = file.readLine().trimmed().split(' ');
    m.run_seconds = f.value(0).toDouble();
    m.cpu_seconds = f.value(1).toDouble() + f.value(2).toDouble();
    m.peak_mb = f.value(3).toDouble() / 1024.0;
}

void probe(const QString &ffmpeg, const QString &path, Measure &m)
{
    const auto info = tkl::test::probe_media(path);
    m.mb_per_minute = info.duration > 0 ? QFileInfo(path).size() / 1e6 / info.duration * 60 : 0;
    m.duration = info.duration;
    m.frames = info.video_frames;
    m.distinct = distinct_frames(ffmpeg, path);
}

void print(const char *size, const char *how, const Measure &m)
{
    std::printf("%-12s %-6s %7.2f %6.1f %6.1f %8.0f %7.1f %7.2f %6d %8d %7.1f", size, how,
                m.cpu_seconds / m.duration, m.cpu_seconds, m.run_seconds, m.peak_mb, m.mb_per_minute,
                m.duration, m.frames, m.distinct, m.distinct / m.duration);
    if (m.stop_seconds >= 0)
        std::printf(" %8.2f", m.stop_seconds);
    std::printf("\n");
    std::fflush(stdout);
}

int run_pattern(int argc, char **argv)
{
    QApplication app(argc, argv);
    Pattern pattern(QString::fromLatin1(argv[2]).toInt(), QString::fromLatin1(argv[3]).toInt());
    pattern.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "--pattern")
        return run_pattern(argc, argv);
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10;
    const QString only = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    const QString real_ffmpeg = QStandardPaths::findExecutable(S("ffmpeg"));
    const QString time_tool = QStandardPaths::findExecutable(S("time"), {S("/usr/bin")});
    if (real_ffmpeg.isEmpty() || time_tool.isEmpty())
        qFatal("needs ffmpeg and /usr/bin/time");

    std::printf("%d s of moving picture; of the capture FFmpeg: CPU-s per recorded s, CPU-s, s run, peak MB; "
                "%d cores\n",
                seconds, QThread::idealThreadCount());
    std::printf("%-12s %-6s %7s %6s %6s %8s %7s %7s %6s %8s %7s %8s\n", "size", "run", "cpu/s", "cpu s",
                "ran s", "peak MB", "MB/min", "video s", "frames", "distinct", "real fps", "stop s");
    // The sound server, its default output playing 440 Hz and its default
    // input hearing 880 Hz.
    tkl::test::PulseServer pulse;
    pulse.play_tone(S("out"), 440);
    pulse.play_tone(S("micsink"), 880);
    struct Case {
        int width, height, fps;
    };
    for (const Case c :
         {Case{1920, 1080, 30}, Case{1920, 1080, 60}, Case{2560, 1440, 30}, Case{3840, 2160, 30}}) {
        const QByteArray label = QStringLiteral("%1x%2@%3").arg(c.width).arg(c.height).arg(c.fps).toLatin1();
        if (!only.isEmpty() && only != QLatin1String(label))
            continue;
        tkl::test::XDisplay display({c.width, c.height, false, false});
        tkl::platform::ChildProcess pattern;
        pattern.start(QCoreApplication::applicationFilePath(),
                      {S("--pattern"), QString::number(c.width), QString::number(c.height)},
                      tkl::platform::ChildOptions{false, {}, false, true, {}});
        QThread::msleep(1500);

        QTemporaryDir work;
        const QString timing = work.filePath(S("time.txt"));
        const QString wrapper = work.filePath(S("bin/ffmpeg"));
        QDir().mkpath(work.filePath(S("bin")));
        {
            QFile script(wrapper);
            script.open(QIODevice::WriteOnly);
            // Only the capture (the one writing a transport stream) is timed.
            script.write("#!/bin/sh\ncase \"$*\" in *mpegts*) exec '" + time_tool.toUtf8() +
                         "' -a -o \"$TKL_BENCH_TIME\" -f '%e %U %S %M' '" + real_ffmpeg.toUtf8() +
                         "' \"$@\";; esac\nexec '" + real_ffmpeg.toUtf8() + "' \"$@\"\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // This system's recorder platform, with FFmpeg from the timing wrapper.
        tkl::RecorderPlatform platform = tkl::make_platform_bundle().recorder;
        platform.tools.base_dir = work.path();
        qputenv("TKL_BENCH_TIME", timing.toUtf8());
        const tkl::RecordTarget target{0, 0, c.width, c.height, std::nullopt};
        const tkl::ffmpeg_commands::PictureInput x11grab =
            tkl::ffmpeg_commands::x11grab_input(qEnvironmentVariable("DISPLAY"));

        // Plain FFmpeg with the command line of before.
        {
            QFile::remove(timing);
            const QString stream = work.filePath(S("plain.ts"));
            const QString mp4 = work.filePath(S("plain.mp4"));
            const QStringList command =
                tkl::ffmpeg_commands::capture_command(wrapper, x11grab, target, c.fps, true, stream);
            tkl::platform::ChildProcess ffmpeg;
            tkl::platform::ChildOptions options;
            options.output_file = work.filePath(S("plain.log"));
            ffmpeg.start(command.first(), command.mid(1), options);
            QThread::msleep(static_cast<unsigned long>(seconds * 1000 + 1000));
            ffmpeg.write_stdin("q\n");
            if (!ffmpeg.wait(120000))
                qFatal("plain ffmpeg did not stop");
            const QStringList rewrap = tkl::ffmpeg_commands::rewrap_command(real_ffmpeg, stream, mp4);
            tkl::test::require_success(rewrap.first(), rewrap.mid(1), 120000);
            Measure m;
            read_time(timing, m);
            probe(real_ffmpeg, mp4, m);
            print(label.constData(), "plain", m);
        }
        // The engine, without sound and, at 1080p30, with both sounds.
        const auto engine = [&](const char *how, bool sound) {
            QFile::remove(timing);
            const QString save = work.filePath(S("save"));
            tkl::Recorder recorder(platform);
            QString output;
            Measure m;
            try {
                output = recorder.start(target, save, c.fps, sound, sound);
                QThread::msleep(static_cast<unsigned long>(seconds * 1000));
                QElapsedTimer stop_clock;
                stop_clock.start();
                recorder.stop();
                m.stop_seconds = stop_clock.elapsed() / 1000.0;
            } catch (const std::exception &e) {
                std::printf("%-12s %-6s failed: %s\n", label.constData(), how, e.what());
                std::fflush(stdout);
                output.clear();
            }
            if (!output.isEmpty()) {
                read_time(timing, m);
                probe(real_ffmpeg, output, m);
                print(label.constData(), how, m);
            }
        };
        engine("engine", false);
        if (c.width == 1920 && c.fps == 30)
            engine("sound", true);
        qunsetenv("TKL_BENCH_TIME");
        pattern.terminate_or_kill(3000, 3000);
    }
    return 0;
}
