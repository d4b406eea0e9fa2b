#include "main/command_server.h"

#include "instance/instance_server.h"
#include "main/main_window.h"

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
    : QObject(window), window_(window), server_(server)
{
    connect(server_, &InstanceServer::request_received, this, &CommandServer::_on_request);
    connect(server_, &InstanceServer::request_abandoned, this, [this](quint64 id) {
        if (pending_ && pending_->id == id)
            pending_.reset();
    });
    connect(window_, &MainWindow::command_finished, this, &CommandServer::_on_report);
}

void CommandServer::_on_request(quint64 id, const QString &action)
{
    if (pending_) {
        server_->reply(id, {ReplyStatus::failed,
                            QStringLiteral("앞의 명령을 처리하는 중입니다. 끝난 뒤에 다시 시도해주세요."),
                            {}});
        return;
    }
    pending_ = Pending{id, action};
    const std::optional<QString> refusal = window_->perform_action(action);
    if (refusal && pending_ && pending_->id == id) {
        pending_.reset();
        server_->reply(id, {ReplyStatus::failed, *refusal, {}});
    }
}

void CommandServer::_on_report(const CommandReport &report)
{
    if (!pending_ || !report_answers(pending_->action, report))
        return;
    const quint64 id = pending_->id;
    pending_.reset();
    server_->reply(id, {reply_status(report.status), report.message, report.path});
}

} // namespace tkl
