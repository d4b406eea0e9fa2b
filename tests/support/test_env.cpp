#include "support/test_env.h"

#include <QDir>

#include <cstdlib>

namespace tkl::test
{

TemporaryHome::TemporaryHome()
{
    dir_.setAutoRemove(true);
    qputenv("HOME", QFile::encodeName(dir_.path()));
    // Programs started by the tests (ffmpeg, xdotool, ...) must not find the
    // real user's configuration either.
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CACHE_HOME");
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
