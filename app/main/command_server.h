#pragma once

#include "main/command_report.h"

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <deque>
#include <optional>

namespace tkl
{

class InstanceServer;
class MainWindow;

// Performs the actions that reach the running instance in the main window
// and answers each with the command's outcome. One action is handled at a
// time: while one waits for its outcome (a selector open, a recording being
// saved), screenshots wait their turn (at most MAX_QUEUED_CAPTURES of them)
// and any other action is answered at once as busy.
class CommandServer : public QObject
{
    Q_OBJECT
public:
    CommandServer(MainWindow *window, InstanceServer *server);

    static constexpr std::size_t MAX_QUEUED_CAPTURES = 64;

private:
    struct Pending {
        quint64 id;
        QString action;
        std::optional<QRect> region;
        bool edit = false;
    };
    void _on_request(quint64 id, const QString &action, const std::optional<QRect> &region, bool edit);
    void _on_report(const CommandReport &report);
    void _perform(const Pending &request);
    // Starts the waiting screenshots while nothing else is pending.
    void _perform_queued();

    MainWindow *_window;
    InstanceServer *_server;
    std::optional<Pending> _pending;
    std::deque<Pending> _queued;
};

// A region given on the command line cut to the desktop: its part on the
// screens `screens` (logical rectangles), bounded; nothing when it lies on
// none of them.
std::optional<QRect> clip_to_screens(const QRect &region, const QList<QRect> &screens);

// Whether `report` is the end of the command that `action` started.
bool report_answers(const QString &action, const CommandReport &report);

} // namespace tkl
