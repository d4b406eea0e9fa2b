/*
 * Defines the window code's logging category, which by default shows warnings and above.
 */
#include "windows/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(windows_log, "tkl.windows", QtWarningMsg)

} // namespace tkl
