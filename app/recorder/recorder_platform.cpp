/*
 * Turns a tool name into an ordered list of paths and picks the first that is a regular file; the
 * list itself may hold paths that don't exist.
 */
#include "recorder/recorder_platform.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tkl
{

QStringList ToolLookup::candidates(const QString &name) const
{
    QStringList found{QDir(base_dir).filePath(QStringLiteral("bin/") + name + executable_suffix)};
    const QString on_path = QStandardPaths::findExecutable(name);
    if (!on_path.isEmpty())
        found << on_path;
    // Like the search path, these take the bare name, without the suffix.
    for (const QString &dir : fallback_dirs)
        found << QDir(dir).filePath(name);
    return found;
}

std::optional<QString> ToolLookup::find(const QString &name) const
{
    for (const QString &candidate : candidates(name)) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

} // namespace tkl
