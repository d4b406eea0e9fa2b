#include "recorder/recorder.h"

#include "config/paths.h"
#include "platform/folders.h"
#include "platform/process_identity.h"
#include "platform/storage_problem.h"
#include "recorder/ffmpeg_commands.h"
#include "recorder/log.h"
#include "recorder/mp4_validation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tkl
{
namespace
{

void remove_file(const std::optional<QString> &path)
{
    if (path)
        QFile::remove(*path);
}

// Less free space than this in the save folder counts as a full disk.
constexpr qint64 LOW_DISK_BYTES = 256 * 1024;

void remove_tree(const std::optional<QString> &path)
{
    if (path && QFileInfo(*path).isDir())
        QDir(*path).removeRecursively();
}

} // namespace

Recorder::Recorder(RecorderPlatform platform)
    : _backend(make_recorder_backend(platform)), _platform(std::move(platform))
{
}

Recorder::~Recorder()
{
    _close_log();
}

QString Recorder::start(const RecordTarget &target, const QString &save_dir, int fps, bool microphone,
                        bool system_audio, bool mouse_visible, std::optional<qint64> x11_window)
{
    if (_recording_in_progress())
        throw RecorderError(QStringLiteral("이미 녹화 프로세스가 실행 중입니다."));
    if (const std::optional<QString> reason = platform::make_folder(save_dir))
        throw RecorderError(QStringLiteral("저장 폴더를 만들 수 없습니다: %1\n%2").arg(save_dir, *reason));

    _choose_file_names(save_dir);
    _fps = std::clamp(fps, 15, 60);
    _paused = false;
    _microphone = microphone;
    _system_audio = system_audio;
    _mouse_visible = mouse_visible;
    _x11_window = x11_window;
    _last_stretch_seconds.reset();
    RecordTarget normalised = target;
    normalised.left = std::max(target.left, 0);
    normalised.top = std::max(target.top, 0);
    normalised.width = _even(target.width);
    normalised.height = _even(target.height);
    _target = normalised;
    _started_once = true;
    _backend->start(*this);
    return *_output_path;
}

void Recorder::pause()
{
    _last_stretch_seconds.reset();
    _backend->pause(*this);
}

void Recorder::resume()
{
    _backend->resume(*this);
}

QString Recorder::stop()
{
    _last_stretch_seconds.reset();
    try {
        _backend->finish(*this);
        _publish_output();
    } catch (const RecorderError &e) {
        remove_file(_partial_output_path());
        throw RecorderError(_with_kept_media(e.message()));
    } catch (const Error &e) {
        remove_file(_partial_output_path());
        throw Error(_with_kept_media(e.message()));
    }
    _cleanup_success_files();
    return *_output_path;
}

bool Recorder::capture_ended()
{
    return _process && !_paused && !_process->running();
}

QString Recorder::capture_end_reason() const
{
    const QString tail = _read_log_tail(_log_path, 2000);
    QStorageInfo storage(_save_dir);
    storage.refresh();
    const bool disk_full = tail.contains(QLatin1String("No space left on device")) ||
                           (storage.isValid() && storage.bytesAvailable() < LOW_DISK_BYTES);
    if (disk_full)
        return QStringLiteral("저장 폴더의 디스크가 가득 차서 녹화를 멈췄습니다.\n") + _save_dir;
    QString reason = QStringLiteral("녹화 프로그램이 예기치 않게 끝나서 녹화를 멈췄습니다.");
    if (!tail.isEmpty())
        reason += QStringLiteral("\n\n") + tail;
    return reason;
}

RecorderView Recorder::view()
{
    RecorderView v;
    v.backend = _started_once ? _backend->name() : QString();
    v.output_path = _output_path;
    v.temp_path = _temp_path;
    v.log_path = _log_path;
    v.segment_dir = _segment_dir;
    v.paused = _paused;
    v.fps = _fps;
    v.has_capture_child = _process != nullptr;
    v.capture_running = _process && _process->running();
    v.capture_pid = _process ? _process->pid() : 0;
    v.system_audio_helper_running = _system_audio_process && _system_audio_process->running();
    v.stream_parts = _stream_parts;
    v.video_segments = _video_segments;
    v.system_audio_segments = _system_audio_segments;
    v.prepared_segments = _prepared_segments;
    return v;
}

std::optional<QString> Recorder::ffmpeg_path() const
{
    return _platform.tools.find(QStringLiteral("ffmpeg"));
}

std::optional<QString> Recorder::ffprobe_path() const
{
    return _platform.tools.find(QStringLiteral("ffprobe"));
}

int Recorder::_even(double value, int minimum)
{
    const double whole = std::isnan(value) ? minimum : std::trunc(value);
    // Values beyond int are no screen size; they end up at the largest even int.
    int result = static_cast<int>(std::clamp(whole, static_cast<double>(std::numeric_limits<int>::min()),
                                             static_cast<double>(std::numeric_limits<int>::max())));
    result = std::max(result, minimum);
    if (result % 2 != 0)
        result -= 1;
    return result;
}

QString Recorder::_read_log_tail(const std::optional<QString> &path, int max_chars)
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
        if (begin > 0 && text.at(begin).isLowSurrogate() && text.at(begin - 1).isHighSurrogate())
            --begin;
    }
    return text.mid(begin).trimmed();
}

void Recorder::_open_log()
{
    _close_log();
    if (!_log_path)
        return;
    auto handle = std::make_unique<QFile>(*_log_path);
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        // The log is the first file of a recording: a full disk or a
        // read-only folder shows here, and the folder is what the user knows.
        if (const auto problem = platform::storage_problem(_save_dir))
            throw RecorderError(QStringLiteral("녹화 파일을 저장 폴더에 만들 수 없습니다.\n") + *problem);
        throw Error(
            QStringLiteral("녹화 로그 파일을 열 수 없습니다: %1\n%2").arg(*_log_path, handle->errorString()));
    }
    _log_handle = std::move(handle);
}

void Recorder::_close_log()
{
    if (_log_handle)
        _log_handle->close();
    _log_handle.reset();
}

void Recorder::_validate_mp4()
{
    validate_mp4(_partial_output_path(), ffprobe_path());
}

void Recorder::_publish_output()
{
    const QString partial = *_partial_output_path();
    if (!QFile::rename(partial, *_output_path)) {
        throw Error(QStringLiteral("완성된 MP4 파일의 이름을 바꾸지 못했습니다: %1").arg(*_output_path));
    }
}

QString Recorder::_with_kept_media(const QString &message) const
{
    QStringList kept;
    for (const QString &part : std::as_const(_stream_parts)) {
        if (QFileInfo(part).size() > 0)
            kept << part;
    }
    if (_segment_dir && QFileInfo(*_segment_dir).isDir() && !QDir(*_segment_dir).isEmpty())
        kept << *_segment_dir;
    if (kept.isEmpty())
        return message;
    return message + QStringLiteral("\n\n녹화된 영상은 다음 위치에 남아 있습니다:\n") +
           kept.join(QLatin1Char('\n'));
}

std::optional<double> Recorder::_media_seconds(const QString &path) const
{
    const auto ffprobe = ffprobe_path();
    return ffprobe ? media_seconds(*ffprobe, path) : std::nullopt;
}

std::optional<double> Recorder::_picture_seconds(const QString &path) const
{
    const auto ffprobe = ffprobe_path();
    return ffprobe ? picture_seconds(*ffprobe, path) : std::nullopt;
}

void Recorder::_cleanup_success_files()
{
    remove_file(_temp_path);
    for (const QString &part : std::as_const(_stream_parts))
        remove_file(part);
    remove_file(_concat_list_path());
    remove_file(_progress_path());
    remove_file(_log_path);
    remove_tree(_segment_dir);
    // Last: a crash before this line leaves the mark for the recovery.
    _unmark_recording();
}

void Recorder::_cleanup_failed_files()
{
    remove_file(_temp_path);
    for (const QString &part : std::as_const(_stream_parts))
        remove_file(part);
    remove_file(_concat_list_path());
    remove_file(_progress_path());
    remove_file(_partial_output_path());
    remove_file(_output_path);
    remove_tree(_segment_dir);
    // Last: a crash before this line leaves the mark for the recovery.
    _unmark_recording();
}

void Recorder::_mark_recording()
{
    if (!_output_path || !_log_path || _base_name.isEmpty())
        return;
    RecordingLockInfo info;
    info.output = *_output_path;
    info.parts = _stream_parts;
    info.join_list = _concat_list_path().value_or(QString());
    info.log = *_log_path;
    if (_segment_dir) {
        info.segment_dir = *_segment_dir;
        info.microphone = _microphone;
    }
    // Where the system does not end the capture with the program, the
    // recovery ends it (when it is still that process).
    for (platform::ChildProcess *child : {_process.get(), _system_audio_process.get()}) {
        if (!child || !child->running())
            continue;
        if (const auto identity = platform::process_identity(child->pid()))
            info.children << RecordingChild{child->pid(), *identity};
    }
    // Without it the recording goes on; only its recovery after a crash is lost.
    if (!_lock.write(_hidden_name(QString::fromLatin1(RECORDING_LOCK_SUFFIX)), info))
        qCWarning(recorder_log, "the recording lock could not be written in %s", qPrintable(_save_dir));
}

void Recorder::_unmark_recording()
{
    _lock.remove();
}

bool Recorder::_recording_in_progress()
{
    // Between stretches no child runs, but the recording is not over.
    return _process && (_process->running() || _paused);
}

void Recorder::_choose_file_names(const QString &save_dir)
{
    _save_dir = save_dir;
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
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString &name) { return QFileInfo::exists(dir.filePath(name)); }))
            break;
    }
    _output_path = QDir(save_dir).filePath(_base_name + QStringLiteral(".mp4"));
    _log_path = _hidden_name(QStringLiteral(".recording.log"));
}

QString Recorder::_hidden_name(const QString &suffix) const
{
    return QDir(_save_dir).filePath(QStringLiteral(".") + _base_name + suffix);
}

std::optional<QString> Recorder::_concat_list_path() const
{
    if (_base_name.isEmpty())
        return std::nullopt;
    return _hidden_name(QStringLiteral(".recording.concat.txt"));
}

std::optional<QString> Recorder::_partial_output_path() const
{
    if (_base_name.isEmpty())
        return std::nullopt;
    return _hidden_name(QStringLiteral(".recording.mp4"));
}

std::optional<QString> Recorder::_progress_path() const
{
    if (_base_name.isEmpty())
        return std::nullopt;
    return _hidden_name(QStringLiteral(".recording.progress"));
}

} // namespace tkl
