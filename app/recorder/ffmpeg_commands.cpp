#include "recorder/ffmpeg_commands.h"

#include "recorder/segment_join.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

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

QString seconds(double value)
{
    return QString::number(value, 'f', 6);
}

// The AAC track of every recording with sound.
QStringList aac_options()
{
    return {S("-c:a"), S("aac"), S("-b:a"), S("160k"), S("-ar"), S("48000"), S("-ac"), S("2")};
}

// The sound of a stretch while it is recorded. The join encodes it into AAC
// anyway, so the capture keeps it in a form about ten times cheaper to encode
// (a fiftieth of a core saved here): AC-3 at its highest rate, 640 kb/s.
// (PCM as SMPTE 302M was tried: FFmpeg
// does not know it in a transport stream without probing 2,500 packets,
// which cost every later reading of the stream a third of a second.)
QStringList stretch_sound_options()
{
    return {S("-c:a"), S("ac3"), S("-b:a"), S("640k"), S("-ar"), S("48000"), S("-ac"), S("2")};
}

} // namespace

// The sound inputs, then the clock offset of the picture input that follows
// them. Empty without sound: FFmpeg then counts the picture from 0 as usual.
//
// The sound server hands over a fragment once it is full; each sound input
// asks for fragments of 100 ms (FFmpeg's 48 kHz stereo of 16 bits), and its
// first one is taken when it arrives, a fragment after its first sample: its
// offset is a fragment earlier than the picture's. (The server's default
// fragment holds back up to seconds of sound; one of 20 ms kept the reader
// awake five times as often, for about a fiftieth of a core.)
QStringList sound_input_args(const CaptureSound &sound)
{
    if (sound.inputs.isEmpty())
        return {};
    constexpr int fragment_bytes = 19200;
    constexpr double fragment_seconds = fragment_bytes / (48000.0 * 2 * 2);
    const QString sound_offset = QLatin1Char('-') + seconds(sound.clock_origin + fragment_seconds);
    const QString picture_offset = QLatin1Char('-') + seconds(sound.clock_origin);
    QStringList args{S("-copyts")};
    for (const platform::SoundInput &input : sound.inputs)
        args << S("-thread_queue_size") << S("1024") << S("-fragment_size") << QString::number(fragment_bytes)
             << S("-use_wallclock_as_timestamps") << S("1") << S("-itsoffset") << sound_offset << S("-f")
             << input.format << S("-i") << input.device;
    return args << S("-use_wallclock_as_timestamps") << S("1") << S("-itsoffset") << picture_offset;
}

// With sound, FFmpeg's main loop can stall at the start while the sound
// server gets going; the screen grabber keeps to its own schedule only if its
// queue holds the pictures of that stall (up to 4 s, within 256 MB).
QStringList picture_queue_args(const CaptureSound &sound, const QSize &size)
{
    if (sound.inputs.isEmpty())
        return {};
    const qint64 frame_bytes = std::max<qint64>(1, qint64(size.width()) * size.height() * 4);
    const qint64 frames = std::clamp<qint64>((256LL << 20) / frame_bytes, 8, 128);
    return {S("-thread_queue_size"), QString::number(frames)};
}

// What the output takes from the inputs: the picture only (-an), or the
// picture, which is the last input, and the sound inputs mixed.
//
// FFmpeg opens the inputs one after the other, and opening one of the sound
// server can take a second or more; each sound input records from its own
// opening on. The mix takes the samples of its inputs side by side without
// looking at their timestamps, so each input is first laid on the common
// clock: silence from the clock's 0 up to its first timestamp, then its
// samples one after the other. Only the first timestamp is trusted (it is
// taken as the input opens): the later ones are the moments FFmpeg read the
// samples, and the sound the server held back while the other inputs opened
// comes in one burst.
QStringList sound_output_args(const CaptureSound &sound)
{
    const auto count = sound.inputs.size();
    if (count == 0)
        return {S("-an")};
    QStringList chains;
    QString mix;
    for (qsizetype i = 0; i < count; ++i) {
        const QString label = count == 1 ? S("[a]") : QStringLiteral("[s%1]").arg(i);
        chains << QStringLiteral("[%1:a:0]aresample=async=1:min_hard_comp=100000:first_pts=0").arg(i) + label;
        mix += label;
    }
    if (count > 1)
        chains << mix + QStringLiteral("amix=inputs=%1:duration=longest:dropout_transition=0[a]").arg(count);
    return QStringList{S("-filter_complex"),
                       chains.join(QLatin1Char(';')),
                       S("-map"),
                       QStringLiteral("%1:v:0").arg(count),
                       S("-map"),
                       S("[a]")}
           << stretch_sound_options();
}

PictureInput x11grab_input(const QString &display)
{
    return [display](const PictureRequest &request) {
        QStringList args = picture_queue_args(request.sound, request.area.size());
        args << S("-f") << S("x11grab") << S("-framerate") << request.rate << S("-draw_mouse")
             << (request.mouse_visible ? S("1") : S("0"));
        if (request.x11_window)
            return args << S("-window_id") << QString::number(*request.x11_window) << S("-video_size")
                        << request.size << S("-i") << display;
        return args
               << S("-video_size") << request.size << S("-i")
               << QStringLiteral("%1+%2,%3").arg(display).arg(request.area.left()).arg(request.area.top());
    };
}

PictureInput gdigrab_input()
{
    return [](const PictureRequest &request) {
        QStringList args{S("-f"), S("gdigrab"), S("-framerate"), request.rate};
        const QString mouse = request.mouse_visible ? S("1") : S("0");
        if (request.target.window_title)
            return args << S("-draw_mouse") << mouse << S("-i") << S("title=") + *request.target.window_title;
        return args << S("-offset_x") << QString::number(request.area.left()) << S("-offset_y")
                    << QString::number(request.area.top()) << S("-video_size") << request.size
                    << S("-draw_mouse") << mouse << S("-i") << S("desktop");
    };
}

QStringList capture_command(const QString &ffmpeg, const PictureInput &picture, const RecordTarget &target,
                            int fps, bool mouse_visible, const QString &stream_path,
                            std::optional<qint64> x11_window, const platform::ScreenScales &scales,
                            const EncoderSettings &encoder, const CaptureSound &sound)
{
    const QString rate = QString::number(fps);
    const QRect area = scales.to_device(QRect(target.left, target.top, target.width, target.height));
    const QString size =
        QStringLiteral("%1x%2").arg(area.width() - area.width() % 2).arg(area.height() - area.height() % 2);
    QStringList command{ffmpeg, S("-hide_banner"), S("-loglevel"), S("warning")};
    command << sound_input_args(sound)
            << picture({target, area, size, rate, mouse_visible, x11_window, sound});
    // With sound the picture keeps the times it was grabbed at: a constant
    // rate would fill the seconds the sound inputs took to open with copies
    // of the first picture, from the clock's 0 on. The join then begins the
    // stretch at its first picture.
    const QString frame_timing = sound.inputs.isEmpty() ? S("cfr") : S("vfr");
    command << sound_output_args(sound) << encoder_arguments(encoder) << S("-fps_mode")
            << frame_timing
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

std::optional<qint64> final_frame_count(const QByteArray &tail)
{
    const QList<QByteArray> lines = tail.trimmed().split('\n');
    if (lines.isEmpty() || lines.last().trimmed() != "progress=end")
        return std::nullopt;
    // The report's lines, last to first, up to the report before it.
    for (auto line = lines.crbegin() + 1; line != lines.crend() && !line->startsWith("progress="); ++line) {
        if (line->startsWith("frame=")) {
            bool ok = false;
            const qint64 frames = line->mid(6).trimmed().toLongLong(&ok);
            return ok && frames >= 0 ? std::optional<qint64>(frames) : std::nullopt;
        }
    }
    return std::nullopt;
}

QStringList rewrap_command(const QString &ffmpeg, const QString &stream_path, const QString &output_path)
{
    return QStringList{ffmpeg, S("-hide_banner"), S("-loglevel"), S("error"), S("-i"), stream_path} +
           rewrap_tail(output_path);
}

QStringList piped_rewrap_command(const QString &ffmpeg, const QString &output_path)
{
    return QStringList{ffmpeg,  S("-hide_banner"), S("-loglevel"), S("error"),
                       S("-f"), S("mpegts"),       S("-i"),        S("pipe:0")} +
           rewrap_tail(output_path);
}

QStringList join_rewrap_command(const QString &ffmpeg, const QString &list_path, const QString &output_path)
{
    return QStringList{ffmpeg,      S("-hide_banner"), S("-loglevel"), S("error"), S("-f"),
                       S("concat"), S("-safe"),        S("0"),         S("-i"),    list_path} +
           rewrap_tail(output_path);
}

QStringList ffprobe_command(const QString &ffprobe, const QString &path, const QStringList &asked,
                            const QString &format)
{
    return QStringList{ffprobe, S("-v"), S("error")} + asked + QStringList{S("-of"), format, path};
}

QStringList stretch_probe_command(const QString &ffprobe, const QString &path)
{
    return ffprobe_command(ffprobe, path,
                           {S("-show_entries"), S("format=start_time:stream=codec_type,start_time,duration")},
                           S("json"));
}

std::optional<StretchTiming> parse_stretch_probe(const QString &path, const QByteArray &json)
{
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    const auto number = [](const QJsonValue &value) -> std::optional<double> {
        bool ok = false;
        const double result = value.toString().toDouble(&ok);
        return ok ? std::optional<double>(result) : std::nullopt;
    };
    StretchTiming timing;
    timing.path = path;
    bool has_video = false;
    for (const QJsonValue &value : root.value(S("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const auto start = number(stream.value(S("start_time")));
        const auto duration = number(stream.value(S("duration")));
        const QString kind = stream.value(S("codec_type")).toString();
        if (kind == QLatin1String("video") && !has_video && start && duration) {
            has_video = true;
            timing.video_start = *start;
            timing.video_end = *start + *duration;
        } else if (kind == QLatin1String("audio") && !timing.has_audio && start) {
            timing.has_audio = true;
            timing.audio_start = *start;
        }
    }
    if (!has_video)
        return std::nullopt;
    const auto format_start = number(root.value(S("format")).toObject().value(S("start_time")));
    timing.start = format_start.value_or(timing.has_audio ? std::min(timing.video_start, timing.audio_start)
                                                          : timing.video_start);
    return timing;
}

QStringList stream_cut_command(const QString &ffmpeg, const QString &stream_path, double seconds_kept,
                               const QString &output_path)
{
    return {ffmpeg,  S("-hide_banner"), S("-loglevel"), S("error"),
            S("-i"), stream_path,       S("-map"),      S("0"),
            S("-c"), S("copy"),         S("-t"),        seconds(seconds_kept),
            S("-f"), S("mpegts"),       S("-y"),        output_path};
}

QStringList picture_cut_command(const QString &ffmpeg, const QString &stream_path, double from_seconds,
                                const QString &output_path)
{
    return {ffmpeg,  S("-hide_banner"), S("-loglevel"), S("error"), S("-ss"), seconds(from_seconds),
            S("-i"), stream_path,       S("-map"),      S("0:v:0"), S("-c"),  S("copy"),
            S("-f"), S("mpegts"),       S("-y"),        output_path};
}

QByteArray video_concat_list(const QList<StretchTiming> &stretches)
{
    QStringList paths;
    QList<double> durations;
    for (const StretchTiming &stretch : stretches) {
        paths << (stretch.picture_cut_path.isEmpty() ? stretch.path : stretch.picture_cut_path);
        durations << stretch.video_end - stretch.joined_from();
    }
    return segment_join::concat_list_text(paths, durations);
}

QStringList join_with_sound_command(const QString &ffmpeg, const QString &list_path,
                                    const QList<StretchTiming> &stretches, const QString &output_path)
{
    QStringList command{ffmpeg,      S("-hide_banner"), S("-loglevel"), S("error"), S("-f"),
                        S("concat"), S("-safe"),        S("0"),         S("-i"),    list_path};
    QStringList chains;
    QString joined;
    qsizetype input = 1;
    for (qsizetype i = 0; i < stretches.size(); ++i) {
        const StretchTiming &stretch = stretches.at(i);
        const double length = stretch.video_end - stretch.joined_from();
        const QString label = stretches.size() == 1 ? S("[a]") : QStringLiteral("[s%1]").arg(i);
        // The concat demuxer places each file from its earliest stream's
        // start (a cut from its first picture) to the end of its picture;
        // the sound is delayed to where it began, or cut where it began
        // before, then padded or cut to the same end.
        QString chain;
        if (stretch.has_audio) {
            command << S("-i") << segment_join::concat_list_argument(stretch.path);
            const double lead = stretch.audio_start - stretch.joined_from();
            chain = QStringLiteral("[%1:a:0]asetpts=PTS-STARTPTS").arg(input++);
            if (lead < 0)
                chain += QStringLiteral(",atrim=start=%1,asetpts=PTS-STARTPTS").arg(seconds(-lead));
            else if (lead > 0)
                chain += QStringLiteral(",adelay=delays=%1:all=1").arg(seconds(lead * 1000));
            chain += QStringLiteral(",apad=whole_dur=%1").arg(seconds(length));
        } else {
            chain = S("anullsrc=r=48000:cl=stereo");
        }
        chain += QStringLiteral(",atrim=end=%1,aformat=sample_rates=48000:channel_layouts=stereo")
                     .arg(seconds(length));
        chains << chain + label;
        joined += label;
    }
    QString graph = chains.join(QLatin1Char(';'));
    if (stretches.size() > 1)
        graph += QLatin1Char(';') + joined + QStringLiteral("concat=n=%1:v=0:a=1[a]").arg(stretches.size());
    return command << S("-filter_complex") << graph << S("-map") << S("0:v:0") << S("-map") << S("[a]")
                   << S("-c:v") << S("copy") << S("-tag:v") << S("avc1") << aac_options() << S("-movflags")
                   << S("+faststart") << S("-y") << output_path;
}

QStringList probe_command(const QString &ffprobe, const QString &path)
{
    return ffprobe_command(ffprobe, path,
                           {S("-select_streams"), S("v:0"), S("-show_entries"),
                            S("stream=codec_name,pix_fmt,width,height"), S("-show_entries"),
                            S("format=duration")},
                           S("json"));
}

QStringList duration_probe_command(const QString &ffprobe, const QString &path)
{
    return ffprobe_command(ffprobe, path, {S("-show_entries"), S("format=duration")}, S("csv=p=0"));
}

} // namespace tkl::ffmpeg_commands
