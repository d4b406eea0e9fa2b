/*
 * Prepares and signals children with POSIX calls: prepare() installs a hook that runs in the new
 * child before its program does, and send() maps the layer's signals to system ones.
 */
#include "platform/process_native.h"

#include <signal.h>
#include <unistd.h>

namespace tkl::platform::native
{

void prepare(QProcess &process, const ChildOptions &options)
{
    const bool new_session = options.new_session;
    // Taken in this program, since getpid() in a forked child would give the child's own id.
    const qint64 parent = ::getpid();
    const int stdin_fd = options.stdin_fd;
    process.setChildProcessModifier([new_session, parent, stdin_fd] {
        // After Qt set up the standard input (the null device): the given
        // descriptor takes its place.
        if (stdin_fd >= 0)
            ::dup2(stdin_fd, STDIN_FILENO);
        if (new_session)
            ::setsid();
        end_with_parent(parent);
    });
}

void adopt(QProcess & /*process*/)
{
}

bool send(qint64 pid, Signal signal, bool /*new_session*/)
{
    int number = SIGTERM;
    switch (signal) {
    case Signal::Interrupt:
        number = SIGINT;
        break;
    case Signal::Terminate:
        number = SIGTERM;
        break;
    case Signal::Kill:
        number = SIGKILL;
        break;
    case Signal::Suspend:
        number = SIGSTOP;
        break;
    case Signal::Resume:
        number = SIGCONT;
        break;
    }
    // kill() treats zero and negative ids as process groups, so those are refused.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), number) == 0;
}

} // namespace tkl::platform::native
