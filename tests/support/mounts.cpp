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

QString mount_failure(const CommandResult &result, const QString &what)
{
    if (result.exit_code == 0)
        return {};
    return what + QStringLiteral(": ") + QString::fromUtf8(result.err).trimmed();
}

} // namespace

ReadOnly::ReadOnly(const QString &path) : path_(path)
{
    if (::geteuid() != 0) {
        const QFile::Permissions all = QFile::permissions(path);
        if (!QFile::setPermissions(
                path, all & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)))
            failure_ = QStringLiteral("chmod failed: ") + path;
        return;
    }
    failure_ = mount_failure(run_command(QStringLiteral("mount"), {QStringLiteral("--bind"), path, path}),
                             QStringLiteral("bind mount"));
    if (!failure_.isEmpty())
        return;
    mounted_ = true;
    failure_ = mount_failure(
        run_command(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,bind,ro"), path}),
        QStringLiteral("read-only remount"));
}

ReadOnly::~ReadOnly()
{
    if (mounted_)
        run_command(QStringLiteral("umount"), {path_});
    else if (::geteuid() != 0)
        QFile::setPermissions(path_, QFile::permissions(path_) | QFile::WriteOwner | QFile::WriteUser);
}

SmallDisk::SmallDisk(const QString &path, qint64 bytes) : path_(path)
{
    QDir().mkpath(path);
    if (::geteuid() != 0) {
        failure_ = QStringLiteral("mounting a small disk needs root");
        return;
    }
    failure_ =
        mount_failure(run_command(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), path}),
                      QStringLiteral("tmpfs mount"));
    if (failure_.isEmpty() && QStorageInfo(path).rootPath() != QFileInfo(path).absoluteFilePath())
        failure_ = QStringLiteral("the tmpfs is not where it was mounted");
}

SmallDisk::~SmallDisk()
{
    if (failure_.isEmpty())
        run_command(QStringLiteral("umount"), {QStringLiteral("-l"), path_});
}

void SmallDisk::fill(qint64 left)
{
    QFile filler(QDir(path_).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'x');
    QStorageInfo storage(path_);
    for (;;) {
        storage.refresh();
        if (storage.bytesAvailable() <= left)
            break;
        const qint64 chunk = std::min<qint64>(block.size(), storage.bytesAvailable() - left);
        if (filler.write(block.constData(), chunk) != chunk || !filler.flush())
            break;
    }
}

} // namespace tkl::test
