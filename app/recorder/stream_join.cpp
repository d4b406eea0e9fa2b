#include "recorder/stream_join.h"

#include "platform/process.h"
#include "platform/storage_problem.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/record_target.h"
#include "recorder/recorder.h"
#include "recorder/segment_join.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace tkl
{
namespace
{

void write_list(const QString &list_path, const QByteArray &text)
{
    QSaveFile list(list_path);
    if (!list.open(QIODevice::WriteOnly) || list.write(text) < 0 || !list.commit())
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
}

// The timing of each stream that holds a picture; `recorded` is the length
// of their pictures, in seconds.
QList<ffmpeg_commands::StretchTiming> stretches_of(const QString &ffprobe, const QStringList &streams,
                                                   double &recorded)
{
    QList<ffmpeg_commands::StretchTiming> stretches;
    recorded = 0;
    for (const QString &stream : streams) {
        const QStringList probe = ffmpeg_commands::stretch_probe_command(ffprobe, stream);
        const auto run = platform::run_and_capture(probe.first(), probe.mid(1), Recorder::PROBE_TIMEOUT_MS);
        const auto timing =
            run.exit_code == 0 ? ffmpeg_commands::parse_stretch_probe(stream, run.out) : std::nullopt;
        // A stretch without a picture (FFmpeg ended before its first frame)
        // adds nothing to the video.
        if (timing && timing->video_end > timing->video_start) {
            stretches << *timing;
            recorded += timing->video_end - timing->video_start;
        }
    }
    return stretches;
}

[[noreturn]] void throw_join_failure(const QString &output_path, const QByteArray &ffmpeg_errors)
{
    const QString err = QString::fromUtf8(ffmpeg_errors).trimmed();
    const auto problem = platform::storage_problem(QFileInfo(output_path).absolutePath());
    throw RecorderError(QStringLiteral("MP4 변환에 실패했습니다.\n\n") +
                        (problem ? *problem + QStringLiteral("\n\n") : QString()) +
                        (err.isEmpty() ? QStringLiteral("FFmpeg 오류") : err));
}

// Where a stretch's picture began after its file (the sound inputs opened
// first), its picture is copied from its first picture on, so that the join
// does not open the stretch with the seconds before it. The copies are
// removed with the object.
class PictureCuts
{
public:
    PictureCuts(const QString &ffmpeg, const QString &output_path, int timeout_ms)
        : _ffmpeg(ffmpeg), _output_path(output_path), _timeout_ms(timeout_ms)
    {
    }
    PictureCuts(const PictureCuts &) = delete;
    PictureCuts &operator=(const PictureCuts &) = delete;
    ~PictureCuts()
    {
        for (const QString &path : std::as_const(_paths))
            QFile::remove(path);
    }

    void cut(ffmpeg_commands::StretchTiming &stretch)
    {
        // Half a picture at 60 fps: anything less is the container's rounding.
        constexpr double least_lead_in = 0.008;
        const double lead_in = stretch.video_start - stretch.start;
        if (lead_in < least_lead_in)
            return;
        const QFileInfo info(stretch.path);
        const QString path = info.dir().filePath(info.completeBaseName() + QStringLiteral(".picture.ts"));
        _paths << path;
        // A millisecond early, so the seek keeps the first (key) picture.
        const QStringList command =
            ffmpeg_commands::picture_cut_command(_ffmpeg, stretch.path, std::max(0.0, lead_in - 0.001), path);
        const auto run = platform::run_and_capture(command.first(), command.mid(1), _timeout_ms);
        if (run.exit_code != 0)
            throw_join_failure(_output_path, run.err);
        stretch.picture_cut_path = path;
    }

private:
    QString _ffmpeg;
    QString _output_path;
    int _timeout_ms;
    QStringList _paths;
};

} // namespace

void join_streams(const QString &ffmpeg, const QStringList &parts, const QString &list_path,
                  const QString &output_path, int timeout_ms, const QString &ffprobe)
{
    if (parts.isEmpty())
        throw RecorderError(QStringLiteral("MP4 저장 준비에 실패했습니다."));
    // A stretch whose FFmpeg wrote nothing has nothing to join.
    QStringList streams;
    for (const QString &part : parts) {
        if (QFileInfo(part).size() > 0)
            streams << part;
    }
    double recorded = 0;
    QList<ffmpeg_commands::StretchTiming> stretches = ffprobe.isEmpty()
                                                          ? QList<ffmpeg_commands::StretchTiming>{}
                                                          : stretches_of(ffprobe, streams, recorded);
    const bool sound = std::any_of(stretches.begin(), stretches.end(),
                                   [](const ffmpeg_commands::StretchTiming &s) { return s.has_audio; });
    // The list names the streams relative to its own folder.
    const QString folder = QFileInfo(list_path).absolutePath();
    const QString list_input = segment_join::concat_list_argument(list_path);
    QStringList command;
    QString working_dir = folder;
    PictureCuts cuts(ffmpeg, output_path, timeout_ms);
    if (sound) {
        for (ffmpeg_commands::StretchTiming &stretch : stretches)
            cuts.cut(stretch);
        write_list(list_path, ffmpeg_commands::video_concat_list(stretches));
        command = ffmpeg_commands::join_with_sound_command(ffmpeg, list_input, stretches, output_path);
        // The sound is encoded again: allow a second of work for every 4 s of it.
        timeout_ms += static_cast<int>(recorded * 250);
    } else if (streams.size() <= 1) {
        command = ffmpeg_commands::rewrap_command(ffmpeg, streams.value(0, parts.first()), output_path);
        working_dir.clear();
    } else {
        write_list(list_path, segment_join::concat_list_text(streams));
        command = ffmpeg_commands::join_rewrap_command(ffmpeg, list_input, output_path);
    }
    const auto run = platform::run_and_capture(command.first(), command.mid(1), timeout_ms, {}, working_dir);
    if (run.exit_code != 0)
        throw_join_failure(output_path, run.err);
}

} // namespace tkl
