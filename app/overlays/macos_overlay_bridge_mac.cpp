// The AppKit calls of the macOS overlay set-up.
#include "annotations/macos_overlay_window.h"
#include "overlays/macos_overlay_window_system.h"

namespace tkl
{

// In window_hover_selector_mac.mm and global_right_click_monitor_mac.mm.
bool _activate_native_selector_window(QWidget *widget);
// The token returned here is the one the removal call below takes back. These declarations are
// written by hand, so a signature changed at the definition must be changed here too.
void *_install_native_right_click_monitor(std::function<void()> on_right_click);
void _remove_native_right_click_monitor(void *token);

MacOverlayBridge native_mac_overlay_bridge()
{
    // All four calls are set, so none of MacOverlayWindowSystem's checks for an empty call
    // applies.
    MacOverlayBridge bridge;
    bridge.configure_window = configure_macos_overlay_window;
    bridge.activate_selector = _activate_native_selector_window;
    bridge.install_right_click_monitor = _install_native_right_click_monitor;
    bridge.remove_right_click_monitor = _remove_native_right_click_monitor;
    return bridge;
}

} // namespace tkl
