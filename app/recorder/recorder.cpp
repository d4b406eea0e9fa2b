#include "recorder/recorder.h"

#include "config/paths.h"
#include "platform/folders.h"
#include "recorder/mp4_validation.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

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

void remove_tree(const std::optional<QString> &path)
{
    if (path && QFileInfo(*path).isDir())
        QDir(*path).removeRecursively();
}

} // namespace

Recorder::Recorder(RecorderPlatform platform) : _platform(std::move(platform))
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
    paused = false;
    _microphone = microphone;
    _system_audio = system_audio;
    _mouse_visible = mouse_visible;
    _x11_window = x11_window;
    RecordTarget normalised = target;
    normalised.left = std::max(target.left, 0);
    normalised.top = std::max(target.top, 0);
    normalised.width = _even(target.width);
    normalised.height = _even(target.height);
    _target = normalised;

    if (_platform.capture == ScreenCaptureBackend::macos_screencapture) {
        _start_macos();
        return *output_path;
    }
    _backend = QStringLiteral("ffmpeg");
    temp_path = _hidden_name(QStringLiteral(".recording.ts"));
    _stream_parts = QStringList{*temp_path};
    _start_ffmpeg_capture(*temp_path, true);
    return *output_path;
}

void Recorder::pause()
{
    if (_backend == QLatin1String("macos_screencapture"))
        return _pause_macos();
    _pause_ffmpeg();
}

void Recorder::resume()
{
    if (_backend == QLatin1String("macos_screencapture"))
        return _resume_macos();
    _resume_ffmpeg();
}

QString Recorder::stop()
{
    if (_backend == QLatin1String("macos_screencapture"))
        return _stop_macos();
    return _stop_ffmpeg();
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
    if (!log_path)
        return;
    auto handle = std::make_unique<QFile>(*log_path);
    if (!handle->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw Error(
            QStringLiteral("녹화 로그 파일을 열 수 없습니다: %1\n%2").arg(*log_path, handle->errorString()));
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
    validate_mp4(output_path, ffprobe_path());
}

void Recorder::_cleanup_success_files()
{
    remove_file(temp_path);
    for (const QString &part : std::as_const(_stream_parts))
        remove_file(part);
    remove_file(_concat_list_path());
    remove_file(log_path);
    remove_tree(_segment_dir);
}

void Recorder::_cleanup_failed_files()
{
    remove_file(temp_path);
    for (const QString &part : std::as_const(_stream_parts))
        remove_file(part);
    remove_file(_concat_list_path());
    remove_file(output_path);
    remove_tree(_segment_dir);
}

bool Recorder::_recording_in_progress()
{
    // Between stretches no child runs, but the recording is not over.
    return process && (process->running() || paused);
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
                                QStringLiteral(".") + _base_name + QStringLiteral("_segments")};
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString &name) { return QFileInfo::exists(dir.filePath(name)); }))
            break;
    }
    output_path = QDir(save_dir).filePath(_base_name + QStringLiteral(".mp4"));
    log_path = _hidden_name(QStringLiteral(".recording.log"));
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

} // namespace tkl
