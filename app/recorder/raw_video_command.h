#pragma once

// The FFmpeg command line that encodes pictures handed over on its standard
// input (a screen cast's stream, read by this program), as data.

#include "platform/video_frame.h"
#include "recorder/encoder_settings.h"
#include "recorder/ffmpeg_commands.h"

#include <QRect>
#include <QSize>
#include <QStringList>

#include <optional>

namespace tkl::ffmpeg_commands
{

// What is written to FFmpeg's standard input: frames of `size` pixels in
// `format`, each `size.width() * 4` bytes a row, one after the other, with
// no gap. Each frame stands for 1/fps s of the recording, whenever it is
// written: the writer paces them, one each 1/fps s, repeating the last
// picture when the stream brings none (a still screen sends nothing) and
// leaving out pictures that come faster. (Stamping each frame with the time
// FFmpeg reads it was tried: frames written in a burst got one time and all
// but one were dropped, 47 of 56 kept at 640x360, none at 1080p.)
struct RawVideoInput {
    QSize size;
    PixelFormat format = PixelFormat::bgrx;
    int fps = 30; // the output's constant rate
};

// FFmpeg's name of `format` ("bgr0", "bgra", "rgb0", "rgba").
QString ffmpeg_pixel_format(PixelFormat format);

// Encodes raw video from standard input with `encoder` into the transport
// stream `stream_path`, one output picture per frame written, with the
// inputs of `sound` mixed beside it (the pictures then keep the time FFmpeg
// read them at, as a grabber's do). `crop`
// (in the input's pixels, within it) keeps only that rectangle; with or
// without it, an odd width or height loses its last column or row (H.264
// 4:2:0 wants even sizes).
QStringList raw_video_capture_command(const QString &ffmpeg, const RawVideoInput &input,
                                      const QString &stream_path,
                                      const std::optional<QRect> &crop = std::nullopt,
                                      const EncoderSettings &encoder = {}, const CaptureSound &sound = {});

} // namespace tkl::ffmpeg_commands
