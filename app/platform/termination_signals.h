#pragma once

// The system's requests to end the program as a Qt signal in the event
// loop, so the program can end in order instead of at once. On POSIX:
// SIGTERM from a logout, a shutdown or a task manager, SIGINT from Ctrl+C,
// SIGHUP from a closed terminal. On Windows: the console's control events
// (Ctrl+C, Ctrl+Break, its window closed, a log-off, a shutdown); after the
// last three the system ends the program once the handler returns, so the
// handler waits until the object is gone (the orderly end is done).

#include <QObject>

class QSocketNotifier;

namespace tkl::platform
{

// Installs the handlers for the life of the object; one object per program.
// The handler itself only hands the request to the event loop (on POSIX it
// writes a byte into a pipe). A second request that arrives before the
// program has ended takes the system's default action and ends it at once.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    // Emitted once, in the thread that made the object.
    void termination_requested();

private:
    void _read_pipe();

    QSocketNotifier *_notifier = nullptr;
};

} // namespace tkl::platform
