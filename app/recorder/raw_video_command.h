#pragma once

// The FFmpeg command line that encodes pictures handed over on its standard
// input (a screen cast's stream, read by this program), as data.

#include "platform/video_frame.h"
#include "recorder/encoder_settings.h"

#include <QRect>
#include <QSize>
#include <QStringList>

#include <optional>

namespace tkl::ffmpeg_commands
{

// What is written to FFmpeg's standard input: frames of `size` pixels in
// `format`, each `size.width() * 4` bytes a row, one after the other, with
// no gap. FFmpeg stamps each picture with the moment it reads it, so the
// writer hands over each picture as it comes; a picture that does not
// change is repeated in the output only once the next one arrives.
struct RawVideoInput {
    QSize size;
    PixelFormat format = PixelFormat::bgrx;
    int fps = 30; // the output's constant rate
};

// FFmpeg's name of `format` ("bgr0", "bgra", "rgb0", "rgba").
QString ffmpeg_pixel_format(PixelFormat format);

// Encodes raw video from standard input with `encoder` into the transport
// stream `stream_path`, at the input's constant rate, without sound. `crop`
// (in the input's pixels, within it) keeps only that rectangle; with or
// without it, an odd width or height loses its last column or row (H.264
// 4:2:0 wants even sizes).
QStringList raw_video_capture_command(const QString &ffmpeg, const RawVideoInput &input,
                                      const QString &stream_path,
                                      const std::optional<QRect> &crop = std::nullopt,
                                      const EncoderSettings &encoder = {});

} // namespace tkl::ffmpeg_commands
