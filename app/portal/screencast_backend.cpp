// The pictures reach FFmpeg on a pipe of this program's, written by a thread
// of its own at the recording's rate: the stream sends a picture only when
// the screen changes, and FFmpeg counts each raw picture as 1/fps s whenever
// it comes. So the writer repeats the last picture while none comes and
// writes only the newest of those that came within one period.

#include "portal/screencast_backend.h"

#include "portal/log.h"
#include "portal/pipewire_frame_source.h"
#include "portal/screencast_session.h"
#include "portal/unique_fd.h"
#include "recorder/capture_input.h"
#include "recorder/ffmpeg_capture_backend.h"
#include "recorder/raw_video_command.h"
#include "recorder/recording_context.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <signal.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tkl::portal
{
namespace
{

// How long the start waits for the stream's first picture.
constexpr int FIRST_PICTURE_TIMEOUT_MS = 10000;

// The newest picture of the stream, at the size the recording began with,
// and the end of the stream.
class LatestPicture
{
public:
    // On the stream's thread.
    void offer(const VideoFrame &frame)
    {
        std::lock_guard lock(_mutex);
        if (!_size.isValid()) {
            _size = frame.size;
            _format = frame.format;
        }
        const int row_bytes = _size.width() * 4;
        _pixels.resize(size_t(row_bytes) * size_t(_size.height()));
        // A source whose size changed (a resized window) is cut or filled
        // with black to the size FFmpeg was told.
        const int rows = std::min(_size.height(), frame.size.height());
        const int copied = std::min(row_bytes, frame.size.width() * 4);
        for (int y = 0; y < _size.height(); ++y) {
            uchar *row = _pixels.data() + size_t(y) * size_t(row_bytes);
            if (y < rows)
                std::memcpy(row, frame.pixels + qsizetype(y) * frame.stride, size_t(copied));
            std::memset(row + copied, 0, size_t(row_bytes - copied));
        }
        ++_serial;
        _changed.notify_all();
    }

    void end()
    {
        std::lock_guard lock(_mutex);
        _ended = true;
        _changed.notify_all();
    }

    bool ended() const
    {
        std::lock_guard lock(_mutex);
        return _ended;
    }

    // The size and format of the first picture; absent before it came.
    std::optional<std::pair<QSize, PixelFormat>> first_format() const
    {
        std::lock_guard lock(_mutex);
        return _serial > 0 ? std::optional(std::pair(_size, _format)) : std::nullopt;
    }

    // Waits until `deadline`, or `stop`, or the end. Copies the picture
    // into `out` when it is newer than `serial`. False on stop or end.
    template <typename Clock>
    bool take(std::vector<uchar> &out, quint64 &serial, const std::chrono::time_point<Clock> &deadline,
              const bool &stop)
    {
        std::unique_lock lock(_mutex);
        _changed.wait_until(lock, deadline, [&] { return stop || _ended; });
        if (stop || _ended)
            return false;
        if (_serial != serial) {
            out = _pixels;
            serial = _serial;
        }
        return true;
    }

    // For a waiter's stop flag, which is read under this lock.
    std::mutex &mutex() { return _mutex; }
    std::condition_variable &changed() { return _changed; }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    QSize _size;
    PixelFormat _format = PixelFormat::bgrx;
    std::vector<uchar> _pixels;
    quint64 _serial = 0;
    bool _ended = false;
};

// Writes all of `data`; false when the reader has gone.
bool write_all(int fd, const uchar *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

// One stretch's writer: a picture each 1/fps s into `fd` (owned, closed when
// it stops, which is the end of FFmpeg's input).
class PacedWriter
{
public:
    PacedWriter(LatestPicture &latest, UniqueFd fd, int fps)
        : _latest(latest), _thread([this, fd = fd.release(), fps] { _run(UniqueFd(fd), fps); })
    {
    }

    ~PacedWriter()
    {
        {
            std::lock_guard lock(_latest.mutex());
            _stop = true;
            _latest.changed().notify_all();
        }
        _thread.join();
    }

    PacedWriter(const PacedWriter &) = delete;
    PacedWriter &operator=(const PacedWriter &) = delete;

private:
    void _run(UniqueFd fd, int fps)
    {
        // A reader that has ended makes the write fail (EPIPE) instead of
        // ending the program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);

        using Clock = std::chrono::steady_clock;
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
        std::vector<uchar> picture;
        quint64 serial = 0;
        auto next = Clock::now();
        while (_latest.take(picture, serial, next, _stop)) {
            if (!picture.empty() && !write_all(fd.get(), picture.data(), picture.size()))
                break;
            next += period;
            // A writer held up for long (FFmpeg behind) does not make up the
            // time with a burst of copies.
            const auto now = Clock::now();
            if (now - next > std::chrono::seconds(1))
                next = now;
        }
        timespec none{};
        while (sigtimedwait(&pipe_signal, nullptr, &none) > 0) {
        }
    }

    LatestPicture &_latest;
    bool _stop = false;
    std::thread _thread;
};

// Waits in a local event loop until `ready` or `timeout_ms`.
void wait_until(const std::function<bool()> &ready, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!ready() && waited.elapsed() < timeout_ms) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
}

class ScreenCastInput final : public CaptureInput
{
public:
    ScreenCastInput(RestoreTokenStore tokens, const Timeouts &timeouts)
        : _tokens(std::move(tokens)), _timeouts(timeouts)
    {
    }
    ~ScreenCastInput() override { close(); }

    QString name() const override { return QStringLiteral("screencast"); }

    void open(const RecordingRequest &request) override
    {
        // Nothing of an earlier recording's session carries over: not its
        // end (a refused start's session is closed by the desktop), nor the
        // size of its pictures.
        close();
        _latest = std::make_shared<LatestPicture>();
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            fail(Response{Outcome::no_portal, {}, {}});
        _client = std::make_unique<PortalClient>(bus, _timeouts);
        _session = std::make_unique<ScreenCastSession>(*_client);
        QObject::connect(_session.get(), &ScreenCastSession::closed, _session.get(), [latest = _latest] {
            qCInfo(portal_log) << "screen cast: the desktop ended the session";
            latest->end();
        });

        ScreenCastRequest asked;
        const bool window =
            request.target.desktop_picks_window || request.x11_window || request.target.window_title;
        asked.source_types = window ? window_source : monitor_source;
        asked.mouse_visible = request.mouse_visible;
        // The kept permission is for the monitor the user shared; a window
        // is picked anew each time, and no permission is kept for it.
        asked.persist = !window;
        asked.restore_token = !window && _tokens.load ? _tokens.load() : QString();
        std::optional<ScreenCastStart> started;
        {
            QEventLoop loop;
            _session->start(asked, [&](const ScreenCastStart &answer) {
                started = answer;
                loop.quit();
            });
            if (!started)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!started->response.done())
            fail(started->response);
        if (started->streams.isEmpty())
            fail(Response{Outcome::failed, {}, QStringLiteral("no stream")});
        if (!window && _tokens.store && !started->restore_token.isEmpty() &&
            started->restore_token != asked.restore_token) {
            try {
                _tokens.store(started->restore_token);
            } catch (const Error &error) {
                qCWarning(portal_log).noquote() << "restore token not kept:" << error.message();
            }
        }
        _stream = started->streams.first();

        std::optional<Response> remote_answer;
        UniqueFd remote;
        {
            QEventLoop loop;
            _session->open_pipewire_remote([&](const Response &answer, UniqueFd fd) {
                remote_answer = answer;
                remote = std::move(fd);
                loop.quit();
            });
            if (!remote_answer)
                loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        if (!remote_answer->done() || !remote.valid())
            fail(*remote_answer);

        _source = std::make_unique<PipeWireFrameSource>(
            [latest = _latest](const VideoFrame &frame) { latest->offer(frame); });
        QObject::connect(
            _source.get(), &PipeWireFrameSource::ended, _source.get(),
            [latest = _latest](const QString &message) {
                qCInfo(portal_log).noquote() << "screen cast stream ended:" << message;
                latest->end();
            },
            // On the stream's thread: the writer stops even while
            // the engine's thread is busy.
            Qt::DirectConnection);
        try {
            _source->start(remote.release(), _stream.node_id);
        } catch (const Error &error) {
            throw RecorderError(error.message());
        }
        wait_until([&] { return _latest->first_format() || _latest->ended(); }, FIRST_PICTURE_TIMEOUT_MS);
        const auto format = _latest->first_format();
        if (!format)
            throw RecorderError(QStringLiteral("화면 공유 스트림에서 화면을 받지 못했습니다."));
        _size = format->first;
        _format = format->second;
        _crop = crop_of(request);
        _request_fps = request.fps > 0 ? request.fps : 30;
    }

    QRect encoded_area(const RecordingRequest &, const platform::ScreenScales &) const override
    {
        return _crop.value_or(QRect(QPoint(0, 0), _size));
    }

    QStringList command(const RecordingRequest &request, const StretchCommand &stretch,
                        const platform::ScreenScales &) const override
    {
        _with_sound = !stretch.sound.inputs.isEmpty();
        return ffmpeg_commands::raw_video_capture_command(stretch.ffmpeg, {_size, _format, request.fps},
                                                          stretch.stream_path, _crop, stretch.encoder,
                                                          stretch.sound);
    }

    void prepare_child(platform::ChildOptions &options) override
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw RecorderError(QStringLiteral("녹화용 파이프를 만들지 못했습니다.\n") +
                                QString::fromLocal8Bit(std::strerror(errno)));
        _read_end = UniqueFd(ends[0]);
        _write_end = UniqueFd(ends[1]);
        options.stdin_pipe = false;
        options.stdin_fd = _read_end.get();
    }

    void child_started() override
    {
        _read_end.reset();
        _writer.reset();
        _writer = std::make_unique<PacedWriter>(*_latest, std::move(_write_end), _request_fps);
    }

    void child_failed() override { _end_writer(); }

    bool quit(platform::ChildProcess &child, int wait_ms) override
    {
        _end_writer();
        // The end of the pictures ends FFmpeg; the sound inputs would go on,
        // so with sound it is told to finish as on "q" (an interrupt).
        if (_with_sound)
            child.interrupt();
        return child.wait(wait_ms);
    }

    void close() override
    {
        _end_writer();
        _source.reset();
        if (_session)
            _session->close();
        _session.reset();
        _client.reset();
    }

private:
    [[noreturn]] static void fail(const Response &response)
    {
        qCWarning(portal_log).noquote() << "screen cast:" << response.detail;
        if (response.outcome == Outcome::refused)
            throw Declined(failure_message(Feature::screencast, response));
        throw RecorderError(failure_message(Feature::screencast, response));
    }

    void _end_writer()
    {
        _writer.reset(); // closes FFmpeg's input
        _read_end.reset();
        _write_end.reset();
    }

    // The recorded part of the stream's picture, in its pixels; absent for
    // all of it. The target is in Qt's coordinates, the stream in the
    // compositor's pixels of its monitor.
    std::optional<QRect> crop_of(const RecordingRequest &request) const
    {
        if (_stream.source_type == window_source)
            return std::nullopt;
        const RecordTarget &target = request.target;
        const QRect device = platform::ScreenScales::from_application().to_device(
            QRect(target.left, target.top, target.width, target.height));
        QRect in_stream = device.translated(-_stream.position);
        if (_stream.size.isValid() && !_stream.size.isEmpty() && _stream.size != _size) {
            const double sx = double(_size.width()) / _stream.size.width();
            const double sy = double(_size.height()) / _stream.size.height();
            in_stream = QRect(
                QPoint(int(std::lround(in_stream.left() * sx)), int(std::lround(in_stream.top() * sy))),
                QSize(int(std::lround(in_stream.width() * sx)), int(std::lround(in_stream.height() * sy))));
        }
        const QRect whole(QPoint(0, 0), _size);
        const QRect kept = in_stream.intersected(whole);
        if (kept.isEmpty())
            throw RecorderError(QStringLiteral("선택한 영역이 공유된 화면 밖에 있습니다."));
        if (kept == whole)
            return std::nullopt;
        return kept;
    }

    RestoreTokenStore _tokens;
    Timeouts _timeouts;
    std::unique_ptr<PortalClient> _client;
    std::unique_ptr<ScreenCastSession> _session;
    std::shared_ptr<LatestPicture> _latest = std::make_shared<LatestPicture>();
    std::unique_ptr<PipeWireFrameSource> _source;
    ScreenCastStream _stream;
    QSize _size;
    PixelFormat _format = PixelFormat::bgrx;
    std::optional<QRect> _crop;
    UniqueFd _read_end;
    UniqueFd _write_end;
    std::unique_ptr<PacedWriter> _writer;
    // Whether the running stretch's FFmpeg records sound.
    mutable bool _with_sound = false;
    int _request_fps = 30;
};

} // namespace

RecorderBackendFactory screencast_recorder(RestoreTokenStore tokens, const Timeouts &timeouts)
{
    return [tokens, timeouts](RecordingContext &context) -> std::unique_ptr<RecorderBackend> {
        return std::make_unique<FfmpegCaptureBackend>(context,
                                                      std::make_unique<ScreenCastInput>(tokens, timeouts));
    };
}

} // namespace tkl::portal
