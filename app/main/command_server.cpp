#include "main/command_server.h"

#include "instance/instance_server.h"
#include "main/main_window.h"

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
    case CommandReport::Status::failed:
        break;
    }
    return ReplyStatus::failed;
}

} // namespace

bool report_answers(const QString &action, const CommandReport &report)
{
    const QString &command = report.command;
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
    connect(_server, &InstanceServer::request_abandoned, this, [this](quint64 id) {
        std::erase_if(_queued, [id](const Pending &queued) { return queued.id == id; });
        if (_pending && _pending->id == id) {
            _pending.reset();
            QTimer::singleShot(0, this, &CommandServer::_perform_queued);
        }
    });
    connect(_window, &MainWindow::command_finished, this, &CommandServer::_on_report);
}

void CommandServer::_on_request(quint64 id, const QString &action)
{
    if (!_pending) {
        _perform({id, action});
        return;
    }
    if (action.startsWith(QLatin1String("capture_")) && _queued.size() < MAX_QUEUED_CAPTURES) {
        _queued.push_back({id, action});
        return;
    }
    _server->reply(id, {ReplyStatus::failed,
                        QStringLiteral("앞의 명령을 처리하는 중입니다. 끝난 뒤에 다시 시도해주세요."),
                        {}});
}

void CommandServer::_perform(const Pending &request)
{
    _pending = request;
    const std::optional<QString> refusal = _window->perform_action(request.action);
    if (refusal && _pending && _pending->id == request.id) {
        _pending.reset();
        _server->reply(request.id, {ReplyStatus::failed, *refusal, {}});
    }
}

void CommandServer::_perform_queued()
{
    while (!_pending && !_queued.empty()) {
        const Pending next = _queued.front();
        _queued.pop_front();
        _perform(next);
    }
}

void CommandServer::_on_report(const CommandReport &report)
{
    if (!_pending || !report_answers(_pending->action, report))
        return;
    const quint64 id = _pending->id;
    _pending.reset();
    _server->reply(id, {reply_status(report.status), report.message, report.path});
    // The next screenshot starts once the window has finished with this one.
    if (!_queued.empty())
        QTimer::singleShot(0, this, &CommandServer::_perform_queued);
}

} // namespace tkl
