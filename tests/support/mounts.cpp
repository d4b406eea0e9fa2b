/*
 * Makes a path read-only, or mounts a tmpfs of limited size, for the life of an object; the
 * effective user id decides what is possible. The constructors store an error text instead of
 * throwing, so a test has to look at failure() before it relies on the condition. The destructors
 * work out what to undo from the state the constructors left.
 */
#include "support/mounts.h"

#include "support/commands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

#include <unistd.h>

namespace tkl::test
{
namespace
{

// The prefix keeps the text non-empty even when the command printed nothing, as when it never
// started, so an empty result means success.
QString mount_failure(const CommandResult &result, const QString &what)
{
    if (result.exit_code == 0)
        return {};
    return what + QStringLiteral(": ") + QString::fromUtf8(result.err).trimmed();
}

} // namespace

ReadOnly::ReadOnly(const QString &path) : _path(path)
{
    if (::geteuid() != 0) {
        const QFile::Permissions all = QFile::permissions(path);
        if (!QFile::setPermissions(
                path, all & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)))
            _failure = QStringLiteral("chmod failed: ") + path;
        return;
    }
    _failure = mount_failure(run_command(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}),
                             QStringLiteral("bind mount"));
    if (!_failure.isEmpty())
        return;
    // Set before the remount, so the destructor removes the bind mount even if making it read-only
    // fails.
    _mounted = true;
    _failure = mount_failure(
        run_command(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path}),
        QStringLiteral("read-only remount"));
}

ReadOnly::~ReadOnly()
{
    if (_mounted)
        run_command(QStringLiteral("umount"), {_path});
    else if (::geteuid() != 0)
        QFile::setPermissions(_path, QFile::permissions(_path) | QFile::WriteOwner | QFile::WriteUser);
}

SmallDisk::SmallDisk(const QString &path, qint64 bytes) : _path(path)
{
    QDir().mkpath(path);
    if (::geteuid() != 0) {
        _failure = QStringLiteral("mounting a small disk needs root");
        return;
    }
    _failure =
        mount_failure(run_command(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), path}),
                      QStringLiteral("tmpfs mount"));
    if (_failure.isEmpty() && QStorageInfo(path).rootPath() != QFileInfo(path).absoluteFilePath())
        _failure = QStringLiteral("the tmpfs is not where it was mounted");
}

SmallDisk::~SmallDisk()
{
    // -l detaches the folder at once, even while files on it are open.
    if (_failure.isEmpty())
        run_command(QStringLiteral("umount"), {QStringLiteral("-l"), _path});
}

void SmallDisk::fill(qint64 left)
{
    QFile filler(QDir(_path).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'x');
    QStorageInfo storage(_path);
    for (;;) {
        storage.refresh();
        if (storage.bytesAvailable() <= left)
            break;
        // With 8192 bytes available and left = 5000, the chunk is 3192 rather than a whole block.
        const qint64 chunk = std::min<qint64>(block.size(), storage.bytesAvailable() - left);
        // Without the flush the bytes could sit in QFile's buffer, and the next refresh would not
        // count them.
        if (filler.write(block.constData(), chunk) != chunk || !filler.flush())
            break;
    }
}

} // namespace tkl::test
