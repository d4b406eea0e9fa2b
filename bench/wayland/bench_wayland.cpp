// On the headless Wayland desktop of the tests (1920x1080, a 1080p30
// stand-in screen cast):
//   screenshot - the portal's picture, read into memory, against grim's, the
//                same screen, alternately, medians of `runs`;
//   recording  - `seconds` of the stream through PipeWireFrameSource and the
//                raw-video FFmpeg command (libx264 ultrafast), against
//                gst-launch-1.0 pipewiresrc ! videoconvert ! x264enc
//                speed-preset=ultrafast ! matroskamux on a session of its own: CPU seconds
//                per recorded second (this process and its children) and the
//                pictures kept.
// Run by hand: bench_wayland [runs] [seconds].

#include "portal/pipewire_frame_source.h"
#include "portal/portal_screenshot.h"
#include "portal/screencast_backend.h"
#include "portal/screencast_session.h"
#include "recorder/raw_video_command.h"
#include "recorder/recorder.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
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

void bench_ours(PortalClient &client, const QString &dir, int seconds)
{
    Cast cast = start_cast(client);
    std::mutex mutex;
    QByteArray latest;
    int arrived = 0;
    PipeWireFrameSource source([&](const VideoFrame &frame) {
        QByteArray packed(qsizetype(frame.size.width()) * 4 * frame.size.height(), Qt::Uninitialized);
        const qsizetype row = frame.size.width() * 4;
        for (int y = 0; y < frame.size.height(); ++y)
            std::memcpy(packed.data() + y * row, frame.pixels + y * frame.stride, size_t(row));
        std::lock_guard lock(mutex);
        latest = std::move(packed);
        ++arrived;
    });
    const double cpu_before = total_cpu();
    source.start(cast.fd.release(), cast.stream.node_id);
    test::wait_for([&] { return source.format().has_value(); }, 15000);
    const auto format = *source.format();
    const QString path = QDir(dir).filePath(QStringLiteral("ours.ts"));
    QStringList command = ffmpeg_commands::raw_video_capture_command(
        QStringLiteral("ffmpeg"), {format.size, format.pixels, 30}, path, std::nullopt,
        EncoderSettings{
            QStringLiteral("libx264"), QStringLiteral("ultrafast"), {}, 0, QStringLiteral("4.1")});
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
    ffmpeg.start(command.takeFirst(), command);
    ffmpeg.waitForStarted();
    // The writer's pace: the newest picture each 1/30 s.
    QElapsedTimer clock;
    clock.start();
    int arrived_at_start = 0;
    {
        std::lock_guard lock(mutex);
        arrived_at_start = arrived;
    }
    for (int tick = 0; tick < seconds * 30; ++tick) {
        while (clock.nsecsElapsed() < qint64(tick) * 1000000000 / 30) {
            ffmpeg.waitForBytesWritten(5);
            QCoreApplication::processEvents();
        }
        QByteArray picture;
        {
            std::lock_guard lock(mutex);
            picture = latest;
        }
        ffmpeg.write(picture);
    }
    int new_pictures = 0;
    {
        std::lock_guard lock(mutex);
        new_pictures = arrived - arrived_at_start;
    }
    source.stop();
    ffmpeg.closeWriteChannel();
    ffmpeg.waitForFinished(60000);
    const double cpu = total_cpu() - cpu_before;
    const int kept = frames_of(path);
    std::printf("recording 1080p30, %d s, frame source + FFmpeg: %.3f CPU s per recorded s, %d new pictures "
                "from the stream (%.1f %% of %d), %d in the file, written in %.1f s\n",
                seconds, cpu / seconds, new_pictures, 100.0 * new_pictures / (seconds * 30), seconds * 30,
                kept, double(clock.elapsed()) / 1000);
}

void bench_gstreamer(PortalClient &client, const QString &dir, int seconds)
{
    Cast cast = start_cast(client);
    // gst-launch inherits the descriptor (ours is closed on exec).
    const int inherited = ::fcntl(cast.fd.get(), F_DUPFD, 10);
    const QString path = QDir(dir).filePath(QStringLiteral("gst.mkv"));
    const double cpu_before = total_cpu();
    QProcess gst;
    gst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gst.start(QStringLiteral("gst-launch-1.0"),
              {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("pipewiresrc"),
               QStringLiteral("fd=%1").arg(inherited), QStringLiteral("path=%1").arg(cast.stream.node_id),
               QStringLiteral("keepalive-time=100"), QStringLiteral("!"), QStringLiteral("videoconvert"),
               QStringLiteral("!"), QStringLiteral("x264enc"), QStringLiteral("speed-preset=ultrafast"),
               QStringLiteral("!"), QStringLiteral("matroskamux"), QStringLiteral("!"),
               QStringLiteral("filesink"), QStringLiteral("location=") + path});
    gst.waitForStarted();
    ::close(inherited);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000)
        gst.waitForFinished(100);
    ::kill(pid_t(gst.processId()), SIGINT);
    if (!gst.waitForFinished(30000)) {
        gst.kill();
        gst.waitForFinished();
    }
    const double cpu = total_cpu() - cpu_before;
    const int kept = frames_of(path);
    std::printf("recording 1080p30, %d s, pipewiresrc ! videoconvert ! x264enc: %.3f CPU s per recorded s, "
                "%d in the file (%.1f %% of %d)\n",
                seconds, cpu / seconds, kept, 100.0 * kept / (seconds * 30), seconds * 30);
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
void bench_backend(const QString &dir, int seconds)
{
    RecorderPlatform platform;
    platform.make_backend = portal::screencast_recorder({});
    Recorder recorder(platform);
    const double cpu_before = total_cpu();
    recorder.start({0, 0, 1920, 1080, {}}, dir, 30);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const QString path = recorder.stop();
    const double cpu = total_cpu() - cpu_before;
    const int frames = frames_of(path);
    const int distinct = distinct_frames(path);
    std::printf(
        "recording 1080p30, %d s, the Wayland back end (engine, paced writer, FFmpeg, MP4): %.3f CPU s "
        "per recorded s, %d pictures in the file, %d of them new (%.1f %% of the stream's %d)\n",
        seconds, cpu / seconds, frames, distinct, 100.0 * distinct / (seconds * 30), seconds * 30);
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
        bench_ours(client, desktop.folder(), seconds);
        bench_gstreamer(client, desktop.folder(), seconds);
        // The back end finds the portal on the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address().toUtf8());
        bench_backend(desktop.folder(), seconds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_wayland: %s\n", e.what());
        return 1;
    }
    return 0;
}
