#pragma once

// The system's requests to end the program (on POSIX: SIGTERM from a logout,
// a shutdown or a task manager, SIGINT from Ctrl+C, SIGHUP from a closed
// terminal) as a Qt signal in the event loop, so the program can end in
// order instead of at once.

#include <QObject>

class QSocketNotifier;

namespace tkl::platform
{

// Installs the handlers for the life of the object; one object per program.
// The handler itself only writes a byte into a pipe. A second request that
// arrives before the program has ended takes the system's default action
// and ends it at once. On Windows nothing is installed (the signal never
// fires).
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

    QSocketNotifier *notifier_ = nullptr;
};

} // namespace tkl::platform
