/*
 * Builds the paths, FFmpeg and ffprobe argument lists and list text for turning recorded segments
 * into one MP4. prepare_command() encodes each segment with the same codec settings,
 * concat_list_text() names the results in order, and concat_command() joins them by copying the
 * streams, which relies on those shared settings. The functions keep no state and start no
 * process; running the commands and writing the list are left to the caller.
 */
#include "recorder/segment_join.h"

#include "recorder/ffmpeg_commands.h"
#include "recorder/macos_segments.h"
#include "recorder/record_target.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include <cmath>

namespace tkl::segment_join
{

QString prepared_segment_path(const QString &segment_dir, int number)
{
    return QDir(segment_dir)
        .filePath(QStringLiteral("prepared_%1.mp4").arg(macos_segments::segment_number(number)));
}

QString concat_list_path(const QString &segment_dir)
{
    return QDir(segment_dir).filePath(QStringLiteral("segments.txt"));
}

SegmentSound segment_sound(bool microphone_track, bool system_audio)
{
    if (microphone_track && system_audio)
        return SegmentSound::mixed;
    if (system_audio)
        return SegmentSound::system_audio;
    if (microphone_track)
        return SegmentSound::microphone;
    return SegmentSound::none;
}

QStringList prepare_command(const QString &ffmpeg, const QString &video_path,
                            const QString &system_audio_path, bool microphone_track,
                            const QString &prepared_path, double system_audio_lead)
{
    QStringList command{ffmpeg,
                        QStringLiteral("-hide_banner"),
                        QStringLiteral("-loglevel"),
                        QStringLiteral("error"),
                        QStringLiteral("-i"),
                        video_path};
    if (!system_audio_path.isEmpty()) {
        // The offset option applies to the input that follows it, so it must stand before the
        // second "-i"; there it shifts the system audio and leaves the picture alone.
        const QString seconds = QString::number(std::fabs(system_audio_lead), 'f', 3);
        // Compared after rounding, so a lead that rounds to zero milliseconds adds no option. A
        // lead of 1.25 gives "-ss 1.250", one of -0.4 gives "-itsoffset 0.400".
        if (seconds != QLatin1String("0.000"))
            command << (system_audio_lead > 0 ? QStringLiteral("-ss") : QStringLiteral("-itsoffset"))
                    << seconds;
        command << QStringLiteral("-i") << system_audio_path;
    }

    // Input 0 is the movie and input 1 the system audio file, which exists only when its path
    // isn't empty; the stream maps below depend on that order.
    const SegmentSound sound = segment_sound(microphone_track, !system_audio_path.isEmpty());
    switch (sound) {
    case SegmentSound::mixed:
        command << QStringLiteral("-filter_complex") << QString::fromLatin1(AMIX_FILTER)
                << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
                << QStringLiteral("[aout]");
        break;
    case SegmentSound::system_audio:
        command << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
                << QStringLiteral("1:a:0");
        break;
    case SegmentSound::microphone:
        command << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
                << QStringLiteral("0:a:0");
        break;
    case SegmentSound::none:
        command << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-an");
        break;
    }

    command << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
            << QStringLiteral("veryfast") << QStringLiteral("-profile:v") << QStringLiteral("main")
            << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << QStringLiteral("-tag:v")
            << QStringLiteral("avc1");
    // Rate and channel count are fixed as well, since the join copies the sound too. "-shortest"
    // ends the file with the shorter of picture and sound.
    if (sound != SegmentSound::none)
        command << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a")
                << QStringLiteral("192k") << QStringLiteral("-ar") << QStringLiteral("48000")
                << QStringLiteral("-ac") << QStringLiteral("2") << QStringLiteral("-shortest");
    // "-y" overwrites an existing file, where FFmpeg would otherwise ask.
    command << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-y")
            << prepared_path;
    return command;
}

// "-safe 0" lifts the demuxer's limit on which characters a listed file name may have.
QStringList concat_command(const QString &ffmpeg, const QString &list_path, const QString &output_path)
{
    return {ffmpeg,
            QStringLiteral("-hide_banner"),
            QStringLiteral("-loglevel"),
            QStringLiteral("error"),
            QStringLiteral("-f"),
            QStringLiteral("concat"),
            QStringLiteral("-safe"),
            QStringLiteral("0"),
            QStringLiteral("-i"),
            list_path,
            QStringLiteral("-c"),
            QStringLiteral("copy"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            QStringLiteral("-y"),
            output_path};
}

QByteArray concat_list_text(const QStringList &paths, const QList<double> &durations)
{
    QString text;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        QString name = QFileInfo(path).fileName();
        // Checked before anything is added: a line feed in a name would otherwise start a new line
        // of the list.
        if (std::any_of(name.cbegin(), name.cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; }))
            throw RecorderError(QStringLiteral("녹화 구간 목록에 쓸 수 없는 파일 이름입니다: ") + name);
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one
        // written and a new one opened: it's.mp4 becomes 'it'\''s.mp4'.
        name.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
        text += QStringLiteral("file '") + name + QStringLiteral("'\n");
        // Paths beyond the end of `durations` get no such line; 1.5 is written as "duration
        // 1.500000".
        if (i < durations.size())
            text += QStringLiteral("duration %1\n").arg(durations.at(i), 0, 'f', 6);
    }
    return text.toUtf8();
}

// Drops the folder, so /a?b/segments.txt becomes ./segments.txt. The leading "./" also keeps a
// name with a colon from being read as a protocol.
QString concat_list_argument(const QString &list_path)
{
    return QStringLiteral("./") + QFileInfo(list_path).fileName();
}

QStringList audio_probe_command(const QString &ffprobe, const QString &path)
{
    return ffmpeg_commands::ffprobe_command(ffprobe, path,
                                            {QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                                             QStringLiteral("-show_entries"), QStringLiteral("stream=index")},
                                            QStringLiteral("csv=p=0"));
}

// ffprobe also succeeds on a file without sound and then prints no index, so the exit code alone
// doesn't decide: "1" with code 0 is a stream, blank output is none.
bool audio_probe_found_stream(int exit_code, const QByteArray &out)
{
    return exit_code == 0 && !out.trimmed().isEmpty();
}

} // namespace tkl::segment_join
