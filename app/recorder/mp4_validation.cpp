/*
 * Runs ffprobe on recorded media and turns its answers into a verdict or a length. validate_mp4 is
 * strict: it throws unless the file passes, and leaves the reading of the JSON to
 * probe_answer_is_h264. media_seconds and picture_seconds are lenient: they go through
 * probe_answer, where a failed run becomes an empty result. A RecorderError is a verdict on the
 * file, while a plain Error means that the check itself could not be completed or read.
 */
#include "recorder/mp4_validation.h"

#include "recorder/ffmpeg_commands.h"
#include "recorder/recorder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tkl
{
namespace
{

[[noreturn]] void unreadable(const QString &detail)
{
    throw Error(QStringLiteral("저장된 MP4의 검사 결과를 읽지 못했습니다.\n\n") + detail);
}

// Accepts a JSON number or a string such as "12.480000". A missing, null or blank value counts as
// 0, which the caller treats as no recording, while other text or a boolean throws.
double duration_of(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return 0;
    if (value.isDouble())
        return value.toDouble();
    if (value.isString()) {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0;
        bool ok = false;
        const double seconds = text.toDouble(&ok);
        if (ok)
            return seconds;
    }
    // QJsonDocument holds only an array or an object, so the value is wrapped in an array to be
    // printed: true appears as [true].
    unreadable(QStringLiteral("duration: ") +
               QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)));
}

} // namespace

bool probe_answer_is_h264(const QByteArray &json)
{
    QJsonObject root;
    // fromJson reports an error for empty input, so that case skips it. The root then stays an
    // empty object, the lookups below find no streams and a duration of 0, and the result is
    // false.
    if (!json.trimmed().isEmpty()) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError)
            unreadable(error.errorString());
        if (!document.isObject())
            unreadable(QStringLiteral("JSON object expected"));
        root = document.object();
    }
    const QJsonArray streams = root.value(QStringLiteral("streams")).toArray();
    // Read before the streams are judged, so an unreadable duration throws even when the answer
    // lists no stream.
    const double duration =
        duration_of(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    return !streams.isEmpty() && duration > 0 &&
           streams.first().toObject().value(QStringLiteral("codec_name")) == QStringLiteral("h264");
}

void validate_mp4(const std::optional<QString> &path, const std::optional<QString> &ffprobe)
{
    const QFileInfo file(path.value_or(QString()));
    if (!path || !file.exists())
        throw RecorderError(QStringLiteral("완성된 MP4 파일을 찾을 수 없습니다."));
    // A short, still picture compresses below the size rule and is still a
    // movie: where ffprobe can tell, it decides, and a small file is called
    // too small only when it is no movie.
    const bool small = file.size() < MIN_MP4_BYTES;
    // This always throws. For a small file the size message replaces the given one, which is why
    // the calls made only for small files pass an empty text.
    const auto fail = [small](const QString &message) {
        throw RecorderError(small ? QStringLiteral("완성된 MP4 파일의 크기가 비정상적으로 작습니다.")
                                  : message);
    };
    if (!ffprobe) {
        if (small)
            fail({});
        return;
    }
    const QStringList command = ffmpeg_commands::probe_command(*ffprobe, *path);
    // The run stands outside the try block below, so its own errors, a time-out among them, reach
    // the caller unchanged even when the file is small.
    const auto run = platform::run_and_capture(command.first(), command.mid(1), Recorder::PROBE_TIMEOUT_MS);
    if (run.exit_code != 0) {
        const QString err = QString::fromUtf8(run.err).trimmed();
        fail(QStringLiteral("저장된 MP4 검증에 실패했습니다.\n\n") +
             (err.isEmpty() ? QStringLiteral("ffprobe 오류") : err));
    }
    bool h264 = false;
    try {
        h264 = probe_answer_is_h264(run.out);
    } catch (const Error &) {
        // For a small file, an unreadable answer is enough to call it too small. For a larger one
        // the original error goes on to the caller.
        if (small)
            fail({});
        throw;
    }
    if (!h264)
        fail(QStringLiteral("완성된 영상이 QuickTime 호환 H.264 MP4가 아닙니다."));
}

namespace
{

// ffprobe's answer to `command`; absent when it failed or could not run.
std::optional<QByteArray> probe_answer(const QStringList &command)
{
    try {
        const auto run =
            platform::run_and_capture(command.first(), command.mid(1), Recorder::PROBE_TIMEOUT_MS);
        if (run.exit_code == 0)
            return run.out;
    } catch (const Error &) {
        // Unreadable: the caller keeps its own measure.
    }
    return std::nullopt;
}

} // namespace

std::optional<double> media_seconds(const QString &ffprobe, const QString &path)
{
    const auto out = probe_answer(ffmpeg_commands::duration_probe_command(ffprobe, path));
    bool ok = false;
    // Without an answer ok stays false, so the 0 is not taken for a measured length. Text that is
    // no number ends the same way.
    const double seconds = out ? QString::fromUtf8(*out).trimmed().toDouble(&ok) : 0;
    return ok && seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

std::optional<double> picture_seconds(const QString &ffprobe, const QString &path)
{
    const auto out = probe_answer(ffmpeg_commands::stretch_probe_command(ffprobe, path));
    const auto timing = out ? ffmpeg_commands::parse_stretch_probe(path, *out) : std::nullopt;
    // The length is a difference, not the end time: a picture from 1.4 s to 6.4 s lasts 5.0 s. An
    // end that is not after the start gives nothing.
    return timing && timing->video_end > timing->video_start
               ? std::optional<double>(timing->video_end - timing->video_start)
               : std::nullopt;
}

} // namespace tkl
