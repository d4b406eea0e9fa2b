/*
 * Runs external programs for the tests, blocking until they end, and reads media facts through
 * ffprobe. run_command reports every failure in its result, require_success turns a failure into
 * an exception, and probe_media builds on that, so an unreadable file throws instead of giving
 * empty facts.
 */
#include "support/commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <stdexcept>

namespace tkl::test
{

// Can block for longer than timeout_ms: up to 10 s more for the start, and 3 s more after a kill.
CommandResult run_command(const QString &program, const QStringList &args, int timeout_ms,
                          const QByteArray &input)
{
    QProcess process;
    process.start(program, args);
    CommandResult result;
    if (!process.waitForStarted(10000)) {
        result.err = process.errorString().toLocal8Bit();
        // Here and after a timeout, exit_code keeps the default that CommandResult gives it.
        return result;
    }
    if (!input.isEmpty())
        process.write(input);
    // Ends the child's input, so a program that reads to the end does not wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(3000);
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // A crash has no meaningful exit code, so it is reported as -1.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QByteArray require_success(const QString &program, const QStringList &args, int timeout_ms)
{
    const CommandResult r = run_command(program, args, timeout_ms);
    if (r.exit_code != 0)
        throw std::runtime_error(QStringLiteral("%1 %2 failed (%3): %4")
                                     .arg(program, args.join(QLatin1Char(' ')))
                                     .arg(r.exit_code)
                                     .arg(QString::fromLocal8Bit(r.err))
                                     .toStdString());
    return r.out;
}

MediaInfo probe_media(const QString &path)
{
    // -count_frames makes ffprobe read the whole stream, which fills nb_read_frames but takes
    // longer for long files.
    const QByteArray out =
        require_success(QStringLiteral("ffprobe"),
                        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                         QStringLiteral("-show_entries"),
                         QStringLiteral("format=duration:stream=codec_type,codec_name,nb_read_frames"),
                         QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    MediaInfo info;
    info.duration = root.value(QStringLiteral("format"))
                        .toObject()
                        .value(QStringLiteral("duration"))
                        .toString()
                        .toDouble();
    for (const QJsonValue &v : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        const QString codec = s.value(QStringLiteral("codec_name")).toString();
        info.stream_codecs << codec;
        // Only the first video stream sets the codec and frame count; stream_codecs lists them
        // all.
        if (s.value(QStringLiteral("codec_type")).toString() == QLatin1String("video") &&
            info.video_codec.isEmpty()) {
            info.video_codec = codec;
            info.video_frames = s.value(QStringLiteral("nb_read_frames")).toString().toInt();
        }
    }
    return info;
}

} // namespace tkl::test
