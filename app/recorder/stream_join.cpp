#include "recorder/stream_join.h"

#include "platform/process.h"
#include "platform/storage_problem.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/record_target.h"
#include "recorder/segment_join.h"

#include <QFileInfo>
#include <QSaveFile>

namespace tkl
{

void join_streams(const QString &ffmpeg, const QStringList &parts, const QString &list_path,
                  const QString &output_path, int timeout_ms)
{
    if (parts.isEmpty())
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
    // A stretch whose FFmpeg wrote nothing has nothing to join.
    QStringList streams;
    for (const QString &part : parts) {
        if (QFileInfo(part).size() > 0)
            streams << part;
    }
    QStringList command;
    QString working_dir;
    if (streams.size() <= 1) {
        command = ffmpeg_commands::rewrap_command(ffmpeg, streams.value(0, parts.first()), output_path);
    } else {
        QSaveFile list(list_path);
        if (!list.open(QIODevice::WriteOnly) || list.write(segment_join::concat_list_text(streams)) < 0 ||
            !list.commit())
            throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
        // The list names the streams relative to its own folder.
        working_dir = QFileInfo(list_path).absolutePath();
        command = ffmpeg_commands::join_rewrap_command(ffmpeg, segment_join::concat_list_argument(list_path),
                                                       output_path);
    }
    const auto run = platform::run_and_capture(command.first(), command.mid(1), timeout_ms, {}, working_dir);
    if (run.exit_code != 0) {
        const QString err = QString::fromUtf8(run.err).trimmed();
        const auto problem = platform::storage_problem(QFileInfo(output_path).absolutePath());
        throw RecorderError(QStringLiteral("MP4 변환에 실패했습니다.\n\n") +
                            (problem ? *problem + QStringLiteral("\n\n") : QString()) +
                            (err.isEmpty() ? QStringLiteral("FFmpeg 오류") : err));
    }
}

} // namespace tkl
