/*
 * Defines the platform logging category, with levels below warning off by default.
 */
#include "platform/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(platform_log, "tkl.platform", QtWarningMsg)

} // namespace tkl
