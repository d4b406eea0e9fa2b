#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.capture": warnings are shown, the rest
// (child processes, details) with QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(capture_log)

} // namespace tkl
