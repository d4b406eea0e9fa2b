#include "platform/process_identity.h"

#include "platform/log.h"
#include "platform/process_native.h"

#include <QDeadlineTimer>
#include <QThread>

namespace tkl::platform
{
namespace
{

// Waits up to `wait_ms` for the process of `identity` to be gone.
bool gone_within(qint64 pid, const ProcessIdentity &identity, int wait_ms)
{
    const QDeadlineTimer deadline(wait_ms);
    while (process_identity(pid) == identity) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

} // namespace

bool end_process_if(qint64 pid, const ProcessIdentity &identity, int wait_ms, EndRequest request)
{
    if (pid <= 0 || process_identity(pid) != identity)
        return false;
    qCInfo(platform_log).noquote() << "ending" << identity.name << "pid" << pid << "left by an ended program";
    native::send(pid, native::Signal::Resume, false); // a stopped process can't act on the request
    native::send(
        pid, request == EndRequest::interrupt ? native::Signal::Interrupt : native::Signal::Terminate, false);
    if (gone_within(pid, identity, wait_ms))
        return true;
    // Signalled only while it is still the same process.
    if (process_identity(pid) == identity)
        native::send(pid, native::Signal::Kill, false);
    return gone_within(pid, identity, wait_ms);
}

} // namespace tkl::platform
