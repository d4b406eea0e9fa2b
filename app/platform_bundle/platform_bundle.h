#pragma once

// Every service that depends on the operating system, picked once at
// start-up by make_platform_bundle() and handed down from the entry point to
// the main window and the units. Nothing else asks which system runs.

#include "annotations/overlay_window_system.h"
#include "hotkeys/global_hotkey_backend.h"
#include "hotkeys/shortcut_model.h"
#include "macos_permissions/permission_system.h"
#include "overlays/macos_overlay_window_system.h"
#include "platform/screen_grabber.h"
#include "platform_bundle/native_services.h"
#include "recorder/recorder_platform.h"
#include "windows/window_source.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tkl
{

// The graphical session of a Linux desktop.
enum class SessionType { none, x11, wayland };

// How "show in folder" works: the file manager opens the folder, or macOS's
// `open -R` selects the file in Finder.
enum class RevealStyle { open_folder, select_with_open_tool };

// The tooltips of the two sound toggles: what each records on this system.
struct SoundToggleTooltips {
    const char *system_audio = "";
    const char *microphone = "";
};

// A word the program says once at start about the session it runs in.
struct StartupNotice {
    QString title;
    QString text;
};

struct PlatformBundle {
    QString os_name; // "Darwin", "Windows" or "Linux"
    SessionType session = SessionType::none;

    // Screenshots: opens the screen for one grab (where the session has no
    // screen to grab, the opener says so).
    platform::ScreenGrabberOpener open_screen_grabber;
    // Readies the first screenshot, off the window's thread; empty where
    // there is nothing to ready.
    std::function<void()> prepare_screen_grabs;
    // Whether a screenshot asked for on the command line while the program
    // is not running may be taken by that command itself, before it starts
    // the program: the grab needs no window and no permission flow.
    bool command_line_grabs = false;
    // Other applications' windows.
    std::shared_ptr<const WindowSource> windows;
    // Where the desktop itself picks the window of a window screenshot or
    // recording (a Wayland session: no window list here), so the window
    // selector is not shown: the screenshot comes from
    // open_window_picture, the recording asks the desktop for a window.
    bool desktop_picks_windows = false;
    // Opens the picture of the window the desktop's chooser picks (the
    // grabber's monitors()[0] is the whole picture); empty where the
    // desktop does not pick.
    platform::ScreenGrabberOpener open_window_picture;
    // One global hot-key back end for each hotkey manager (the null one where
    // the system has none).
    std::function<std::unique_ptr<GlobalHotkeyBackend>()> make_hotkey_backend;
    // Set-up of overlay windows and selector activation.
    std::shared_ptr<const OverlayWindowSystem> overlay_windows;
    // The recorder's capture back end of this session and its tool lookup
    // (FFmpeg, ffprobe, the system audio helper).
    RecorderPlatform recorder;
    // The permission checks and what they talk to.
    PermissionSystem permissions;
    RevealStyle reveal = RevealStyle::open_folder;
    // How shortcuts are written: macOS's symbols, or the keys spelled out.
    ShortcutSymbols shortcut_symbols = ShortcutSymbols::spelled;
    SoundToggleTooltips sound_tooltips;
    // The desktop's notices about saved files; empty where there are none.
    std::function<std::unique_ptr<DesktopNotifier>()> make_notifier;
    // Shown once the window is up, where the session limits the program.
    std::optional<StartupNotice> startup_notice;
};

// What the factory reads from the process and the system besides the OS name.
// make_platform_bundle() fills it from the running process; tests fill it
// themselves, with fakes for the native services.
struct PlatformEnvironment {
    QString xdg_session_type;              // XDG_SESSION_TYPE
    bool wayland_display = false;          // WAYLAND_DISPLAY is set
    QByteArray x_display;                  // DISPLAY; empty when unset
    QString qt_platform;                   // Qt's platform plugin ("xcb", "offscreen", ...)
    QString base_dir;                      // the program's base folder (its bin is searched first)
    QString project_root;                  // where the system audio helper is built
    bool skip_startup_permissions = false; // TKL_SKIP_STARTUP_PERMISSIONS=1
    QString requested_qt_platform;         // QT_QPA_PLATFORM: the user's own choice of Qt's platform
    QStringList carbon_library_paths;
    // What this build carries of its system's own services.
    NativeServices natives;
};

// The running process's environment.
PlatformEnvironment current_platform_environment();

// The part of the running process's environment that is read before the
// application exists: the session's variables and QT_QPA_PLATFORM.
PlatformEnvironment session_environment();

// XDG_RUNTIME_DIR of the running process, for the single-instance folder,
// which is looked for before the bundle is made.
QString runtime_dir_from_environment();

// Linux's session type: XDG_SESSION_TYPE when it says "x11" or "wayland",
// else Wayland when WAYLAND_DISPLAY is set, X11 when DISPLAY is, else none.
SessionType session_type_of(const PlatformEnvironment &environment);

// Qt's platform plugin the program asks for on the system named `os_name`,
// or empty for Qt's own choice. In a Wayland session with XWayland, where the
// user chose no plugin, it is "xcb": X11 windows through XWayland are placed
// where the program puts them, Wayland windows are not.
QString qt_platform_for(const QString &os_name, const PlatformEnvironment &environment);

// Qt's platform plugin for the running process (see qt_platform_for); read
// before the application is made.
QString qt_platform_for_this_session();

// The bundle for the system named `os_name` ("Darwin", "Windows", "Linux";
// any other name gets no screen, recorder, windows or hot keys, each saying
// so).
PlatformBundle make_platform_bundle_for(const QString &os_name, const PlatformEnvironment &environment);

// The bundle of the running system. The only code that asks the OS name.
PlatformBundle make_platform_bundle();

} // namespace tkl
