/*
 * Turns a signal into a Qt signal through a pipe: the handler writes one byte, the notifier wakes
 * the event loop, and _read_pipe emits. The pipe and the `requested` flag are shared by the whole
 * process, so only one object may exist at a time.
 */
#include "platform/termination_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tkl::platform
{
namespace
{

constexpr std::array<int, 3> HANDLED = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: the handler writes its end, the event loop reads the other.
int pipe_fds[2] = {-1, -1};
volatile sig_atomic_t requested = 0;

extern "C" void on_termination_signal(int number)
{
    if (requested) {
        // The orderly end is under way and a second request came: end now.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    requested = 1;
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipe_fds[1], &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::pipe(pipe_fds) != 0)
        return;
    // Non-blocking, so the handler can't hang on a full pipe and the read loop in _read_pipe ends
    // once it is empty.
    for (const int fd : pipe_fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    _notifier = new QSocketNotifier(pipe_fds[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, &TerminationSignals::_read_pipe);

    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : HANDLED)
        ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default actions return first, so no later signal writes to a closed pipe.
    for (const int number : HANDLED)
        ::signal(number, SIG_DFL);
    delete _notifier;
    for (int &fd : pipe_fds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    requested = 0;
}

void TerminationSignals::_read_pipe()
{
    char buffer[16];
    while (::read(pipe_fds[0], buffer, sizeof buffer) > 0) {
    }
    _notifier->setEnabled(false);
    emit termination_requested();
}

} // namespace tkl::platform
