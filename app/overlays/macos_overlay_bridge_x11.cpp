// No AppKit in this build: the macOS overlay bridge is empty.
#include "overlays/macos_overlay_window_system.h"

namespace tkl
{

MacOverlayBridge native_mac_overlay_bridge()
{
    return {};
}

} // namespace tkl
