#include "support/mounts.h"

// Windows has neither mounts nor POSIX write bits for folders: the conditions
// are not made there, and the tests that need them are skipped.

namespace tkl::test
{

ReadOnly::ReadOnly(const QString &path)
    : _path(path), _failure(QStringLiteral("no read-only mounts on Windows"))
{
}

ReadOnly::~ReadOnly() = default;

SmallDisk::SmallDisk(const QString &path, qint64)
    : _path(path), _failure(QStringLiteral("no tmpfs on Windows"))
{
}

SmallDisk::~SmallDisk() = default;

void SmallDisk::fill(qint64)
{
}

} // namespace tkl::test
