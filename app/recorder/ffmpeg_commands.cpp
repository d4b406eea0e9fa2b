#include "recorder/ffmpeg_commands.h"

namespace tkl::ffmpeg_commands
{
namespace
{

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// The MP4 options that follow the input of both re-wraps.
QStringList rewrap_tail(const QString &output_path)
{
    return {S("-map"), S("0:v:0"),     S("-c:v"),       S("copy"), S("-tag:v"),
            S("avc1"), S("-movflags"), S("+faststart"), S("-y"),   output_path};
}

} // namespace

QStringList capture_command(const QString &ffmpeg, const RecorderPlatform &platform,
                            const RecordTarget &target, int fps, bool mouse_visible,
                            const QString &stream_path, std::optional<qint64> x11_window,
                            const platform::ScreenScales &scales, const EncoderSettings &encoder)
{
    const QString rate = QString::number(fps);
    const QString mouse = mouse_visible ? S("1") : S("0");
    const QRect area = scales.to_device(QRect(target.left, target.top, target.width, target.height));
    const QString size =
        QStringLiteral("%1x%2").arg(area.width() - area.width() % 2).arg(area.height() - area.height() % 2);
    QStringList command{ffmpeg, S("-hide_banner"), S("-loglevel"), S("warning")};
    if (platform.capture == ScreenCaptureBackend::ffmpeg_gdigrab) {
        command << S("-f") << S("gdigrab") << S("-framerate") << rate;
        if (target.window_title)
            command << S("-draw_mouse") << mouse << S("-i") << S("title=") + *target.window_title;
        else
            command << S("-offset_x") << QString::number(area.left()) << S("-offset_y")
                    << QString::number(area.top()) << S("-video_size") << size << S("-draw_mouse") << mouse
                    << S("-i") << S("desktop");
    } else if (platform.capture == ScreenCaptureBackend::ffmpeg_x11grab) {
        const QString display =
            qEnvironmentVariableIsSet("DISPLAY") ? qEnvironmentVariable("DISPLAY") : S(":0.0");
        command << S("-f") << S("x11grab") << S("-framerate") << rate << S("-draw_mouse") << mouse;
        if (x11_window)
            command << S("-window_id") << QString::number(*x11_window) << S("-video_size") << size << S("-i")
                    << display;
        else
            command << S("-video_size") << size << S("-i")
                    << QStringLiteral("%1+%2,%3").arg(display).arg(area.left()).arg(area.top());
    } else {
        throw RecorderError(QStringLiteral("지원하지 않는 운영체제입니다: ") + platform.system_name);
    }
    command << S("-an") << encoder_arguments(encoder) << S("-fps_mode")
            << S("cfr")
            // Without an output rate FFmpeg guesses one from x11grab's first
            // timestamps (29.6 or 32 for 30 here) and the video plays too
            // fast or too slow.
            << S("-r") << rate << S("-f") << S("mpegts") << S("-y") << stream_path;
    return command;
}

QStringList with_progress(const QStringList &command, const QString &progress_path)
{
    QStringList result = command;
    result.insert(1, S("-progress"));
    result.insert(2, progress_path);
    result.insert(3, S("-stats_period"));
    result.insert(4, S("0.1"));
    // Each packet reaches the stream file at once: what was captured
    // survives FFmpeg's sudden end.
    result.insert(result.size() - 1, S("-flush_packets"));
    result.insert(result.size() - 1, S("1"));
    return result;
}

bool progress_shows_frames(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("frame=") && line.mid(6).trimmed().toLongLong() > 0)
            return true;
    }
    return false;
}

QStringList rewrap_command(const QString &ffmpeg, const QString &stream_path, const QString &output_path)
{
    return QStringList{ffmpeg, S("-hide_banner"), S("-loglevel"), S("error"), S("-i"), stream_path} +
           rewrap_tail(output_path);
}

QStringList join_rewrap_command(const QString &ffmpeg, const QString &list_path, const QString &output_path)
{
    return QStringList{ffmpeg,      S("-hide_banner"), S("-loglevel"), S("error"), S("-f"),
                       S("concat"), S("-safe"),        S("0"),         S("-i"),    list_path} +
           rewrap_tail(output_path);
}

QStringList probe_command(const QString &ffprobe, const QString &path)
{
    return {ffprobe,
            S("-v"),
            S("error"),
            S("-select_streams"),
            S("v:0"),
            S("-show_entries"),
            S("stream=codec_name,pix_fmt,width,height"),
            S("-show_entries"),
            S("format=duration"),
            S("-of"),
            S("json"),
            path};
}

QStringList duration_probe_command(const QString &ffprobe, const QString &path)
{
    return {ffprobe,  S("-v"),      S("error"), S("-show_entries"), S("format=duration"),
            S("-of"), S("csv=p=0"), path};
}

} // namespace tkl::ffmpeg_commands
