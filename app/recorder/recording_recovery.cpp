#include "recorder/recording_recovery.h"

#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/process_identity.h"
#include "recorder/macos_segments.h"
#include "recorder/mp4_validation.h"
#include "recorder/recorder.h"
#include "recorder/recorder_platform.h"
#include "recorder/recording_lock.h"
#include "recorder/stream_join.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tkl
{
namespace
{

// How long an orphaned capture is given to end on a request, then on a kill.
constexpr int ORPHAN_END_WAIT_MS = 5000;

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file of the recording named by a lock ".<base>.recording.lock":
// ".<base>.<anything>", "<base>.mp4" and the segment folder ".<base>_segments",
// the lock itself left out.
QStringList files_of(const QDir &dir, const QString &lock_name)
{
    const QString base = lock_name.mid(1, lock_name.size() - 1 - qsizetype(qstrlen(RECORDING_LOCK_SUFFIX)));
    QStringList found;
    const QStringList names = dir.entryList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name != lock_name && (name.startsWith(QLatin1Char('.') + base + QLatin1Char('.')) ||
                                  name == base + QStringLiteral(".mp4") ||
                                  name == QLatin1Char('.') + base + QStringLiteral("_segments")))
            found << dir.filePath(name);
    }
    return found;
}

QStringList existing(const QStringList &paths)
{
    QStringList found;
    std::copy_if(paths.begin(), paths.end(), std::back_inserter(found),
                 [](const QString &path) { return QFileInfo::exists(path); });
    return found;
}

// A recording of FFmpeg's transport streams: joined and re-wrapped as a stop
// does, the sound of a recording with sound laid on its picture.
void recover_streams(const QStringList &parts, const QString &join_list, const ToolLookup &tools,
                     const QString &partial)
{
    const auto ffmpeg = tools.find(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
    join_streams(*ffmpeg, parts, join_list, partial, Recorder::REWRAP_TIMEOUT_MS,
                 tools.find(QStringLiteral("ffprobe")).value_or(QString()));
}

// The media of a segment recording that hold data: its movies and system
// audio files, in recording order.
QStringList segment_media(const QString &segment_dir)
{
    const QDir folder(segment_dir);
    QStringList media;
    for (const QString &name : folder.entryList(
             {QStringLiteral("video_*.mov"), QStringLiteral("system_*.m4a")}, QDir::Files, QDir::Name)) {
        if (QFileInfo(folder.filePath(name)).size() > 0)
            media << folder.filePath(name);
    }
    return media;
}

// A recording of macOS segments: each readable movie is prepared with its
// readable system audio and joined, as a stop does. Returns the media that
// can't be read (what a writer killed before it finished leaves).
QStringList recover_segments(const QString &segment_dir, bool microphone, const ToolLookup &tools,
                             const QString &partial)
{
    namespace ms = macos_segments;
    const auto ffmpeg = tools.find(QStringLiteral("ffmpeg"));
    if (!ffmpeg)
        throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
    const auto ffprobe = tools.find(QStringLiteral("ffprobe"));
    const auto readable = [&](const QString &path, qint64 min_bytes) {
        return ms::is_usable_file(path, min_bytes) && (!ffprobe || media_seconds(*ffprobe, path));
    };
    QList<MovieSegment> segments;
    QStringList unreadable;
    const QDir folder(segment_dir);
    for (const QString &name : folder.entryList({QStringLiteral("video_*.mov")}, QDir::Files, QDir::Name)) {
        const QString video = folder.filePath(name);
        const QString audio =
            ms::system_audio_segment_path(segment_dir, name.mid(6, name.size() - 10).toInt());
        const bool with_audio = readable(audio, ms::MIN_SYSTEM_AUDIO_BYTES);
        if (readable(video, ms::MIN_VIDEO_BYTES)) {
            segments.append({video, with_audio ? std::optional<QString>(audio) : std::nullopt});
            if (!with_audio && QFileInfo(audio).size() > 0)
                unreadable << audio;
            continue;
        }
        // A stretch whose movie cannot be read keeps its sound beside it,
        // even a sound that could be read: together they are the stretch.
        for (const QString &media : {audio, video})
            if (QFileInfo(media).size() > 0)
                unreadable << media;
    }
    if (segments.isEmpty())
        throw RecorderError(QStringLiteral("읽을 수 있는 녹화 구간이 없습니다."));
    join_segments(*ffmpeg, ffprobe, segment_dir, segments, microphone, partial);
    return unreadable;
}

// Empties the segment folder of what the recording made, except `kept` and
// the files beside them ("<media>.host_start"); removes it when nothing is kept.
void clean_segment_folder(const QString &segment_dir, const QStringList &kept)
{
    if (kept.isEmpty()) {
        QDir(segment_dir).removeRecursively();
        return;
    }
    const QDir folder(segment_dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
        const QString path = folder.filePath(name);
        if (std::none_of(kept.begin(), kept.end(), [&](const QString &media) {
                return path == media || path.startsWith(media + QLatin1Char('.'));
            }))
            QFile::remove(path);
    }
}

void recover_one(const QDir &dir, const QString &lock_name, const ToolLookup &tools, RecoveryOutcome &outcome)
{
    const QString lock_path = dir.filePath(lock_name);
    platform::FileLock::Outcome state;
    const std::unique_ptr<platform::FileLock> lock = platform::FileLock::try_lock(lock_path, false, &state);
    if (state == platform::FileLock::Outcome::busy)
        return; // a running program records there
    const auto give_up = [&](const QStringList &files, const QString &reason) {
        outcome.kept << existing(files);
        outcome.reasons << reason;
        if (lock)
            lock->remove();
    };
    if (!lock)
        return give_up(files_of(dir, lock_name), QStringLiteral("녹화 표시 파일을 열 수 없습니다: ") +
                                                     QDir::toNativeSeparators(lock_path));
    const std::optional<RecordingLockInfo> info = RecordingLockInfo::from_json(read_all(lock_path));
    if (!info)
        return give_up(files_of(dir, lock_name), QStringLiteral("녹화 표시 파일을 읽을 수 없습니다: ") +
                                                     QDir::toNativeSeparators(lock_path));

    // A capture that outlived its program (where the system does not end it
    // with the program) still writes its file: end it first, as its recorder
    // would (a segment's screencapture and system audio helper finish their
    // files on an interrupt). A process that only reuses its id is left alone.
    const bool segments = !info->segment_dir.isEmpty();
    for (const RecordingChild &child : info->children)
        platform::end_process_if(child.pid, child.identity, ORPHAN_END_WAIT_MS,
                                 segments ? platform::EndRequest::interrupt
                                          : platform::EndRequest::terminate);

    QStringList parts;
    for (const QString &part : info->parts)
        parts << dir.filePath(part);
    const QString output = dir.filePath(info->output);
    const QString log = info->log.isEmpty() ? QString() : dir.filePath(info->log);
    const QString segment_dir = segments ? dir.filePath(info->segment_dir) : QString();
    // The other hidden files of the recording: its join list, its progress
    // report and the movie before it validates (see Recorder::_hidden_name).
    const QString hidden = QStringLiteral(".") + QFileInfo(info->output).completeBaseName();
    const QString join_list = dir.filePath(
        info->join_list.isEmpty() ? hidden + QStringLiteral(".recording.concat.txt") : info->join_list);
    const QString partial = dir.filePath(hidden + QStringLiteral(".recording.mp4"));
    const QString progress = dir.filePath(hidden + QStringLiteral(".recording.progress"));
    QFile::remove(partial); // a movie the interrupted stop did not finish
    // Looked for anew at each end: the join writes its list.
    const QStringList files = parts + QStringList{join_list, log, progress};
    const bool captured = segments ? !segment_media(segment_dir).isEmpty()
                                   : std::any_of(parts.begin(), parts.end(), [](const QString &part) {
                                         return QFileInfo(part).size() > 0;
                                     });
    if (!captured) {
        // Nothing was recorded: the recording's files hold nothing to keep.
        for (const QString &file : existing(files))
            QFile::remove(file);
        if (segments)
            clean_segment_folder(segment_dir, {});
        lock->remove();
        return;
    }
    QStringList unreadable;
    try {
        if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
            throw RecorderError(QStringLiteral("같은 이름의 파일이 이미 있습니다: ") +
                                QDir::toNativeSeparators(output));
        if (segments)
            unreadable = recover_segments(segment_dir, info->microphone, tools, partial);
        else
            recover_streams(parts, join_list, tools, partial);
        // As a stop does: the movie takes its name once it validates.
        validate_mp4(partial, tools.find(QStringLiteral("ffprobe")));
        if (!QFile::rename(partial, output))
            throw RecorderError(QStringLiteral("완성된 MP4 파일의 이름을 바꾸지 못했습니다: ") +
                                QDir::toNativeSeparators(output));
    } catch (const Error &error) {
        // A movie that did not validate is no recording; what was captured
        // stays (of a segment folder, its media; the prepared files go).
        QFile::remove(partial);
        const QStringList media = segments ? segment_media(segment_dir) : QStringList();
        if (segments)
            clean_segment_folder(segment_dir, media);
        return give_up(media + files, error.message());
    }
    for (const QString &file : existing(files))
        QFile::remove(file);
    if (segments)
        clean_segment_folder(segment_dir, unreadable);
    lock->remove();
    outcome.recovered << output;
    if (info->stop_failed)
        outcome.unstopped << output;
    if (!unreadable.isEmpty()) {
        outcome.kept << unreadable;
        outcome.reasons << QStringLiteral("녹화 구간 일부를 읽을 수 없어 MP4에 넣지 못했습니다.");
    }
}

QString listed(const QStringList &paths)
{
    QStringList lines;
    for (const QString &path : paths)
        lines << QDir::toNativeSeparators(path);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

RecoveryOutcome recover_interrupted_recordings(const QString &save_dir, const ToolLookup &tools)
{
    RecoveryOutcome outcome;
    const QDir dir(save_dir);
    const QStringList locks =
        dir.entryList({QStringLiteral(".*") + QString::fromLatin1(RECORDING_LOCK_SUFFIX)},
                      QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &lock_name : locks)
        recover_one(dir, lock_name, tools, outcome);
    return outcome;
}

QString recovery_message(const RecoveryOutcome &outcome)
{
    QStringList paragraphs;
    QStringList interrupted;
    std::copy_if(outcome.recovered.begin(), outcome.recovered.end(), std::back_inserter(interrupted),
                 [&](const QString &path) { return !outcome.unstopped.contains(path); });
    if (!interrupted.isEmpty())
        paragraphs << QStringLiteral("녹화 중에 프로그램이 종료되어, 녹화된 부분을 MP4로 복구했습니다.\n") +
                          listed(interrupted);
    // The program went on after these: their stop failed.
    if (!outcome.unstopped.isEmpty())
        paragraphs << QStringLiteral("녹화를 끝내지 못해 저장되지 않았던 녹화를 MP4로 복구했습니다.\n") +
                          listed(outcome.unstopped);
    if (!outcome.kept.isEmpty() || !outcome.reasons.isEmpty()) {
        QString text =
            QStringLiteral("복구하지 못한 녹화가 있습니다. 녹화된 파일은 지우지 않고 그대로 두었습니다.");
        if (!outcome.kept.isEmpty())
            text += QLatin1Char('\n') + listed(outcome.kept);
        if (!outcome.reasons.isEmpty())
            text += QStringLiteral("\n\n") + outcome.reasons.join(QStringLiteral("\n\n"));
        paragraphs << text;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace tkl
