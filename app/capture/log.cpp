/*
 * Defines the `capture_log` category, which shows warnings and worse by default.
 */
#include "capture/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(capture_log, "tkl.capture", QtWarningMsg)

} // namespace tkl
