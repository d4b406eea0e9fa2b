#include "platform/process_native.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace tkl::platform::native
{
namespace
{

// The watcher looks this often; after the interrupt the child has this many
// looks (5 s) to finish its file before it is killed.
constexpr long LOOK_NS = 200'000'000;
constexpr int GRACE_LOOKS = 25;

void nap()
{
    const timespec interval{0, LOOK_NS};
    ::nanosleep(&interval, nullptr);
}

// The program is gone when no process has its id any more, or when the one
// that has it belongs to another user (the id was reused).
bool gone(pid_t program)
{
    return ::kill(program, 0) == -1 && (errno == ESRCH || errno == EPERM);
}

// The watcher keeps no descriptor of the child's: Qt learns that the child
// started when the pipe it handed over closes on exec, which the watcher
// never does, and a lock held through a descriptor would outlive the program.
void close_descriptors()
{
    int end = 1 << 16; // beyond any descriptor this program opens
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < static_cast<rlim_t>(end))
        end = static_cast<int>(limit.rlim_cur);
    for (int fd = 0; fd < end; ++fd)
        ::close(fd);
}

// Runs in the watcher until the child or the program ends. `child` is
// signalled only while it is still the watcher's parent, so a reused id is
// never hit; the watcher ends as soon as the child has ended.
[[noreturn]] void watch(pid_t child, pid_t program)
{
    // Signals meant for the child's group (a Ctrl+C in a terminal) leave
    // the watcher watching; only SIGKILL ends it.
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    close_descriptors();

    while (::getppid() == child && !gone(program))
        nap();
    if (::getppid() == child) {
        // FFmpeg and screencapture finish their file on SIGINT.
        ::kill(child, SIGINT);
        for (int look = 0; look < GRACE_LOOKS && ::getppid() == child; ++look)
            nap();
        if (::getppid() == child)
            ::kill(child, SIGKILL);
    }
    ::_exit(0);
}

} // namespace

void watch_parent(qint64 parent)
{
    const auto program = static_cast<pid_t>(parent);
    // The program ended before the child got here: its child has been handed
    // to another process already.
    if (::getppid() != program)
        ::raise(SIGKILL);
    const pid_t child = ::getpid();
    if (::fork() == 0)
        watch(child, program);
    // When the fork fails the child runs unwatched, as it would without this;
    // the recorder and the next start's recovery still end it.
}

} // namespace tkl::platform::native
