/*
 * Defines the config_log category, which by default reports warnings and above.
 */
#include "config/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(config_log, "tkl.config", QtWarningMsg)

} // namespace tkl
