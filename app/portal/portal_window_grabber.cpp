/*
 * Gets a still picture of one window by starting a screen cast, keeping the first usable frame and
 * ending the cast. The steps depend on each other: the session yields a stream, the PipeWire
 * remote yields a descriptor, and the frame source needs both. Portal answers are awaited in local
 * event loops, while frames arrive on the stream's thread and are handed over through a
 * FirstPicture guarded by a mutex. The result is wrapped in a PictureScreenGrabber whose single
 * monitor has the picture's size.
 */
#include "portal/portal_window_grabber.h"

#include "platform/error.h"
#include "portal/log.h"
#include "portal/pipewire_frame_source.h"
#include "portal/portal_screen_grabber.h"
#include "portal/screencast_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <memory>
#include <mutex>
#include <optional>

namespace tkl::portal
{
namespace
{

// How long the stream's first picture is waited for once the window is picked.
constexpr int FIRST_PICTURE_TIMEOUT_MS = 10000;

// Qt names its 32-bit formats in two ways: ARGB32 and RGB32 describe a whole word, which lies in
// memory as B, G, R, A on a little-endian machine, while the RGBA8888 family names the bytes in
// order. Hence bgra maps to ARGB32, and bgrx to RGB32, which ignores the fourth byte.
QImage::Format image_format(PixelFormat format)
{
    switch (format) {
    case PixelFormat::bgra:
        return QImage::Format_ARGB32;
    case PixelFormat::rgbx:
        return QImage::Format_RGBX8888;
    case PixelFormat::rgba:
        return QImage::Format_RGBA8888;
    case PixelFormat::bgrx:
        break;
    }
    return QImage::Format_RGB32;
}

// The stream's first picture, or why none came; written on the stream's
// thread, read on the application's.
class FirstPicture
{
public:
    void offer(const VideoFrame &frame)
    {
        std::lock_guard lock(_mutex);
        // Later frames are dropped once a picture is held, and a frame without a size does not
        // count as the first.
        if (!_picture.isNull() || frame.size.isEmpty())
            return;
        // A QImage built on outside memory only refers to it, so copy() is needed for the picture
        // to outlive the frame's buffer.
        _picture = QImage(frame.pixels, frame.size.width(), frame.size.height(), frame.stride,
                          image_format(frame.format))
                       .copy();
    }

    void end(const QString &message)
    {
        std::lock_guard lock(_mutex);
        _end = message;
    }

    bool settled() const
    {
        std::lock_guard lock(_mutex);
        // The end of the stream settles the wait too, even with an empty message, which is why
        // _end is optional instead of a plain string.
        return !_picture.isNull() || _end.has_value();
    }

    QImage picture() const
    {
        std::lock_guard lock(_mutex);
        return _picture;
    }

    QString end_message() const
    {
        std::lock_guard lock(_mutex);
        return _end.value_or(QString());
    }

private:
    mutable std::mutex _mutex;
    QImage _picture;
    std::optional<QString> _end;
};

[[noreturn]] void fail(const Response &response)
{
    qCWarning(portal_log).noquote() << "window picture:" << response.detail;
    if (response.outcome == Outcome::refused)
        throw Declined(failure_message(Feature::window_capture, response));
    throw Error(failure_message(Feature::window_capture, response));
}

// Runs `begin` with a callback that stores its answer, and waits in a local
// event loop until that has come (the client's time-outs end every request).
template <typename Answer, typename Begin> Answer wait_for_answer(Begin begin)
{
    std::optional<Answer> answer;
    QEventLoop loop;
    begin([&](Answer given) {
        answer = std::move(given);
        loop.quit();
    });
    // If begin answered at once, quit() came before exec() and was lost, so entering the loop
    // would wait for nothing.
    if (!answer)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return std::move(*answer);
}

QImage window_picture(const Timeouts &timeouts)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        fail(Response{Outcome::no_portal, {}, {}});
    PortalClient client(bus, timeouts);
    ScreenCastSession session(client);

    ScreenCastRequest asked;
    asked.source_types = window_source;
    asked.mouse_visible = false; // as in every screenshot
    asked.persist = false;
    const ScreenCastStart started = wait_for_answer<ScreenCastStart>(
        [&](auto done) { session.start(asked, [done](const ScreenCastStart &answer) { done(answer); }); });
    if (!started.response.done())
        fail(started.response);
    if (started.streams.isEmpty())
        fail(Response{Outcome::failed, {}, QStringLiteral("no stream")});

    using Remote = std::pair<Response, std::shared_ptr<UniqueFd>>;
    // The descriptor travels in a shared pointer, so the answer can be passed on while a single
    // UniqueFd keeps ownership of it.
    const Remote remote = wait_for_answer<Remote>([&](auto done) {
        session.open_pipewire_remote([done](const Response &answer, UniqueFd fd) {
            done(Remote{answer, std::make_shared<UniqueFd>(std::move(fd))});
        });
    });
    if (!remote.first.done() || !remote.second->valid())
        fail(remote.first);

    // Shared with both callbacks below, so it stays alive as long as either of them may still run.
    const auto first = std::make_shared<FirstPicture>();
    PipeWireFrameSource source([first](const VideoFrame &frame) { first->offer(frame); });
    // The direct connection records the end on the thread that emits it, without waiting for this
    // thread to process events.
    QObject::connect(
        &source, &PipeWireFrameSource::ended, &source,
        [first](const QString &message) { first->end(message); }, Qt::DirectConnection);
    // release() gives up ownership, so the descriptor is not closed a second time when remote goes
    // out of scope.
    source.start(remote.second->release(), started.streams.first().node_id);

    QElapsedTimer waited;
    waited.start();
    // Polls because the stream's thread does not wake this one. Events are still processed so that
    // D-Bus signals and repaints go on, and the short sleep keeps the loop from spinning when none
    // are pending.
    while (!first->settled() && waited.elapsed() < FIRST_PICTURE_TIMEOUT_MS) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    source.stop();
    session.close();
    const QImage picture = first->picture();
    // The picture is checked before the end message, so a stream that delivered a frame and then
    // ended still succeeds. After a plain time-out the message is empty and the error has just its
    // first line.
    if (picture.isNull()) {
        const QString why = first->end_message();
        qCWarning(portal_log).noquote() << "window picture: no picture came" << why;
        throw Error(QStringLiteral("선택한 창의 화면을 받지 못했습니다.") +
                    (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
    }
    qCInfo(portal_log) << "window picture:" << picture.size();
    return picture;
}

} // namespace

platform::ScreenGrabberOpener portal_window_grabber_opener(const Timeouts &timeouts)
{
    return [timeouts]() -> std::unique_ptr<platform::ScreenGrabber> {
        const QImage picture = window_picture(timeouts);
        // The logical rectangle equals the picture's size, so the grabber's scale is 1: an 800 by
        // 600 picture gives an 800 by 600 monitor, whatever the desktop's own scale.
        const QRect whole(QPoint(0, 0), picture.size());
        return std::make_unique<PictureScreenGrabber>(picture, std::vector<QRect>{whole});
    };
}

} // namespace tkl::portal
