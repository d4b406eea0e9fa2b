#include "main/log.h"

namespace tkl
{

Q_LOGGING_CATEGORY(main_log, "tkl.main", QtWarningMsg)

} // namespace tkl
