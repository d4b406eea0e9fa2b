#pragma once

// Naming, in a message, the cause of a failed write that the user can act on.

#include <QString>

#include <optional>

namespace tkl::platform
{

// Why files can't be written into `folder` (or, when it does not exist yet,
// into its nearest existing parent), when the cause is one of these: the
// disk is full (less free space than `needed_bytes` or 1 MiB), or the folder
// or its disk is read-only. The Korean text names the folder:
// "디스크 공간이 부족합니다: <folder>" or "읽기 전용 폴더입니다: <folder>".
// Absent for any other cause. Meant for after a write has failed.
std::optional<QString> storage_problem(const QString &folder, qint64 needed_bytes = 0);

} // namespace tkl::platform
