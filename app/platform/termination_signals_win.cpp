#include "platform/termination_signals.h"

#include <QMetaObject>

#include <mutex>

#include <windows.h>

namespace tkl::platform
{
namespace
{

// The object that reports a request (null once it is gone), the lock that
// keeps it from going while the handler posts to it, and an event set when it
// has gone: the program has ended in order.
std::mutex receiver_lock;
TerminationSignals *receiver = nullptr;
bool requested = false;
HANDLE ended = nullptr;

// Runs in a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
        event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;
    {
        const std::lock_guard<std::mutex> guard(receiver_lock);
        // A second request while the orderly end is under way, or one that
        // comes after it: the system's default, the end at once.
        if (!receiver || requested)
            return FALSE;
        requested = true;
        TerminationSignals *target = receiver;
        QMetaObject::invokeMethod(
            target, [target] { emit target->termination_requested(); }, Qt::QueuedConnection);
    }
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // After a close, log-off or shutdown the system ends the program as soon
    // as this returns: wait for the orderly end (the system bounds the wait).
    ::WaitForSingleObject(ended, INFINITE);
    return TRUE;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    const std::lock_guard<std::mutex> guard(receiver_lock);
    ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    receiver = this;
    requested = false;
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
}

TerminationSignals::~TerminationSignals()
{
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    {
        const std::lock_guard<std::mutex> guard(receiver_lock);
        receiver = nullptr;
    }
    // A handler may still wait on the event: it is set, never closed.
    if (ended)
        ::SetEvent(ended);
}

} // namespace tkl::platform
