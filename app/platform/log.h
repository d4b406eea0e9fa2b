#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.platform": warnings are shown, the rest
// (child processes, details) with QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(platform_log)

} // namespace tkl
