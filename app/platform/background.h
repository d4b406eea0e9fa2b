#pragma once

// Work off the window's thread, one way for every one-off job of the program
// (a screenshot's grab, encoding and writing, the sound server's answer, the
// recovery of interrupted recordings, the hardware encoder probe, readying
// the first screenshot): a thread of the job's own, so that a long job never
// holds up a short one, and the outcome delivered on the receiver's thread.
// The recording engine keeps its own long-lived thread (RecordingSession), and
// the PNG encoder works its bands on threads of its own.

#include <QObject>

#include <functional>

namespace tkl::platform
{

// Runs `work` on a new thread; once it has returned, runs `done` on the
// thread of `receiver` (from its event loop), unless `receiver` is gone by
// then. An exception that `work` lets out is logged, and `done` still runs:
// a job that reports to the user catches its own errors. Call it from a
// thread with an event loop.
void run_in_background(QObject *receiver, std::function<void()> work, std::function<void()> done = {});

} // namespace tkl::platform
