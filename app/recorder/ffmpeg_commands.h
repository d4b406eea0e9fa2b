#pragma once

// The FFmpeg and ffprobe command lines of the recording engine, as data: each
// function returns the program followed by its arguments, one item per
// argument. Nothing here runs a process.

#include "platform/screen_scale.h"
#include "recorder/encoder_settings.h"
#include "recorder/record_target.h"
#include "recorder/recorder_platform.h"

#include <QStringList>

namespace tkl::ffmpeg_commands
{

// The screen capture of `target` into the transport stream `stream_path`
// with the platform's capture back end: gdigrab (the window by its title when
// the target has one), x11grab (on the display named by DISPLAY, ":0.0"
// without it), encoded at a constant `fps` that is also the output's own
// rate, with `encoder` (by default x264 as before the settings were chosen
// by size). The target is in Qt's logical coordinates; the capture region is its
// device pixels (`scales`), cut to an even width and height. Throws
// RecorderError "지원하지 않는 운영체제입니다: <system name>" for any other back end.
// `x11_window`: with x11grab, the window whose picture is recorded wherever it
// moves (the frame around a picked window), from its top-left corner at the
// target's size; the target's position is then not used.
QStringList capture_command(const QString &ffmpeg, const RecorderPlatform &platform,
                            const RecordTarget &target, int fps, bool mouse_visible,
                            const QString &stream_path, std::optional<qint64> x11_window = std::nullopt,
                            const platform::ScreenScales &scales = {}, const EncoderSettings &encoder = {});

// `command` (a capture command ending with its output path) also reporting
// its progress as key=value blocks into the file `progress_path`, ten times a
// second (the engine knows from it when the first picture has been
// captured), and writing every packet to the stream at once (what was
// captured survives a killed FFmpeg).
QStringList with_progress(const QStringList &command, const QString &progress_path);

// Whether FFmpeg's progress report `text` tells of at least one captured picture.
bool progress_shows_frames(const QByteArray &text);

// Copies the first video stream of `stream_path` into the MP4 `output_path`.
QStringList rewrap_command(const QString &ffmpeg, const QString &stream_path, const QString &output_path);

// Like rewrap_command, reading the streams listed in the concat list
// `list_path` one after the other.
QStringList join_rewrap_command(const QString &ffmpeg, const QString &list_path, const QString &output_path);

// Asks for the first video stream's codec, pixel format and size and the
// container's duration, as JSON.
QStringList probe_command(const QString &ffprobe, const QString &path);

// Asks for the container's duration in seconds, as a bare number.
QStringList duration_probe_command(const QString &ffprobe, const QString &path);

} // namespace tkl::ffmpeg_commands
