// Linux: the X11 screen, windows and keys. A Wayland session gets the
// desktop portal's services instead (the bundle chooses).
#include "config/settings.h"
#include "hotkeys/x11_global_hotkey_backend.h"
#include "platform_bundle/native_services.h"
#include "portal/portal_hotkey_backend.h"
#include "portal/portal_screen_grabber.h"
#include "portal/portal_window_grabber.h"
#include "portal/screencast_backend.h"

namespace tkl
{

NativeServices native_services(const NativeSettings &settings)
{
    const platform::X11ScreenOptions screen{settings.x_display, settings.x_shared_memory,
                                            platform::make_x11_segment_keeper()};
    NativeServices services;
    services.make_notifier = make_native_notifier;
    services.open_screen_grabber = [screen] { return platform::open_x11_screen_grabber(screen); };
    services.prepare_screen_grabs = [screen] { platform::prepare_x11_screen_grabs(screen); };
    services.open_portal_screen_grabber = portal::portal_screen_grabber_opener();
    services.open_portal_window_grabber = portal::portal_window_grabber_opener();
    services.make_window_source = native_x11_window_source;
    services.make_hotkey_backend = []() -> std::unique_ptr<GlobalHotkeyBackend> {
        return std::make_unique<X11GlobalHotkeyBackend>();
    };
    services.make_portal_hotkey_backend = []() -> std::unique_ptr<GlobalHotkeyBackend> {
        return std::make_unique<portal::PortalHotkeyBackend>(QDBusConnection::sessionBus());
    };
    // The desktop's permission to cast the screen is kept in the settings file.
    services.make_portal_recorder = portal::screencast_recorder(
        {[] { return stored_restore_token(SettingsLocation::of(app_paths())); },
         [](const QString &token) {
             store_screencast_restore_token(SettingsLocation::of(app_paths()), token);
         }});
    return services;
}

} // namespace tkl
