/*
 * Defines the `annotations_log` category, which shows warnings and worse by default.
 */
#include "annotations/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(annotations_log, "tkl.annotations", QtWarningMsg)

} // namespace tkl
