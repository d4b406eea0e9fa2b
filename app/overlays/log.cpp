/*
 * Defines the overlays' logging category, which by default lets through warnings and anything more
 * severe.
 */
#include "overlays/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(overlays_log, "tkl.overlays", QtWarningMsg)

} // namespace tkl
