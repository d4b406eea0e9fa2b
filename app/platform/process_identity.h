#pragma once

// What tells a running process from another that later gets the same id: the
// name of its program and the moment it started, as the system reports
// them. Used to end a capture child that outlived its program (where the
// system does not end it) without ever signalling a process that merely
// reuses its id.

#include <QString>

#include <optional>

namespace tkl::platform
{

struct ProcessIdentity {
    QString name;       // the program's name as the system keeps it
    qint64 started = 0; // the start, in the system's own units
    friend bool operator==(const ProcessIdentity &, const ProcessIdentity &) = default;
};

// The identity of the running process `pid`; absent when none runs (an
// ended, unreaped process included) or the system does not tell (Windows,
// where the children end with the program's job).
std::optional<ProcessIdentity> process_identity(qint64 pid);

// How a process is asked to end: SIGTERM, or SIGINT for a program that
// finishes its file on an interrupt (screencapture, tkl_system_audio).
enum class EndRequest { terminate, interrupt };

// Ends the process `pid` when it is still the one of `identity`: asks it to
// end (`request`), then kills it after `wait_ms`, waiting up to `wait_ms`
// again. True when such a process ran and has ended; false when none of that
// identity ran (nothing is signalled) or it would not end.
bool end_process_if(qint64 pid, const ProcessIdentity &identity, int wait_ms,
                    EndRequest request = EndRequest::terminate);

} // namespace tkl::platform
