/*
 * Drives one recording at a time and leaves the capturing to a backend. start tidies the request,
 * stores it in the RecordingContext shared with the backend and launches it; pause, resume and the
 * state queries are passed on. stop lets the backend finish, publishes the output and only then
 * clears up. When either end fails the error is passed on, but a failed start removes its files,
 * while a failed stop keeps the backend's media and names it in the message.
 */
#include "recorder/recorder.h"

#include "platform/folders.h"
#include "recorder/log.h"

#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tkl
{
namespace
{

// Less free space than this in the save folder counts as a full disk.
constexpr qint64 LOW_DISK_BYTES = 256 * 1024;

} // namespace

Recorder::Recorder(RecorderPlatform platform)
    : _context(std::make_unique<RecordingContext>(std::move(platform)))
{
    // A missing factory and one that returns null both lead to the unavailable backend, so
    // _backend is never null and the other methods use it without a test.
    const RecorderBackendFactory &make = _context->platform().make_backend;
    _backend = make ? make(*_context) : nullptr;
    if (!_backend)
        _backend = make_unavailable_recorder_backend(
            QStringLiteral("이 환경에서는 화면을 녹화할 수 없습니다. 스크린샷은 찍을 수 있습니다."));
}

Recorder::~Recorder() = default;

QString Recorder::start(const RecordTarget &target, const QString &save_dir, int fps, bool microphone,
                        bool system_audio, bool mouse_visible, std::optional<qint64> x11_window)
{
    // Tested before anything changes, so a refused second start leaves the running recording's
    // names and request alone.
    if (_backend->in_progress())
        throw RecorderError(QStringLiteral("이미 녹화 프로세스가 실행 중입니다."));
    if (const std::optional<QString> reason = platform::make_folder(save_dir))
        throw RecorderError(QStringLiteral("저장 폴더를 만들 수 없습니다: %1\n%2").arg(save_dir, *reason));

    RecordingRequest request;
    request.target = target;
    request.target.left = std::max(target.left, 0);
    request.target.top = std::max(target.top, 0);
    request.target.width = _even(target.width);
    request.target.height = _even(target.height);
    request.save_dir = save_dir;
    // Rates outside the range are moved to its nearest end: 5 becomes 15 and 120 becomes 60.
    request.fps = std::clamp(fps, 15, 60);
    request.microphone = microphone;
    request.system_audio = system_audio;
    request.mouse_visible = mouse_visible;
    request.x11_window = x11_window;
    // The backend's start takes no arguments and works from the context, so the names and the
    // request have to be there first.
    _context->choose_file_names(save_dir);
    _context->set_request(request);
    // Set before the attempt, so view() names the backend even after a start that failed.
    _started_once = true;
    try {
        _backend->start();
    } catch (...) {
        // Nothing of a recording that never began stays but its log.
        _backend->remove_files(false);
        _context->remove_outputs();
        _context->unmark();
        throw;
    }
    return *_context->output_path();
}

void Recorder::pause()
{
    _backend->pause();
}

void Recorder::resume()
{
    _backend->resume();
}

QString Recorder::stop()
{
    // Cleared first, so a stop that fails does not leave the notice of an earlier recording.
    _stop_notice.clear();
    // What a failed stop leaves is recovered at the next start, which then
    // tells that the stop failed.
    const auto failed = [this] {
        // Only the partial output is deleted here. The backend's remove_files is not called, so
        // the recorded media stays for _with_kept_media to list.
        _context->close_log();
        if (const auto partial = _context->partial_output_path())
            QFile::remove(*partial);
        _context->mark_stop_failed();
    };
    // RecorderError derives from Error, so its handler has to come first; the one for Error would
    // rethrow it as a plain Error. Publishing shares the block, so a failure there keeps the media
    // as well.
    try {
        _backend->finish();
        _context->publish_output();
    } catch (const RecorderError &e) {
        failed();
        throw RecorderError(_with_kept_media(e.message()));
    } catch (const Error &e) {
        failed();
        throw Error(_with_kept_media(e.message()));
    }
    _stop_notice = _backend->finish_notice();
    // The backend's working files may go only now that the output is published; until then they
    // can be the only copy of the recording.
    _backend->remove_files(true);
    if (const auto log = _context->log_path())
        QFile::remove(*log);
    // Last: a crash before this line leaves the mark for the recovery.
    _context->unmark();
    return *_context->output_path();
}

bool Recorder::paused() const
{
    return _backend->paused();
}

bool Recorder::capture_ended() const
{
    return _backend->capture_ended();
}

std::optional<double> Recorder::last_stretch_seconds() const
{
    return _backend->last_stretch_seconds();
}

QString Recorder::capture_end_reason() const
{
    const QString tail = _context->log_tail(2000);
    QStorageInfo storage(_context->save_dir());
    storage.refresh();
    // Either sign is enough: the log text still tells of a full disk after space was freed, and
    // the free space tells of one when the log is silent. The validity test matters because an
    // invalid QStorageInfo reports -1 bytes, which would pass as full.
    const bool disk_full = tail.contains(QLatin1String("No space left on device")) ||
                           (storage.isValid() && storage.bytesAvailable() < LOW_DISK_BYTES);
    if (disk_full)
        return QStringLiteral("저장 폴더의 디스크가 가득 차서 녹화를 멈췄습니다.\n") + _context->save_dir();
    QString reason = QStringLiteral("녹화 프로그램이 예기치 않게 끝나서 녹화를 멈췄습니다.");
    if (!tail.isEmpty())
        reason += QStringLiteral("\n\n") + tail;
    return reason;
}

RecorderView Recorder::view() const
{
    RecorderView v;
    v.backend = _started_once ? _backend->name() : QString();
    v.output_path = _context->output_path();
    v.log_path = _context->log_path();
    v.fps = _context->request().fps;
    // Comes last, so what the backend fills in stands over the values set above.
    _backend->describe(v);
    return v;
}

std::optional<QString> Recorder::ffmpeg_path() const
{
    return _context->ffmpeg_path();
}

std::optional<QString> Recorder::ffprobe_path() const
{
    return _context->ffprobe_path();
}

int Recorder::_even(double value, int minimum)
{
    // Turns a size into an even int. With a minimum of 2, 641.9 is cut to 641 and then lowered to
    // 640, while 0 and NaN give 2. The clamp has to precede the cast, since converting a double
    // beyond int's range is undefined. Evening comes after the minimum, so an odd minimum can
    // yield one less: 3 gives 2.
    const double whole = std::isnan(value) ? minimum : std::trunc(value);
    // Values beyond int are no screen size; they end up at the largest even int.
    int result = static_cast<int>(std::clamp(whole, static_cast<double>(std::numeric_limits<int>::min()),
                                             static_cast<double>(std::numeric_limits<int>::max())));
    result = std::max(result, minimum);
    if (result % 2 != 0)
        result -= 1;
    return result;
}

QString Recorder::_with_kept_media(const QString &message) const
{
    // With nothing kept the message stays as it is; otherwise the paths follow it, one on each
    // line.
    const QStringList kept = _backend->kept_media();
    if (kept.isEmpty())
        return message;
    return message + QStringLiteral("\n\n녹화된 영상은 다음 위치에 남아 있습니다:\n") +
           kept.join(QLatin1Char('\n'));
}

} // namespace tkl
