#include "hotkeys/log.h"

namespace tkl
{

// Debug and info messages stay off unless logging rules enable them.
Q_LOGGING_CATEGORY(hotkeys_log, "tkl.hotkeys", QtWarningMsg)

} // namespace tkl
