#pragma once

// What this build carries of its own system's services, for the platform
// bundle to choose from by the session it finds. One file fills it for each
// system (native_services_x11.cpp, _mac.cpp, _win.cpp); a service this build
// does not have stays empty.

#include "hotkeys/global_hotkey_backend.h"
#include "overlays/macos_overlay_window_system.h"
#include "platform/screen_grabber.h"
#include "platform_bundle/desktop_notifier.h"
#include "recorder/recorder_backend.h"
#include "windows/window_source.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace tkl
{

// What the native services are told of the process they run in.
struct NativeSettings {
    QByteArray x_display;        // DISPLAY; empty: the X library's default
    bool x_shared_memory = true; // false: screenshots without MIT-SHM (TKL_GRABBER_NO_SHM)
};

struct NativeServices {
    // Screenshots of the system's own screen, and what readies the first one
    // (off the window's thread).
    std::function<std::unique_ptr<platform::ScreenGrabber>()> open_screen_grabber;
    std::function<void()> prepare_screen_grabs;
    // Screenshots through the desktop portal, for a Wayland session.
    std::function<std::unique_ptr<platform::ScreenGrabber>()> open_portal_screen_grabber;
    // The picture of a window the desktop's own chooser picks, through the
    // desktop portal, for a Wayland session.
    std::function<std::unique_ptr<platform::ScreenGrabber>()> open_portal_window_grabber;
    // Recordings through the desktop portal's screen cast, for a Wayland session.
    RecorderBackendFactory make_portal_recorder;
    // Other applications' windows through X11 or Win32.
    std::function<std::unique_ptr<WindowSource>()> make_window_source;
    // Global hot keys through X11.
    std::function<std::unique_ptr<GlobalHotkeyBackend>()> make_hotkey_backend;
    // Global shortcuts through the desktop portal (Wayland).
    std::function<std::unique_ptr<GlobalHotkeyBackend>()> make_portal_hotkey_backend;
    // The thin macOS readers that the portable macOS services use.
    MacWindowListReader mac_window_reader;
    MacOverlayBridge mac_overlay_bridge;
    // The desktop's notices.
    std::function<std::unique_ptr<DesktopNotifier>()> make_notifier;
};

NativeServices native_services(const NativeSettings &settings);

} // namespace tkl
