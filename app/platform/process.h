#pragma once

#include "platform/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QProcess;

namespace tkl::platform
{

// The one way this program starts other programs. A child always gets an
// argument list (never a shell command line) and is started by path or by a
// name looked up on PATH.
//
//   ChildProcess child;
//   ChildOptions options;
//   options.output_file = log_path;                 // stdout and stderr appended there
//   child.start(ffmpeg, {"-i", ...}, options);      // throws ProcessStartError
//   ...
//   child.write_stdin("q\n");                       // false once the child closed its input
//   if (!child.wait(15000)) { child.terminate(); child.wait(5000); }
//
// For a short command whose output is wanted as text, use run_and_capture().
//
// Every child ends with this program: on Linux the kernel kills it (SIGKILL)
// when the program ends by any means, kill -9 included. The signal comes when
// the *thread* that started the child ends, so start a long-running child
// from a thread that outlives it (the UI thread), never from a pool thread.
// On macOS a small watcher process interrupts the child (SIGINT, so a capture
// finishes its file) once the program has ended, and kills it a few seconds
// later. On Windows each child joins a job that the system ends with the
// program.

// How a long-running child is started.
struct ChildOptions {
    // Standard input: a pipe the caller writes with write_stdin() (true), or
    // the null device (false).
    bool stdin_pipe = true;
    // When set, standard output and standard error both go to this file,
    // opened for appending (created when missing). When empty they are
    // discarded.
    QString output_file;
    // Run the child in a session (POSIX) or process group (Windows) of its
    // own, so signals aimed at this program's terminal do not reach it.
    bool new_session = false;
    // Windows: give a console program no console window. No effect elsewhere.
    bool hide_console = true;
    // The child's working folder; empty: this program's.
    QString working_dir;
    // POSIX: a descriptor of this program that becomes the child's standard
    // input instead (the read end of a pipe another thread writes); -1: none.
    // The caller keeps it and closes it once the child has started.
    int stdin_fd = -1;
};

// The program could not be started (not found, not executable, ...). The
// message names the program and the system's description of the failure.
class ProcessStartError : public Error
{
public:
    ProcessStartError(const QString &message, const QString &system_description)
        : Error(message), _system_description(system_description)
    {
    }
    // The system's own description of why the start failed.
    const QString &system_description() const noexcept { return _system_description; }

private:
    QString _system_description;
};

// A child run that did not end within its time-out. The child has been
// killed by the time this is thrown.
class ProcessTimeoutError : public Error
{
public:
    using Error::Error;
};

// One child process. Not copyable; destroying a ChildProcess whose child still
// runs kills the child (SIGKILL) and reaps it. All calls are synchronous and
// belong to the thread that created the object.
class ChildProcess
{
public:
    ChildProcess();
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts `program` with `args`. Throws ProcessStartError when it cannot
    // be started. A ChildProcess starts one child only.
    void start(const QString &program, const QStringList &args, const ChildOptions &options = {});

    // Whether the child was started and has not ended yet (polls).
    bool running();
    // The child's process id; 0 before start.
    qint64 pid() const;

    // Writes `data` to the child's standard input and waits until it has
    // been handed to the system (no buffering on this side). False when the
    // child has no input pipe, has closed it or has ended.
    bool write_stdin(const QByteArray &data);
    // Closes the standard input pipe (the child reads end of file).
    void close_stdin();

    // Waits up to `timeout_ms` for the child to end (negative: forever).
    // True when it has ended (also when it had ended before).
    bool wait(int timeout_ms);

    // Exit status once the child has ended normally; absent while it runs
    // or when a signal ended it.
    std::optional<int> exit_code();

    // Signals. Each returns false when there is no running child or the
    // system refused. On Windows: interrupt sends CTRL_BREAK to a child
    // started with new_session, terminate and kill end the process,
    // suspend and resume stop and continue all its threads.
    bool interrupt(); // SIGINT
    bool terminate(); // SIGTERM
    bool kill();      // SIGKILL
    bool suspend();   // SIGSTOP
    bool resume();    // SIGCONT

    // Asks the child to end and escalates: terminate, wait up to
    // `terminate_wait_ms`; kill, wait up to `kill_wait_ms`. True when the
    // child ended on the terminate (or had already ended), false when it
    // had to be killed.
    bool terminate_or_kill(int terminate_wait_ms, int kill_wait_ms);

private:
    std::unique_ptr<QProcess> _process;
    bool _new_session = false;
};

// The outcome of run_and_capture().
struct CapturedRun {
    int exit_code = -1; // exit status; -1 when a signal ended the child
    QByteArray out;     // everything the child wrote to standard output
    QByteArray err;     // everything it wrote to standard error
};

// Runs `program` with `args`, feeds it `input` (standard input is the null
// device when `input` is empty) and collects its output. It runs in
// `working_dir` when that is not empty. Throws ProcessStartError when it
// cannot start, and ProcessTimeoutError after killing it when it has not
// ended within `timeout_ms`.
CapturedRun run_and_capture(const QString &program, const QStringList &args, int timeout_ms,
                            const QByteArray &input = {}, const QString &working_dir = {});

// A short command started before its input is complete, so that its own
// start (a tenth of a second or more for a program with many libraries)
// overlaps the work that completes the input. Its standard input is a pipe
// until finish() feeds it a file; its output is collected as by
// run_and_capture(). Destroying it kills a child still running.
class PendingRun
{
public:
    // Starts `program` with `args`; throws ProcessStartError.
    PendingRun(const QString &program, const QStringList &args);
    ~PendingRun();
    PendingRun(const PendingRun &) = delete;
    PendingRun &operator=(const PendingRun &) = delete;

    // Writes the file at `input_path` to the child's standard input (all of
    // it unless the child stops reading), closes the input and waits for the
    // child to end. Throws ProcessTimeoutError, after killing the child, when
    // it has not ended within `timeout_ms`; a file that cannot be read gives
    // the child an empty input.
    CapturedRun finish(const QString &input_path, int timeout_ms);

private:
    QString _program;
    std::unique_ptr<QProcess> _process;
    qint64 _pid = 0;
};

} // namespace tkl::platform
