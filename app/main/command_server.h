#pragma once

#include "main/command_report.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tkl
{

class InstanceServer;
class MainWindow;

// Performs the actions that reach the running instance in the main window
// and answers each with the command's outcome. One action is handled at a
// time: while one waits for its outcome (a selector open, a recording being
// saved), another is answered at once as busy.
class CommandServer : public QObject
{
    Q_OBJECT
public:
    CommandServer(MainWindow *window, InstanceServer *server);

private:
    void _on_request(quint64 id, const QString &action);
    void _on_report(const CommandReport &report);

    MainWindow *_window;
    InstanceServer *_server;
    struct Pending {
        quint64 id;
        QString action;
    };
    std::optional<Pending> _pending;
};

// Whether `report` is the end of the command that `action` started.
bool report_answers(const QString &action, const CommandReport &report);

} // namespace tkl
