// Windows: GDI screenshots and the Win32 window list.
#include "platform_bundle/native_services.h"

namespace tkl
{

NativeServices native_services(const NativeSettings &)
{
    NativeServices services;
    services.make_notifier = make_native_notifier;
    services.open_screen_grabber = platform::open_gdi_screen_grabber;
    services.make_window_source = native_win32_window_source;
    return services;
}

} // namespace tkl
