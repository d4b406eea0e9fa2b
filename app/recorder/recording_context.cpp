/*
 * Holds the names, the log and the lock of one recording at a time. choose_file_names has to come
 * first: the output, log and partial paths are built from its folder and base name, and before it
 * open_log opens nothing and mark writes nothing. mark then writes the lock and keeps a copy of
 * its content, which mark_stop_failed changes and writes again. A finished movie lies under its
 * hidden partial name until publish_output renames it, so validate_partial_output belongs before
 * that call.
 */
#include "recorder/recording_context.h"

#include "config/paths.h"
#include "platform/process_identity.h"
#include "platform/storage_problem.h"
#include "recorder/log.h"
#include "recorder/mp4_validation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tkl
{

QString read_text_tail(const std::optional<QString> &path, int max_chars)
{
    if (!path || max_chars <= 0)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A UTF-8 character takes at most 4 bytes and every undecodable sequence
    // becomes at least one character, so the last 4 * max_chars + 4 bytes
    // hold the last max_chars characters whole.
    const qint64 keep = 4 * static_cast<qint64>(max_chars) + 4;
    // A file of at most `keep` bytes is read from its start; the default of 5000 characters gives
    // 20004 bytes.
    if (file.size() > keep && !file.seek(file.size() - keep))
        return {};
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    const QString text = QString::fromUtf8(bytes);
    // Count characters (code points), not UTF-16 units, from the end.
    qsizetype begin = text.size();
    for (int count = 0; begin > 0 && count < max_chars; ++count) {
        --begin;
        // A surrogate pair counts as one character. For a text of "a" and one emoji (3 units) with
        // max_chars 1, begin goes from 3 to 2, sees the low half there, and steps on to 1, so the
        // emoji is kept whole.
        if (begin > 0 && text.at(begin).isLowSurrogate() && text.at(begin - 1).isHighSurrogate())
            --begin;
    }
    // Trimmed after the cut, so the result can be shorter than max_chars even for a long file.
    return text.mid(begin).trimmed();
}

RecordingContext::RecordingContext(RecorderPlatform platform) : _platform(std::move(platform))
{
}

RecordingContext::~RecordingContext()
{
    close_log();
}

void RecordingContext::choose_file_names(const QString &save_dir)
{
    _save_dir = save_dir;
    // The kept content belongs to the earlier names. Left in place, it would let mark_stop_failed
    // write the earlier recording's content under the new lock name.
    _marked.reset();
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString plain = QString::fromLatin1(APP_NAME) + QLatin1Char('_') + stamp;
    // A recording started in the same second as an earlier one gets "_2",
    // "_3", ... so that none of the earlier files is replaced.
    for (int n = 1;; ++n) {
        _base_name = n == 1 ? plain : QStringLiteral("%1_%2").arg(plain).arg(n);
        const QDir dir(save_dir);
        const QStringList names{_base_name + QStringLiteral(".mp4"),
                                QStringLiteral(".") + _base_name + QStringLiteral(".recording.log"),
                                QStringLiteral(".") + _base_name + QStringLiteral(".recording.ts"),
                                QStringLiteral(".") + _base_name + QStringLiteral(".recording.mp4"),
                                QStringLiteral(".") + _base_name + QStringLiteral("_segments")};
        // One leftover is enough to reject a base name, even a log without its movie: with only
        // ".<plain>.recording.log" present, n = 1 fails and the "_2" names are tried next.
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString &name) { return QFileInfo::exists(dir.filePath(name)); }))
            break;
    }
}

std::optional<QString> RecordingContext::output_path() const
{
    if (!named())
        return std::nullopt;
    return QDir(_save_dir).filePath(_base_name + QStringLiteral(".mp4"));
}

std::optional<QString> RecordingContext::log_path() const
{
    if (!named())
        return std::nullopt;
    return hidden_name(QStringLiteral(".recording.log"));
}

QString RecordingContext::hidden_name(const QString &suffix) const
{
    return QDir(_save_dir).filePath(QStringLiteral(".") + _base_name + suffix);
}

std::optional<QString> RecordingContext::partial_output_path() const
{
    if (!named())
        return std::nullopt;
    return hidden_name(QStringLiteral(".recording.mp4"));
}

std::optional<QString> RecordingContext::ffmpeg_path() const
{
    return _platform.tools.find(QStringLiteral("ffmpeg"));
}

std::optional<QString> RecordingContext::ffprobe_path() const
{
    return _platform.tools.find(QStringLiteral("ffprobe"));
}

std::optional<double> RecordingContext::media_seconds(const QString &path) const
{
    const auto ffprobe = ffprobe_path();
    // The tkl:: is needed: inside the class the bare name finds this one-argument member, not the
    // free function that takes ffprobe's path.
    return ffprobe ? tkl::media_seconds(*ffprobe, path) : std::nullopt;
}

std::optional<double> RecordingContext::picture_seconds(const QString &path) const
{
    const auto ffprobe = ffprobe_path();
    return ffprobe ? tkl::picture_seconds(*ffprobe, path) : std::nullopt;
}

void RecordingContext::open_log()
{
    // Comes before the name check, so an earlier recording's log is closed even when there is no
    // name to open a new one under.
    close_log();
    const auto path = log_path();
    if (!path)
        return;
    // Stays local until it is open: when either error below is thrown, _log_handle remains null
    // and the file object is freed.
    auto handle = std::make_unique<QFile>(*path);
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // The log is the first file of a recording: a full disk or a
        // read-only folder shows here, and the folder is what the user knows.
        if (const auto problem = platform::storage_problem(_save_dir))
            throw RecorderError(QStringLiteral("녹화 파일을 저장 폴더에 만들 수 없습니다.\n") + *problem);
        throw Error(
            QStringLiteral("녹화 로그 파일을 열 수 없습니다: %1\n%2").arg(*path, handle->errorString()));
    }
    _log_handle = std::move(handle);
}

void RecordingContext::close_log()
{
    if (_log_handle)
        _log_handle->close();
    _log_handle.reset();
}

QString RecordingContext::log_tail(int max_chars) const
{
    // Reads the file by its path through a handle of its own, so it also works after close_log.
    return read_text_tail(log_path(), max_chars);
}

void RecordingContext::mark(RecordingLockInfo info, std::initializer_list<platform::ChildProcess *> children)
{
    const auto output = output_path();
    const auto log = log_path();
    if (!output || !log)
        return;
    info.output = *output;
    info.log = *log;
    for (platform::ChildProcess *child : children) {
        // Null entries are allowed, so a back end can pass children it never started.
        if (!child || !child->running())
            continue;
        // A child whose identity can't be read is left out: its process id alone could later
        // belong to another process, and from_json drops such an entry anyway.
        if (const auto identity = platform::process_identity(child->pid()))
            info.children << RecordingChild{child->pid(), *identity};
    }
    // Copied before `info` is moved away below, and kept even when that write fails, so
    // mark_stop_failed still has content to write.
    _marked = info;
    // Without it the recording goes on; only its recovery after a crash is lost.
    if (!_lock.write(hidden_name(QString::fromLatin1(RECORDING_LOCK_SUFFIX)), std::move(info)))
        qCWarning(recorder_log, "the recording lock could not be written in %s", qPrintable(_save_dir));
}

void RecordingContext::mark_stop_failed()
{
    // The second test makes repeated calls harmless: the mark is rewritten once, and a later
    // mark() replaces the content and with it the flag.
    if (!_marked || _marked->stop_failed)
        return;
    _marked->stop_failed = true;
    if (!_lock.write(hidden_name(QString::fromLatin1(RECORDING_LOCK_SUFFIX)), *_marked))
        qCWarning(recorder_log, "the recording lock could not be written in %s", qPrintable(_save_dir));
}

void RecordingContext::unmark()
{
    _lock.remove();
    _marked.reset();
}

void RecordingContext::validate_partial_output() const
{
    validate_mp4(partial_output_path(), ffprobe_path());
}

void RecordingContext::publish_output() const
{
    // File names must have been chosen, since both optionals are dereferenced here. QFile::rename
    // does not overwrite: a file already at the output's name stays, and this throws with the
    // partial output still in place.
    if (!QFile::rename(*partial_output_path(), *output_path()))
        throw Error(QStringLiteral("완성된 MP4 파일의 이름을 바꾸지 못했습니다: %1").arg(*output_path()));
}

void RecordingContext::remove_outputs() const
{
    // A path that is absent or names no file is passed over, so this can be called at whatever
    // point the recording failed. The log and the lock are left alone.
    for (const auto &path : {partial_output_path(), output_path()}) {
        if (path)
            QFile::remove(*path);
    }
}

} // namespace tkl
