// On the headless Wayland desktop of the tests (1920x1080, a 1080p30
// stand-in screen cast):
//   screenshot - the portal's picture, read into memory, against grim's, the
//                same screen, alternately, medians of `runs`;
//   recording  - `seconds` through the program's Wayland recording back end
//                (the portal's session, the paced writer, FFmpeg, the MP4),
//                against gst-launch-1.0 pipewiresrc ! queue ! videoconvert !
//                queue ! x264enc speed-preset=veryfast pass=qual quantizer=23 !
//                matroskamux (the back end's x264 preset and quality) on a
//                session of its own, alternately, `rounds` times:
//                CPU seconds per recorded second (this process and its
//                children) and the stream's pictures kept.
// Run by hand: bench_wayland [runs] [seconds] [rounds].

#include "portal/portal_screenshot.h"
#include "portal/screencast_backend.h"
#include "portal/screencast_session.h"
#include "recorder/recorder.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>

using namespace tkl;
using namespace tkl::portal;

namespace
{

double cpu_seconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double total_cpu()
{
    return cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
}

// Runs the event loop for `ms` without spinning, so the wait costs no CPU.
void sleep_in_event_loop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int frames_of(const QString &path)
{
    const QByteArray out = test::require_success(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
         QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    // A transport stream lists its video stream once more under its program.
    return out.trimmed().split('\n').first().trimmed().toInt();
}

struct Cast {
    std::unique_ptr<ScreenCastSession> session;
    ScreenCastStream stream;
    UniqueFd fd;
};

Cast start_cast(PortalClient &client)
{
    Cast cast{std::make_unique<ScreenCastSession>(client), {}, {}};
    std::optional<ScreenCastStart> started;
    cast.session->start({monitor_source, true, {}}, [&](const ScreenCastStart &s) { started = s; });
    if (!test::wait_for([&] { return started.has_value(); }, 30000) || !started->response.done())
        throw std::runtime_error("no screen cast");
    cast.stream = started->streams.first();
    bool opened = false;
    cast.session->open_pipewire_remote([&](const Response &, UniqueFd fd) {
        cast.fd = std::move(fd);
        opened = true;
    });
    if (!test::wait_for([&] { return opened; }, 15000) || !cast.fd.valid())
        throw std::runtime_error("no PipeWire remote");
    return cast;
}

void bench_screenshots(test::WaylandDesktop &desktop, PortalClient &client, int runs)
{
    std::vector<double> portal_ms;
    std::vector<double> grim_ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        std::optional<ScreenshotResult> result;
        take_screenshot(client, &client, [&](const ScreenshotResult &r) { result = r; });
        test::wait_for([&] { return result.has_value(); }, 30000);
        if (!result || !result->response.done() || result->image.isNull())
            throw std::runtime_error("portal screenshot failed");
        portal_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        desktop.grim_picture();
        grim_ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("screenshot 1920x1080, %d runs, each read into memory: portal %.0f ms, grim %.0f ms, "
                "ratio %.2f\n",
                runs, median(portal_ms), median(grim_ms), median(portal_ms) / median(grim_ms));
}

struct RecordingCost {
    double cpu_per_second = 0; // CPU seconds per recorded second
    double kept_percent = 0;   // of the stream's pictures
};

RecordingCost bench_gstreamer(PortalClient &client, const QString &dir, int seconds)
{
    Cast cast = start_cast(client);
    // gst-launch inherits the descriptor (ours is closed on exec).
    const int inherited = ::fcntl(cast.fd.get(), F_DUPFD, 10);
    const QString path = QDir(dir).filePath(QStringLiteral("gst.mkv"));
    const double cpu_before = total_cpu();
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Queues between the live source and the encoder, as a live pipeline
    // needs: without them x264's look-ahead holds up the stream and more
    // than half of its pictures are lost.
    const QStringList pipeline =
        QStringLiteral(
            "pipewiresrc fd=%1 path=%2 keepalive-time=100 do-timestamp=true ! queue ! videoconvert ! "
            "queue ! x264enc speed-preset=veryfast pass=qual quantizer=23 ! matroskamux ! filesink "
            "location=%3")
            .arg(inherited)
            .arg(cast.stream.node_id)
            .arg(path)
            .split(QLatin1Char(' '));
    // do-timestamp: the stand-in's pictures carry no times the muxer can use.
    gst.start(QStringLiteral("gst-launch-1.0"),
              QStringList{QStringLiteral("-q"), QStringLiteral("-e")} + pipeline);
    gst.waitForStarted();
    ::close(inherited);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000 && gst.state() != QProcess::NotRunning)
        gst.waitForFinished(int(seconds * 1000 - clock.elapsed()));
    ::kill(pid_t(gst.processId()), SIGINT);
    if (!gst.waitForFinished(30000)) {
        gst.kill();
        gst.waitForFinished();
    }
    const double cpu = total_cpu() - cpu_before;
    const int kept = frames_of(path);
    QFile::remove(path);
    std::printf(
        "  pipewiresrc pipeline: %.3f CPU s per recorded s, %d pictures in the file (%.1f %% of %d)\n",
        cpu / seconds, kept, 100.0 * kept / (seconds * 30), seconds * 30);
    return {cpu / seconds, 100.0 * kept / (seconds * 30)};
}

// Pictures of the movie at `path` that differ from the one before
// (mpdecimate's default thresholds): the stand-in's ball moves in each of its
// pictures, so each kept one counts once.
int distinct_frames(const QString &path)
{
    const test::CommandResult run =
        test::run_command(QStringLiteral("ffmpeg"),
                          {QStringLiteral("-hide_banner"), QStringLiteral("-i"), path, QStringLiteral("-vf"),
                           QStringLiteral("mpdecimate"), QStringLiteral("-fps_mode"), QStringLiteral("vfr"),
                           QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
                          120000);
    const QList<QByteArray> reports = run.err.split('\r');
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
        const qsizetype at = it->lastIndexOf("frame=");
        if (at >= 0)
            return it->mid(at + 6).trimmed().split(' ').first().toInt();
    }
    return 0;
}

// The recording back end of a Wayland session as the program runs it: the
// engine, the portal's session, the paced writer, FFmpeg's stretch and the
// re-wrap into the MP4.
RecordingCost bench_backend(const QString &dir, int seconds)
{
    RecorderPlatform platform;
    platform.make_backend = portal::screencast_recorder({});
    Recorder recorder(platform);
    const double cpu_before = total_cpu();
    recorder.start({0, 0, 1920, 1080, {}}, dir, 30);
    sleep_in_event_loop(seconds * 1000);
    const QString path = recorder.stop();
    const double cpu = total_cpu() - cpu_before;
    const int frames = frames_of(path);
    const int distinct = distinct_frames(path);
    QFile::remove(path);
    std::printf("  our back end: %.3f CPU s per recorded s, %d pictures in the file, %d of them new "
                "(%.1f %% of the stream's %d)\n",
                cpu / seconds, frames, distinct, 100.0 * distinct / (seconds * 30), seconds * 30);
    return {cpu / seconds, 100.0 * distinct / (seconds * 30)};
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    test::TemporaryHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const int seconds = argc > 2 ? std::max(2, atoi(argv[2])) : 10;
    const int rounds = argc > 3 ? std::max(1, atoi(argv[3])) : 3;
    test::WaylandDesktopOptions options;
    options.size = QSize(1920, 1080);
    options.monitor_stream = QStringLiteral("1920x1080x30");
    if (const QString missing = test::WaylandDesktop::missing_programs(options); !missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 2;
    }
    try {
        test::WaylandDesktop desktop(options);
        PortalClient client(QDBusConnection::connectToBus(desktop.bus_address(), QStringLiteral("bench")));
        bench_screenshots(desktop, client, runs);
        // The back end finds the portal on the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address().toUtf8());
        std::printf("recording 1080p30, %d s each, %d rounds:\n", seconds, rounds);
        std::vector<double> peer_cpu, our_cpu, our_kept;
        for (int round = 0; round < rounds; ++round) {
            peer_cpu.push_back(bench_gstreamer(client, desktop.folder(), seconds).cpu_per_second);
            const RecordingCost ours = bench_backend(desktop.folder(), seconds);
            our_cpu.push_back(ours.cpu_per_second);
            our_kept.push_back(ours.kept_percent);
        }
        std::printf("recording medians: ours %.3f CPU s per s, the pipewiresrc pipeline %.3f, ratio %.2f; "
                    "our pictures kept %.1f %%\n",
                    median(our_cpu), median(peer_cpu), median(our_cpu) / median(peer_cpu), median(our_kept));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_wayland: %s\n", e.what());
        return 1;
    }
    return 0;
}
