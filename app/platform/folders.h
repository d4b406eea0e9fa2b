#pragma once

#include <QString>

#include <optional>
#include <system_error>

namespace tkl::platform
{

// The reason of a failed file-system call as the user should read it: a full
// disk, a read-only file system and a missing permission are named in Korean,
// anything else keeps the system's own description.
QString system_error_text(const std::error_code &error);

// Creates `path` with every missing parent (an existing folder is fine).
// Returns the reason when the folder can't be made.
std::optional<QString> make_folder(const QString &path);

} // namespace tkl::platform
