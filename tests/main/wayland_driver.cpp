/*
 * Starts the built program in two ways: `run` waits for one command to end and collects its
 * output, while `Program` keeps an instance running until the object is destroyed.
 */
#include "wayland_driver.h"

namespace tkl::test
{

QProcessEnvironment program_environment(const WaylandDesktop &desktop)
{
    QProcessEnvironment env = desktop.environment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

Result run(const QProcessEnvironment &env, const QStringList &arguments)
{
    QProcess command;
    command.setProcessEnvironment(env);
    command.start(QStringLiteral(TKL_APP_EXE), arguments);
    Result result;
    if (!command.waitForFinished(120000)) {
        command.kill();
        command.waitForFinished();
        result.err = QStringLiteral("<no end in 120 s>");
        return result;
    }
    // A crash leaves no meaningful exit code, so it is reported as -1. A timeout has the same
    // status and is told apart by its text in `err`.
    result.status = command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1;
    result.out = QString::fromUtf8(command.readAllStandardOutput()).trimmed();
    result.err = QString::fromUtf8(command.readAllStandardError());
    return result;
}

Program::Program(const QProcessEnvironment &env)
{
    _process.setProcessEnvironment(env);
    _process.setProcessChannelMode(QProcess::ForwardedChannels);
    _process.start(QStringLiteral(TKL_APP_EXE), {});
    _process.waitForStarted();
}

Program::~Program()
{
    _process.kill();
    _process.waitForFinished(10000);
}

} // namespace tkl::test
