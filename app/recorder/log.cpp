/*
 * Defines the recorder's logging category, enabled by default from warnings upward.
 */
#include "recorder/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(recorder_log, "tkl.recorder", QtWarningMsg)

} // namespace tkl
