/*
 * Defines the logging category, with warnings and above on by default.
 */
#include "instance/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(instance_log, "tkl.instance", QtWarningMsg)

} // namespace tkl
