#pragma once

// Turning the captured transport streams of one recording into its MP4: the
// same for a stop and for the recovery of a recording whose program ended.

#include <QString>
#include <QStringList>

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

} // namespace tkl
