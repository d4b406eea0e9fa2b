#pragma once

#include <QLoggingCategory>

namespace tkl
{

// The diagnostics of this unit, "tkl.portal": warnings are shown, the rest
// (each portal request and its answer, the stream's format) with
// QT_LOGGING_RULES="tkl.*=true".
Q_DECLARE_LOGGING_CATEGORY(portal_log)

} // namespace tkl
