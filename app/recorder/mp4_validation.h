#pragma once

// The check every finished recording passes before stop() reports success.

#include <QByteArray>
#include <QString>

#include <optional>

namespace tkl
{

// Without ffprobe to look inside, files below this size are not a usable
// recording.
inline constexpr qint64 MIN_MP4_BYTES = 4096;

// Validates a finished recording: present and, when `ffprobe` names the
// program, a first video stream in H.264 with a positive duration (a smaller
// file than MIN_MP4_BYTES that fails is called too small); without ffprobe,
// at least MIN_MP4_BYTES.
// Throws RecorderError with the matching message, tkl::Error when the probe
// answer cannot be read or the probe overruns its time-out.
void validate_mp4(const std::optional<QString> &path, const std::optional<QString> &ffprobe);

// Judges ffprobe's JSON answer (see ffmpeg_commands::probe_command): true when
// it names at least one stream, the first with codec "h264", and a duration
// above 0. Empty output counts as an empty answer. Throws tkl::Error when the
// answer is not JSON or the duration is not a number.
bool probe_answer_is_h264(const QByteArray &json);

// The seconds of media in `path`, by `ffprobe`; absent when the file can't be
// read as media (a movie whose writer was killed before it finished).
std::optional<double> media_seconds(const QString &ffprobe, const QString &path);
// How long the picture of the stream `path` lasts, from its first picture to
// its last, by `ffprobe`; absent when it has no picture.
std::optional<double> picture_seconds(const QString &ffprobe, const QString &path);

} // namespace tkl
