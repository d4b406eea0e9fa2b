#include "platform_bundle/desktop_notifier.h"

namespace tkl
{

// macOS's notification centre needs a signed bundle and UserNotifications;
// until it is wired, saves are reported in the window alone.
std::unique_ptr<DesktopNotifier> make_native_notifier()
{
    return std::make_unique<NoDesktopNotifier>();
}

bool desktop_services_reachable()
{
    return true;
}

} // namespace tkl
