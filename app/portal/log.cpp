/*
 * Defines the logging category, with warnings the lowest level shown by default.
 */
#include "portal/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(portal_log, "tkl.portal", QtWarningMsg)

} // namespace tkl
