#pragma once

// Internal to the process layer: what differs between POSIX and Windows.

#include "platform/process.h"

#include <QProcess>

namespace tkl::platform::native
{

enum class Signal { Interrupt, Terminate, Kill, Suspend, Resume };

// Applies the platform's part of `options` to a process before it starts
// (new session, no console window).
void prepare(QProcess &process, const ChildOptions &options);

// Delivers `signal` to the running child `pid`. False when the system refused.
bool send(qint64 pid, Signal signal, bool new_session);

} // namespace tkl::platform::native
