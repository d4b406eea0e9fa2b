#pragma once

// The built program on the Wayland test desktop, run from a shell as a
// script would, and as the running program a user starts.
#include "support/wayland_desktop.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tkl::test
{

// What a command gave back.
struct Result {
    int status = -1;
    QString out; // trimmed
    QString err;
};

// The program's environment on `desktop`: the session's variables, and no
// Qt platform of the test's own.
QProcessEnvironment program_environment(const WaylandDesktop &desktop);

// One run of `TarnwickLabQK <arguments>`, waited for (killed after 120 s).
Result run(const QProcessEnvironment &env, const QStringList &arguments);

// The running program, started with `env` and ended with the test.
class Program
{
public:
    explicit Program(const QProcessEnvironment &env);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

private:
    QProcess _process;
};

} // namespace tkl::test
