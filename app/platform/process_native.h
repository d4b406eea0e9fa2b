#pragma once

// Internal to the process layer: what differs between POSIX and Windows.

#include "platform/process.h"

#include <QProcess>

namespace tkl::platform::native
{

enum class Signal { Interrupt, Terminate, Kill, Suspend, Resume };

// Applies the platform's part of `options` to a process before it starts
// (new session, no console window, the end with this program).
void prepare(QProcess &process, const ChildOptions &options);

#ifndef _WIN32
// Called in a freshly forked child before it runs its program (only
// async-signal-safe calls): makes the child end when `parent`, the program
// that started it, ends by any means: on Linux through the parent-death
// signal, elsewhere through watch_parent().
void end_with_parent(qint64 parent);

// Called where end_with_parent is (only async-signal-safe calls; Qt forks
// the child on macOS, while on Linux Qt 6.4 lends it the program's memory
// until exec, which a fork copies): forks a watcher that never execs. Once `parent` has
// ended it interrupts the child (SIGINT), kills it after a grace of a few
// seconds, and ends; it ends as well as soon as the child has ended. The
// child ends at once when `parent` has already ended.
void watch_parent(qint64 parent);
#endif

// Called once the child `process` has started: on Windows it joins the job
// of this program's children, which the system ends when the program ends
// by any means. Elsewhere it does nothing (see end_with_parent).
void adopt(QProcess &process);

// Delivers `signal` to the running child `pid`. False when the system refused.
bool send(qint64 pid, Signal signal, bool new_session);

} // namespace tkl::platform::native
