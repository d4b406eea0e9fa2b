#include "recorder/stream_join.h"

#include "platform/process.h"
#include "platform/storage_problem.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/macos_segments.h"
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

QString with_detail(const QString &prefix, const QByteArray &err, const QString &fallback)
{
    const QString detail = QString::fromUtf8(err).trimmed();
    return prefix + QStringLiteral("\n\n") + (detail.isEmpty() ? fallback : detail);
}

platform::CapturedRun run(const QStringList &command, int timeout_ms, const QString &working_dir = {})
{
    return platform::run_and_capture(command.first(), command.mid(1), timeout_ms, {}, working_dir);
}

bool has_audio_stream(const std::optional<QString> &ffprobe, const QString &path)
{
    if (!ffprobe)
        return false;
    try {
        const platform::CapturedRun probe =
            run(segment_join::audio_probe_command(*ffprobe, path), segment_join::AUDIO_PROBE_TIMEOUT_MS);
        return segment_join::audio_probe_found_stream(probe.exit_code, probe.out);
    } catch (const platform::ProcessStartError &) {
        return false;
    }
}

// Encodes one segment with its sound into prepared_<number>.mp4.
QString prepare_segment(const QString &ffmpeg, const std::optional<QString> &ffprobe,
                        const QString &segment_dir, int number, const MovieSegment &segment, bool microphone)
{
    namespace ms = macos_segments;
    const QString prepared = segment_join::prepared_segment_path(segment_dir, number);
    // The movie's own track is the microphone; it counts only when asked for.
    const bool microphone_track = microphone && has_audio_stream(ffprobe, segment.video);
    // The system audio began before the movie (the helper starts first): it
    // is lined up by the measured gap between the two on the host clock.
    const std::optional<double> lead = segment.system_audio
                                           ? ms::system_audio_lead(ms::read_host_start(segment.video),
                                                                   ms::read_host_start(*segment.system_audio))
                                           : std::nullopt;
    const platform::CapturedRun encoded =
        run(segment_join::prepare_command(ffmpeg, segment.video, segment.system_audio.value_or(QString()),
                                          microphone_track, prepared, lead.value_or(0)),
            segment_join::PREPARE_TIMEOUT_MS);
    if (encoded.exit_code != 0)
        throw RecorderError(with_detail(QStringLiteral("녹화 구간의 영상·오디오 결합에 실패했습니다."),
                                        encoded.err, QStringLiteral("FFmpeg segment 오류")));
    return prepared;
}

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

QStringList join_segments(const QString &ffmpeg, const std::optional<QString> &ffprobe,
                          const QString &segment_dir, const QList<MovieSegment> &segments, bool microphone,
                          const QString &output_path)
{
    if (segments.isEmpty())
        throw RecorderError(QStringLiteral("저장할 녹화 구간이 없습니다."));
    QStringList prepared;
    for (qsizetype i = 0; i < segments.size(); ++i)
        prepared << prepare_segment(ffmpeg, ffprobe, segment_dir, int(i) + 1, segments.at(i), microphone);

    QFile::remove(output_path);
    if (prepared.size() == 1) {
        // One segment needs no joining: its prepared file becomes the output
        // (which the caller's validation finds missing when this fails).
        QFile::rename(prepared.first(), output_path);
        return prepared;
    }
    const QString list = segment_join::concat_list_path(segment_dir);
    QSaveFile file(list);
    if (!file.open(QIODevice::WriteOnly) || file.write(segment_join::concat_list_text(prepared)) < 0 ||
        !file.commit())
        throw Error(QStringLiteral("녹화 구간 목록을 쓸 수 없습니다: %1\n%2").arg(list, file.errorString()));
    // The list names the prepared files relative to the segment folder.
    const platform::CapturedRun joined =
        run(segment_join::concat_command(ffmpeg, segment_join::concat_list_argument(list), output_path),
            segment_join::CONCAT_TIMEOUT_MS, segment_dir);
    if (joined.exit_code != 0)
        throw RecorderError(with_detail(QStringLiteral("녹화 구간을 하나의 MP4로 합치지 못했습니다."),
                                        joined.err, QStringLiteral("FFmpeg concat 오류")));
    return prepared;
}

} // namespace tkl
