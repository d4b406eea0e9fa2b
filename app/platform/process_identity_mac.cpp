/*
 * Asks the kernel's process table through sysctl for a process's name and start time, which
 * together form its identity.
 */
#include "platform/process_identity.h"

#include <sys/proc.h>
#include <sys/sysctl.h>
#include <sys/time.h>
#include <sys/types.h>

namespace tkl::platform
{

std::optional<ProcessIdentity> process_identity(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    int query[4] = {CTL_KERN, KERN_PROC, KERN_PROC_PID, static_cast<int>(pid)};
    struct kinfo_proc info = {};
    size_t size = sizeof info;
    // For an id that no process has, sysctl can succeed and return no data, hence the size check.
    if (::sysctl(query, 4, &info, &size, nullptr, 0) != 0 || size == 0 || info.kp_proc.p_stat == SZOMB)
        return std::nullopt;
    const struct timeval start = info.kp_proc.p_starttime;
    return ProcessIdentity{QString::fromUtf8(info.kp_proc.p_comm),
                           qint64(start.tv_sec) * 1000000 + qint64(start.tv_usec)};
}

} // namespace tkl::platform
