#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.instance": refused peers and messages
// are warnings, shown; the rest (requests, the socket) with
// QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(instance_log)

} // namespace tkl
