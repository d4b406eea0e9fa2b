#include "platform/process_native.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tkl::platform::native
{

void end_with_parent(qint64 parent)
{
    // The kernel kills the child when the thread that forked it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between the fork and the line above; the
    // child has then been handed to another process already.
    if (::getppid() != static_cast<pid_t>(parent))
        ::raise(SIGKILL);
}

} // namespace tkl::platform::native
