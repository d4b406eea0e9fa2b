/*
 * Merges signals, input and the loss of the parent process into one blocking wait. The signal
 * handler sets a flag and writes a byte to a pipe; the wait checks the flag and the parent on each
 * turn, then sleeps in poll() on the pipe and the input. Flag and pipe belong to the process, not
 * to an object, and the flag is not cleared, so after a signal each later wait returns at once.
 */
#include "system_audio_capture/stop_requests.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <initializer_list>

namespace tkl::sysaudio
{
namespace
{

// The handler's only way out: a byte in this pipe wakes the wait.
int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t signal_seen = 0;

void on_signal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    signal_seen = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopRequests::StopRequests() : _parent(::getppid())
{
    // The pipe is made once and before the handlers are installed; being non-blocking, a full pipe
    // cannot hang the handler.
    if (signal_pipe[0] < 0 && ::pipe(signal_pipe) == 0) {
        for (const int fd : signal_pipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
        }
    }
    struct sigaction action = {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(number, &action, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

StopReason StopRequests::wait(int input_fd, int parent_poll_ms)
{
    for (;;) {
        if (signal_seen)
            return StopReason::signal;
        if (::getppid() != _parent)
            return StopReason::parent_gone;
        // The time-out bounds how long a changed parent goes unnoticed while both descriptors are
        // quiet.
        pollfd watched[2] = {{signal_pipe[0], POLLIN, 0}, {input_fd, POLLIN, 0}};
        if (::poll(watched, 2, parent_poll_ms) < 0) {
            if (errno == EINTR)
                continue;
            return StopReason::input_end; // nothing left to wait with
        }
        const short input = watched[1].revents;
        if (input & POLLNVAL)
            return StopReason::input_end;
        if (input & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            const ssize_t got = ::read(input_fd, buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                return StopReason::input_end;
            // Input without a newline is discarded and the wait goes on: "ab" keeps waiting, a
            // following "c\n" ends it.
            if (std::memchr(buffer, '\n', size_t(got)))
                return StopReason::input_line;
        }
    }
}

} // namespace tkl::sysaudio
