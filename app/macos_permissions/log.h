#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.permissions": warnings are shown, the rest
// (child processes, details) with QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(macos_permissions_log)

} // namespace tkl
