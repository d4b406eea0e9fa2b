#pragma once

// Where the recording engine finds FFmpeg and ffprobe.

#include <QString>
#include <QStringList>

#include <optional>

namespace tkl::recorder_tools
{

// The places tried for the executable `name`, in order: <base_dir>/bin/<name>
// (".exe" appended on Windows), the match of `name` on PATH when there is
// one, and on macOS /opt/homebrew/bin/<name> and /usr/local/bin/<name>.
QStringList tool_candidates(const QString &name, const QString &base_dir);

// The first candidate that exists and is a regular file, looked up anew at
// each call below tool_base_dir(); absent when there is none.
std::optional<QString> find_tool(const QString &name);

// The folder whose "bin" is searched first: the program's base folder
// (app_paths().BASE_DIR) unless a test has set another.
QString tool_base_dir();
void set_tool_base_dir(std::optional<QString> dir);

} // namespace tkl::recorder_tools
