/*
 * Defines the logging category with a threshold that drops debug and info output by default.
 */
#include "macos_permissions/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(macos_permissions_log, "tkl.permissions", QtWarningMsg)

} // namespace tkl
