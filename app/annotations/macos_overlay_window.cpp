/*
 * Applies the native set-up to an overlay window on macOS, and answers false elsewhere, for a null
 * widget or after an exception.
 */
#include "annotations/macos_overlay_window.h"

#include "platform/os_name.h"

namespace tkl
{

#if defined(Q_OS_MACOS)
// The AppKit calls, in macos_overlay_window_mac.mm.
bool _configure_native_overlay_window(QWidget *widget, bool ignores_mouse);
#else
// Lets the call below compile where AppKit is absent.
static bool _configure_native_overlay_window(QWidget *, bool)
{
    return false;
}
#endif

bool configure_macos_overlay_window(QWidget *widget, bool ignores_mouse)
{
    if (!platform::is_macos() || widget == nullptr) {
        return false;
    }
    try {
        return _configure_native_overlay_window(widget, ignores_mouse);
    } catch (...) {
        return false;
    }
}

} // namespace tkl
