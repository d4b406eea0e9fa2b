/*
 * Resolves a tool name to a program file, starting from a base folder that is either the
 * process-wide override or app_paths().BASE_DIR. find_tool asks for that folder at each call, so a
 * changed override counts from the next lookup on.
 */
#include "recorder/recorder_tools.h"

#include "config/paths.h"
#include "platform/os_name.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tkl::recorder_tools
{
namespace
{

std::optional<QString> &base_dir_override()
{
    static std::optional<QString> dir;
    return dir;
}

} // namespace

QStringList tool_candidates(const QString &name, const QString &base_dir)
{
    const bool windows = platform::is_windows();
    const QString file = windows ? name + QStringLiteral(".exe") : name;
    QStringList candidates{QDir(base_dir).filePath(QStringLiteral("bin/") + file)};
    const QString on_path = QStandardPaths::findExecutable(name);
    if (!on_path.isEmpty())
        candidates << on_path;
    // Added without checking that they exist; find_tool tests them.
    if (platform::is_macos())
        candidates << QStringLiteral("/opt/homebrew/bin/") + name << QStringLiteral("/usr/local/bin/") + name;
    return candidates;
}

std::optional<QString> find_tool(const QString &name)
{
    for (const QString &candidate : tool_candidates(name, tool_base_dir())) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return std::nullopt;
}

QString tool_base_dir()
{
    const auto &dir = base_dir_override();
    // An override that holds an empty string still counts as set; passing nullopt to
    // set_tool_base_dir brings BASE_DIR back.
    return dir ? *dir : app_paths().BASE_DIR;
}

void set_tool_base_dir(std::optional<QString> dir)
{
    base_dir_override() = std::move(dir);
}

} // namespace tkl::recorder_tools
