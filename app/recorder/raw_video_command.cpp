/*
 * Puts together the argument list with which FFmpeg reads raw frames from its standard input and
 * encodes them into a transport stream. The order matters, because FFmpeg applies options to the
 * next input or output named: the sound inputs come first, then the picture's options and its
 * pipe, then filter, encoder and output options, with the output path last. Cropping and a filter
 * brought by the encoder are merged into one chain on the way.
 */
#include "recorder/raw_video_command.h"

namespace tkl::ffmpeg_commands
{
namespace
{

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

} // namespace

QString ffmpeg_pixel_format(PixelFormat format)
{
    // The formats with an x carry a fourth byte that is not alpha, which FFmpeg writes as 0 in the
    // name. A value outside the enumeration falls through to bgr0.
    switch (format) {
    case PixelFormat::bgrx:
        return S("bgr0");
    case PixelFormat::bgra:
        return S("bgra");
    case PixelFormat::rgbx:
        return S("rgb0");
    case PixelFormat::rgba:
        return S("rgba");
    }
    return S("bgr0");
}

QStringList raw_video_capture_command(const QString &ffmpeg, const RawVideoInput &input,
                                      const QString &stream_path, const std::optional<QRect> &crop,
                                      const EncoderSettings &encoder, const CaptureSound &sound)
{
    const QString rate = QString::number(input.fps);
    QStringList command{ffmpeg, S("-hide_banner"), S("-loglevel"), S("warning")};
    // FFmpeg numbers inputs in the order given, so moving the sound behind the picture would
    // renumber them for the options that follow.
    command << sound_input_args(sound) << picture_queue_args(sound, input.size);
    command << QStringList{S("-f"),
                           S("rawvideo"),
                           S("-pixel_format"),
                           ffmpeg_pixel_format(input.format),
                           S("-video_size"),
                           QStringLiteral("%1x%2").arg(input.size.width()).arg(input.size.height()),
                           S("-framerate"),
                           rate,
                           S("-i"),
                           S("pipe:0")};
    const QRect area =
        (crop ? *crop : QRect(QPoint(0, 0), input.size)).intersected(QRect(QPoint(0, 0), input.size));
    // The area is first clipped to the frame, then rounded down to even sizes. A crop of 641x481
    // at 100,50 in a 1920x1080 frame gives "crop=640:480:100:50".
    const QSize even(area.width() - area.width() % 2, area.height() - area.height() % 2);
    QString filter;
    // Comparing sizes is enough: the area lies within the frame, so one of equal size must start
    // at 0,0.
    if (even != input.size)
        filter = QStringLiteral("crop=%1:%2:%3:%4")
                     .arg(even.width())
                     .arg(even.height())
                     .arg(area.x())
                     .arg(area.y());
    // An encoder that brings a filter of its own (a hardware upload) gets it
    // after the crop, in the same chain.
    QStringList encoding = encoder_arguments(encoder);
    const auto own_filter = encoding.indexOf(S("-vf"));
    // FFmpeg would use only the last of two -vf options for the same output and lose the crop, so
    // the encoder's filter joins this chain and its two entries are removed.
    if (own_filter >= 0 && own_filter + 1 < encoding.size()) {
        filter += (filter.isEmpty() ? QString() : S(",")) + encoding.at(own_filter + 1);
        encoding.remove(own_filter, 2);
    }
    if (!filter.isEmpty())
        command << S("-vf") << filter;
    // With sound the picture keeps its reading times (see capture_command).
    const QString frame_timing = sound.inputs.isEmpty() ? S("cfr") : S("vfr");
    // -y replaces an existing file without asking; standard input carries the frames, so no
    // question could be answered there.
    command << sound_output_args(sound) << encoding << S("-fps_mode") << frame_timing << S("-r") << rate
            << S("-f") << S("mpegts") << S("-y") << stream_path;
    return command;
}

} // namespace tkl::ffmpeg_commands
