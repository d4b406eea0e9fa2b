// macOS: ScreenCaptureKit or CoreGraphics screenshots and the AppKit bridges.
#include "platform_bundle/native_services.h"

namespace tkl
{

NativeServices native_services(const NativeSettings &)
{
    NativeServices services;
    services.make_notifier = make_native_notifier;
    services.open_screen_grabber = platform::open_mac_screen_grabber;
    services.mac_window_reader = native_mac_window_reader();
    services.mac_overlay_bridge = native_mac_overlay_bridge();
    return services;
}

} // namespace tkl
