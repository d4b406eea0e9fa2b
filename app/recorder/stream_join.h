#pragma once

// Turning what one recording captured into its MP4, the FFmpeg back end's
// transport streams or the macOS back end's segments: the same for a stop and
// for the recovery of a recording whose program ended.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tkl
{

// Copies the video of `parts` (in recording order; empty files are skipped)
// into the MP4 `output_path` without encoding again: one stream is re-wrapped,
// several are joined through the concat list `list_path`, which is written in
// the streams' own folder and names them by file name only; FFmpeg runs in
// that folder. With `ffprobe` (a recording that may have sound) each stream's
// timing is asked first, and when one has sound, the sound of each stretch is
// laid on its picture and encoded into one AAC track
// (ffmpeg_commands::join_with_sound_command); the time-out then grows by a
// second for every 4 s recorded. Throws RecorderError ("MP4 저장 준비에
// 실패했습니다.", "MP4 변환에 실패했습니다.\n\n" and what went wrong: a full
// disk or read-only folder, else FFmpeg's error) and
// platform::ProcessTimeoutError after `timeout_ms`.
void join_streams(const QString &ffmpeg, const QStringList &parts, const QString &list_path,
                  const QString &output_path, int timeout_ms, const QString &ffprobe = {});

// One macOS segment: its movie and, when it has a usable one, its system audio.
struct MovieSegment {
    QString video;
    std::optional<QString> system_audio;
};

// Encodes each of `segments` (in recording order) as H.264 MP4 with its sound
// into prepared_<n>.mp4 in `segment_dir` (segment_join.h): the movie's own
// track counts as the microphone only when `microphone` and ffprobe finds
// one; the system audio is lined up by the host clock times beside the
// files. One prepared file becomes `output_path`; several are joined into it
// through the concat list of the folder. Returns the prepared files. Throws
// RecorderError with FFmpeg's error; the caller validates the output.
QStringList join_segments(const QString &ffmpeg, const std::optional<QString> &ffprobe,
                          const QString &segment_dir, const QList<MovieSegment> &segments, bool microphone,
                          const QString &output_path);

} // namespace tkl
