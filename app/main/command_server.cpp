/*
 * Carries requests from the InstanceServer to the main window and brings the window's reports back
 * as replies. _on_request performs a request at once, queues it or answers it as busy; _perform
 * puts it in _pending before calling the window, and _on_report matches a report to it, frees the
 * slot and replies. The queue is emptied by _perform_queued, called through a zero timer so that
 * it runs after the current signal has been handled.
 */
#include "main/command_server.h"

#include "instance/instance_server.h"
#include "main/main_window.h"

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QTimer>

namespace tkl
{
namespace
{

ReplyStatus reply_status(CommandReport::Status status)
{
    switch (status) {
    case CommandReport::Status::ok:
        return ReplyStatus::ok;
    case CommandReport::Status::cancelled:
        return ReplyStatus::cancelled;
    // The break lets the function end in a return for a value outside the enum too, which then
    // counts as failed.
    case CommandReport::Status::failed:
        break;
    }
    return ReplyStatus::failed;
}

// The logical rectangles of the screens the program sees.
QList<QRect> screen_rects()
{
    QList<QRect> rects;
    for (const QScreen *screen : QGuiApplication::screens())
        rects << screen->geometry();
    return rects;
}

} // namespace

// Screens 1920x1080 at 0,0 and at 1920,0: 200x100+1820+50 crosses the seam and stays whole,
// 200x100+3800+0 is cut to 40 wide. With screens of unequal height the bounding rectangle can
// include a part that is on no screen.
std::optional<QRect> clip_to_screens(const QRect &region, const QList<QRect> &screens)
{
    QRegion desktop;
    for (const QRect &screen : screens)
        desktop += screen;
    const QRect clipped = (desktop & region).boundingRect();
    if (clipped.isEmpty())
        return std::nullopt;
    return clipped;
}

bool report_answers(const QString &action, const CommandReport &report)
{
    const QString &command = report.command;
    // The underscore makes the whole first word count: "capture" answers "capture_area" but not
    // "record_area".
    if (action.startsWith(QLatin1String("capture_")) || action.startsWith(QLatin1String("record_")))
        return command == QLatin1String("gate") || action.startsWith(command + QLatin1Char('_'));
    if (action == QLatin1String("pause_recording"))
        return command == QLatin1String("pause");
    if (action == QLatin1String("stop_recording"))
        return command == QLatin1String("stop");
    return command == action;
}

CommandServer::CommandServer(MainWindow *window, InstanceServer *server)
    : QObject(window), _window(window), _server(server)
{
    connect(_server, &InstanceServer::request_received, this, &CommandServer::_on_request);
    // The id may be waiting or pending, so both places are looked at. _perform_queued does nothing
    // on an empty queue, so the timer needs no check.
    connect(_server, &InstanceServer::request_abandoned, this, [this](quint64 id) {
        std::erase_if(_queued, [id](const Pending &queued) { return queued.id == id; });
        if (_pending && _pending->id == id) {
            _pending.reset();
            QTimer::singleShot(0, this, &CommandServer::_perform_queued);
        }
    });
    connect(_window, &MainWindow::command_finished, this, &CommandServer::_on_report);
}

void CommandServer::_on_request(quint64 id, const QString &action, const std::optional<QRect> &region,
                                bool edit)
{
    if (!_pending) {
        _perform({id, action, region, edit});
        return;
    }
    // With 63 waiting one more is taken; with 64 a screenshot gets the busy reply like the other
    // actions.
    if (action.startsWith(QLatin1String("capture_")) && _queued.size() < MAX_QUEUED_CAPTURES) {
        _queued.push_back({id, action, region, edit});
        return;
    }
    _server->reply(id, {ReplyStatus::failed,
                        QStringLiteral("앞의 명령을 처리하는 중입니다. 끝난 뒤에 다시 시도해주세요."),
                        {}});
}

void CommandServer::_perform(const Pending &request)
{
    // A given region is read against the screens of the moment it is used.
    std::optional<QRect> region;
    if (request.region) {
        region = clip_to_screens(*request.region, screen_rects());
        if (!region) {
            const QRect &given = *request.region;
            _server->reply(request.id,
                           {ReplyStatus::invalid,
                            QStringLiteral("--region의 영역 %1x%2+%3+%4이(가) 어느 화면과도 겹치지 않습니다. "
                                           "화면 안의 영역을 주세요.")
                                .arg(given.width())
                                .arg(given.height())
                                .arg(given.x())
                                .arg(given.y()),
                            {}});
            // _pending is still unset here, so the slot stays free for the next request.
            return;
        }
    }
    // Set before the call, so that a report sent while perform_action runs already finds its
    // request.
    _pending = request;
    const std::optional<QString> refusal = _window->perform_action(request.action, region, request.edit);
    // A report during the call may have answered this request and freed the slot; comparing the id
    // prevents a second reply and leaves a newer request alone.
    if (refusal && _pending && _pending->id == request.id) {
        _pending.reset();
        _server->reply(request.id, {ReplyStatus::failed, *refusal, {}});
    }
}

void CommandServer::_perform_queued()
{
    // A request that is refused or lies on no screen leaves the slot free, and the loop goes on to
    // the next one.
    while (!_pending && !_queued.empty()) {
        // A copy, because pop_front destroys the element that _perform would otherwise still be
        // reading.
        const Pending next = _queued.front();
        _queued.pop_front();
        _perform(next);
    }
}

void CommandServer::_on_report(const CommandReport &report)
{
    if (!_pending || !report_answers(_pending->action, report))
        return;
    // The id is copied out before reset() destroys the request that holds it.
    const quint64 id = _pending->id;
    _pending.reset();
    _server->reply(id, {reply_status(report.status), report.message, report.path});
    // The next screenshot starts once the window has finished with this one.
    if (!_queued.empty())
        QTimer::singleShot(0, this, &CommandServer::_perform_queued);
}

} // namespace tkl
