#include "platform/process_native.h"

#include <signal.h>
#include <unistd.h>

namespace tkl::platform::native
{

void prepare(QProcess &process, const ChildOptions &options)
{
    if (options.new_session)
        process.setChildProcessModifier([] { ::setsid(); });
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
    return pid > 0 && ::kill(static_cast<pid_t>(pid), number) == 0;
}

} // namespace tkl::platform::native
