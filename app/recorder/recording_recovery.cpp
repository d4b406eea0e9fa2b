#include "recorder/recording_recovery.h"

#include "platform/error.h"
#include "platform/file_lock.h"
#include "platform/process_identity.h"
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
// ".<base>.<anything>" and "<base>.mp4", the lock itself left out.
QStringList files_of(const QDir &dir, const QString &lock_name)
{
    const QString base = lock_name.mid(1, lock_name.size() - 1 - qsizetype(qstrlen(RECORDING_LOCK_SUFFIX)));
    QStringList found;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        if (name != lock_name && (name.startsWith(QLatin1Char('.') + base + QLatin1Char('.')) ||
                                  name == base + QStringLiteral(".mp4")))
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
    // with the program) still writes the stream: end it first. A process
    // that only reuses its id is left alone.
    for (const RecordingChild &child : info->children)
        platform::end_process_if(child.pid, child.identity, ORPHAN_END_WAIT_MS);

    QStringList parts;
    for (const QString &part : info->parts)
        parts << dir.filePath(part);
    const QString output = dir.filePath(info->output);
    const QString log = info->log.isEmpty() ? QString() : dir.filePath(info->log);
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
    const bool captured = std::any_of(parts.begin(), parts.end(),
                                      [](const QString &part) { return QFileInfo(part).size() > 0; });
    if (!captured) {
        // Nothing was recorded: the recording's files hold nothing to keep.
        for (const QString &file : existing(files))
            QFile::remove(file);
        lock->remove();
        return;
    }
    try {
        const auto ffmpeg = tools.find(QStringLiteral("ffmpeg"));
        if (!ffmpeg)
            throw RecorderError(QStringLiteral("FFmpeg를 찾을 수 없습니다."));
        if (QFileInfo::exists(output) || QFileInfo(output).isSymLink())
            throw RecorderError(QStringLiteral("같은 이름의 파일이 이미 있습니다: ") +
                                QDir::toNativeSeparators(output));
        // As a stop does: the sound of a recording with sound is laid on its
        // picture, and the movie takes its name once it validates.
        const auto ffprobe = tools.find(QStringLiteral("ffprobe"));
        join_streams(*ffmpeg, parts, join_list, partial, Recorder::REWRAP_TIMEOUT_MS,
                     ffprobe.value_or(QString()));
        validate_mp4(partial, ffprobe);
        if (!QFile::rename(partial, output))
            throw RecorderError(QStringLiteral("완성된 MP4 파일의 이름을 바꾸지 못했습니다: ") +
                                QDir::toNativeSeparators(output));
    } catch (const Error &error) {
        // A movie that did not validate is no recording; what was captured stays.
        QFile::remove(partial);
        return give_up(files, error.message());
    }
    for (const QString &file : existing(files))
        QFile::remove(file);
    lock->remove();
    outcome.recovered << output;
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
    if (!outcome.recovered.isEmpty())
        paragraphs << QStringLiteral("녹화 중에 프로그램이 종료되어, 녹화된 부분을 MP4로 복구했습니다.\n") +
                          listed(outcome.recovered);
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
