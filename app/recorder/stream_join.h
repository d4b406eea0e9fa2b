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
// the streams' own folder. Throws RecorderError ("MP4 저장 준비에 실패했습니다.",
// "MP4 변환에 실패했습니다.\n\n" and FFmpeg's error) and
// platform::ProcessTimeoutError after `timeout_ms`.
void join_streams(const QString &ffmpeg, const QStringList &parts, const QString &list_path,
                  const QString &output_path, int timeout_ms);

} // namespace tkl
