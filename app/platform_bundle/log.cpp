/*
 * Defines the bundle's log category, whose info lines stay hidden by default.
 */
#include "platform_bundle/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(platform_bundle_log, "tkl.platform.bundle", QtWarningMsg)

} // namespace tkl
