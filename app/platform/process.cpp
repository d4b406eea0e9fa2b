/*
 * Runs child programs through QProcess with blocking calls, so no event loop is needed. The launch
 * paths set up a QProcess, let native::prepare() add the platform's part, and go through
 * start_or_throw(), which turns a failed launch into an exception. A ChildProcess polls Qt's state
 * before it writes or signals. The two capturing paths end in collect_run(), which subtracts the
 * time already used on its caller's clock, so feeding the input and waiting share one limit.
 */
#include "platform/process.h"

#include "platform/log.h"
#include "platform/process_native.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tkl::platform
{
namespace
{

// Every time-out of this layer waits at most this long for the bytes written
// to a child's standard input to reach the pipe.
constexpr int WRITE_TIMEOUT_MS = 5000;

[[noreturn]] void throw_start_error(const QString &program, const QProcess &process)
{
    const QString description = process.errorString();
    // Both texts go into one arg() call, so a "%2" inside the program's path is not taken for a
    // placeholder.
    throw ProcessStartError(
        QStringLiteral("프로그램을 실행하지 못했습니다: %1\n%2").arg(program, description), description);
}

void start_or_throw(QProcess &process, const QString &program)
{
    qCDebug(platform_log).noquote() << "starting" << program << process.arguments();
    process.start();
    // Blocks until the launch has succeeded or failed; -1 sets no limit, so a caller's time-out
    // does not cut this wait short.
    if (!process.waitForStarted(-1)) {
        qCDebug(platform_log).noquote() << "could not start" << program << ":" << process.errorString();
        throw_start_error(program, process);
    }
    native::adopt(process);
    qCDebug(platform_log).noquote() << "started" << QFileInfo(program).fileName() << "pid"
                                    << process.processId();
}

// Logs how a child ended and how long it ran.
void log_end(const QString &program, qint64 pid, int exit_code, QProcess::ExitStatus status,
             qint64 elapsed_ms)
{
    if (status == QProcess::NormalExit)
        qCDebug(platform_log).noquote() << QFileInfo(program).fileName() << "pid" << pid
                                        << "exited with status" << exit_code << "after" << elapsed_ms << "ms";
    else
        qCDebug(platform_log).noquote() << QFileInfo(program).fileName() << "pid" << pid
                                        << "ended by a signal after" << elapsed_ms << "ms";
}

} // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    if (_process && _process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(-1);
    }
}

void ChildProcess::start(const QString &program, const QStringList &args, const ChildOptions &options)
{
    // _process is set before the launch, so a start that threw also uses up this object: the next
    // call ends here.
    if (_process)
        throw std::logic_error("ChildProcess::start called twice");
    _process = std::make_unique<QProcess>();
    QProcess &p = *_process;
    p.setProgram(program);
    p.setArguments(args);
    // A given descriptor wins over the pipe: Qt first sets up the null device, and the hook
    // installed by native::prepare() puts the descriptor in its place on POSIX.
    if (!options.stdin_pipe || options.stdin_fd >= 0)
        p.setStandardInputFile(QProcess::nullDevice());
    if (options.output_file.isEmpty()) {
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
    } else {
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.setStandardOutputFile(options.output_file, QIODevice::Append);
    }
    if (!options.working_dir.isEmpty())
        p.setWorkingDirectory(options.working_dir);
    native::prepare(p, options);
    // Kept for the signal calls: on Windows an interrupt is sent only to a child with its own
    // process group.
    _new_session = options.new_session;
    start_or_throw(p, program);
    // Shared with the handler below, which runs after this function has returned. It starts after
    // the launch, so the logged time leaves out the start-up.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Read now, because processId() gives 0 once the child has ended.
    const qint64 child_pid = p.processId();
    QObject::connect(&p, &QProcess::finished,
                     [program, child_pid, clock](int code, QProcess::ExitStatus status) {
                         log_end(program, child_pid, code, status, clock->elapsed());
                     });
}

bool ChildProcess::running()
{
    if (!_process || _process->state() == QProcess::NotRunning)
        return false;
    // The zero wait lets QProcess take in an end that has already happened; without it the state
    // could stay Running while no event loop turns.
    _process->waitForFinished(0);
    return _process->state() != QProcess::NotRunning;
}

qint64 ChildProcess::pid() const
{
    return _process ? _process->processId() : 0;
}

bool ChildProcess::write_stdin(const QByteArray &data)
{
    if (!running() || !_process->isWritable())
        return false;
    if (_process->write(data) != data.size())
        return false;
    // Each pass gets the full WRITE_TIMEOUT_MS, so a slow child that keeps reading can hold this
    // call for longer in all; one pass without progress gives false.
    while (_process->bytesToWrite() > 0) {
        if (!_process->waitForBytesWritten(WRITE_TIMEOUT_MS))
            return false;
    }
    return true;
}

void ChildProcess::close_stdin()
{
    if (_process)
        _process->closeWriteChannel();
}

bool ChildProcess::wait(int timeout_ms)
{
    if (!_process || _process->state() == QProcess::NotRunning)
        return true;
    _process->waitForFinished(timeout_ms);
    return _process->state() == QProcess::NotRunning;
}

std::optional<int> ChildProcess::exit_code()
{
    if (!_process || running() || _process->exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return _process->exitCode();
}

bool ChildProcess::interrupt()
{
    // The poll comes first, so once the child's end is noticed its old id is no longer signalled.
    return running() && native::send(pid(), native::Signal::Interrupt, _new_session);
}
bool ChildProcess::terminate()
{
    return running() && native::send(pid(), native::Signal::Terminate, _new_session);
}
bool ChildProcess::kill()
{
    return running() && native::send(pid(), native::Signal::Kill, _new_session);
}
bool ChildProcess::suspend()
{
    return running() && native::send(pid(), native::Signal::Suspend, _new_session);
}
bool ChildProcess::resume()
{
    return running() && native::send(pid(), native::Signal::Resume, _new_session);
}

// With waits of 3000 and 1000, a child that ignores the request is killed after about 3 seconds,
// and the call returns after at most about 4.
bool ChildProcess::terminate_or_kill(int terminate_wait_ms, int kill_wait_ms)
{
    if (!running())
        return true;
    // A stopped child cannot act on a polite request.
    resume();
    terminate();
    if (wait(terminate_wait_ms))
        return true;
    kill();
    wait(kill_wait_ms);
    return false;
}

namespace
{

// Waits for a run's child to end within what is left of `timeout_ms` and
// collects its output; kills it and throws on the time-out.
CapturedRun collect_run(QProcess &p, const QString &program, qint64 pid, const QElapsedTimer &clock,
                        int timeout_ms)
{
    // Clamped because a negative time means no limit to QProcess: with a limit of 3000 and 3200 ms
    // used, -200 becomes 0.
    p.waitForFinished(static_cast<int>(std::max<qint64>(0, timeout_ms - clock.elapsed())));
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(-1);
        qCDebug(platform_log).noquote()
            << QFileInfo(program).fileName() << "killed after its time-out of" << timeout_ms << "ms";
        throw ProcessTimeoutError(QStringLiteral("%1 실행이 제한 시간 %2초를 넘겨 중단되었습니다.")
                                      .arg(QFileInfo(program).fileName())
                                      .arg(timeout_ms / 1000.0));
    }
    CapturedRun run;
    // The waits have been moving both pipes into QProcess's buffers, so a child with much output
    // does not block on a full pipe.
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    log_end(program, pid, p.exitCode(), p.exitStatus(), clock.elapsed());
    return run;
}

} // namespace

CapturedRun run_and_capture(const QString &program, const QStringList &args, int timeout_ms,
                            const QByteArray &input, const QString &working_dir)
{
    QProcess p;
    p.setProgram(program);
    p.setArguments(args);
    if (!working_dir.isEmpty())
        p.setWorkingDirectory(working_dir);
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    native::prepare(p, ChildOptions{});
    QElapsedTimer clock;
    // Started before the launch, so the start-up counts against timeout_ms.
    clock.start();
    start_or_throw(p, program);
    const qint64 pid = p.processId();
    if (!input.isEmpty()) {
        // write() may only queue the bytes; the rest goes out during the wait in collect_run(),
        // and the channel closes after the last of them.
        p.write(input);
        p.closeWriteChannel();
    }
    return collect_run(p, program, pid, clock, timeout_ms);
}

PendingRun::PendingRun(const QString &program, const QStringList &args)
    : _program(program), _process(std::make_unique<QProcess>())
{
    _process->setProgram(program);
    _process->setArguments(args);
    native::prepare(*_process, ChildOptions{});
    start_or_throw(*_process, program);
    _pid = _process->processId();
}

PendingRun::~PendingRun()
{
    if (_process->state() != QProcess::NotRunning) {
        _process->kill();
        _process->waitForFinished(-1);
    }
}

CapturedRun PendingRun::finish(const QString &input_path, int timeout_ms)
{
    // The limit counts from this call, not from the launch in the constructor.
    QElapsedTimer clock;
    clock.start();
    QProcess &p = *_process;
    QFile input(input_path);
    if (input.open(QIODevice::ReadOnly)) {
        // A megabyte at a time: a long recording's stream is not held in memory.
        constexpr qint64 chunk = 1 << 20;
        bool reading = true;
        while (reading && p.state() == QProcess::Running && clock.elapsed() < timeout_ms) {
            const QByteArray data = input.read(chunk);
            reading = !data.isEmpty() && p.write(data) == data.size();
            // Draining each chunk before the next read keeps at most one chunk queued here.
            while (reading && p.bytesToWrite() > 0 && clock.elapsed() < timeout_ms)
                reading = p.waitForBytesWritten(static_cast<int>(timeout_ms - clock.elapsed()));
        }
    }
    // Also reached when the file did not open or the time ran out. In the latter case
    // collect_run() has 0 ms left and kills a child that still runs.
    p.closeWriteChannel();
    return collect_run(p, _program, _pid, clock, timeout_ms);
}

} // namespace tkl::platform
