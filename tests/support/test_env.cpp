#include "support/test_env.h"

#include <QDir>

#include <cstdlib>

namespace tkl::test
{

ScopedEnv::ScopedEnv(const char *name, std::optional<QByteArray> value) : _name(name)
{
    if (qEnvironmentVariableIsSet(name))
        _previous = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (_previous)
        qputenv(_name, *_previous);
    else
        qunsetenv(_name);
}

TemporaryHome::TemporaryHome()
{
    _dir.setAutoRemove(true);
    qputenv("HOME", QFile::encodeName(_dir.path()));
    // Programs started by the tests (ffmpeg, xdotool, ...) must not find the
    // real user's configuration either.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
    // A runtime folder of its own (mode 0700, as the temporary folder is), so
    // the program started by one test never finds the running instance of
    // another test, or of the user.
    const QString runtime = _dir.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

QString source_dir()
{
    const QString env = qEnvironmentVariable("TKL_SOURCE_DIR");
    return env.isEmpty() ? QDir::currentPath() : env;
}

QString build_dir()
{
    const QString env = qEnvironmentVariable("TKL_BUILD_DIR");
    return env.isEmpty() ? QDir::currentPath() : env;
}

} // namespace tkl::test
