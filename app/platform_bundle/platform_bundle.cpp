#include "platform_bundle/platform_bundle.h"

#include "config/paths.h"
#include "hotkeys/mac_global_hotkey_backend.h"
#include "hotkeys/x11_global_hotkey_backend.h"
#include "platform_bundle/log.h"
#include "recorder/encoder_settings.h"

#include <QGuiApplication>

namespace tkl
{
namespace
{

// The one place the build's system is named.
QString native_os_name()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

QString session_name(SessionType session)
{
    switch (session) {
    case SessionType::x11:
        return QStringLiteral("x11");
    case SessionType::wayland:
        return QStringLiteral("wayland");
    case SessionType::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

PlatformEnvironment current_platform_environment()
{
    PlatformEnvironment environment;
    environment.xdg_session_type = qEnvironmentVariable("XDG_SESSION_TYPE");
    environment.wayland_display = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    environment.x_display = !qEnvironmentVariableIsEmpty("DISPLAY");
    environment.qt_platform = QGuiApplication::platformName();
    environment.base_dir = app_paths().BASE_DIR;
    environment.project_root = project_root();
    environment.carbon_library_paths = carbon_library_paths();
    environment.mac_window_reader = native_mac_window_reader();
    environment.mac_overlay_bridge = native_mac_overlay_bridge();
    return environment;
}

SessionType session_type_of(const PlatformEnvironment &environment)
{
    const QString declared = environment.xdg_session_type.trimmed().toLower();
    if (declared == QLatin1String("x11"))
        return SessionType::x11;
    if (declared == QLatin1String("wayland"))
        return SessionType::wayland;
    if (environment.wayland_display)
        return SessionType::wayland;
    if (environment.x_display)
        return SessionType::x11;
    return SessionType::none;
}

// macOS asks the user before it records either sound. Windows shows the same
// texts until it records sound of its own.
constexpr SoundToggleTooltips MACOS_SOUND_TOOLTIPS{
    "macOS 화면 및 시스템 오디오 기록 권한이 필요합니다.",
    "macOS 마이크 권한과 기본 입력 장치를 사용합니다.",
};

// Linux records through the sound server (PulseAudio, or PipeWire's pulse
// service).
constexpr SoundToggleTooltips LINUX_SOUND_TOOLTIPS{
    "컴퓨터에서 재생되는 소리(기본 출력 장치)를 함께 녹음합니다. PulseAudio 또는 PipeWire 소리 "
    "서버를 사용합니다.",
    "기본 입력 장치(마이크)의 소리를 함께 녹음합니다. PulseAudio 또는 PipeWire 소리 서버를 "
    "사용합니다.",
};

PlatformBundle make_platform_bundle_for(const QString &os_name, const PlatformEnvironment &environment)
{
    const bool macos = os_name == QLatin1String("Darwin");
    const bool windows = os_name == QLatin1String("Windows");
    const bool on_linux = os_name == QLatin1String("Linux");

    PlatformBundle bundle;
    bundle.os_name = os_name;
    bundle.session = macos || windows ? SessionType::none : session_type_of(environment);
    bundle.open_screen_grabber = platform::open_screen_grabber;
    // Through XWayland, X11 sees none of the other applications' windows or
    // keys: a Wayland session gets neither window picking nor global hot keys.
    const bool x11 = on_linux && bundle.session == SessionType::x11;
    if (x11)
        bundle.prepare_screen_grabs = platform::prepare_screen_grabs;

    if (macos) {
        bundle.windows = std::make_shared<MacWindowSource>(environment.mac_window_reader);
    } else if (std::unique_ptr<WindowSource> source = windows ? native_win32_window_source()
                                                      : x11   ? native_x11_window_source()
                                                              : nullptr) {
        bundle.windows = std::move(source);
    } else {
        bundle.windows = std::make_shared<NullWindowSource>();
    }

    if (macos) {
        const QStringList libraries = environment.carbon_library_paths;
        bundle.make_hotkey_backend = [libraries]() -> std::unique_ptr<GlobalHotkeyBackend> {
            return std::make_unique<MacGlobalHotkeyBackend>(libraries);
        };
    } else if (x11 && environment.qt_platform == QLatin1String("xcb")) {
        // Only where Qt itself talks to the X server: an offscreen program
        // must not grab the keys of the display it happens to find.
        bundle.make_hotkey_backend = []() -> std::unique_ptr<GlobalHotkeyBackend> {
            return std::make_unique<X11GlobalHotkeyBackend>();
        };
    } else {
        bundle.make_hotkey_backend = []() -> std::unique_ptr<GlobalHotkeyBackend> {
            return std::make_unique<NullGlobalHotkeyBackend>(
                QStringLiteral("macOS 전역 단축키 백엔드가 아닙니다."));
        };
    }

    if (macos)
        bundle.overlay_windows = std::make_shared<MacOverlayWindowSystem>(environment.mac_overlay_bridge);
    else
        bundle.overlay_windows = std::make_shared<QtOverlayWindowSystem>();

    RecorderPlatform &recorder = bundle.recorder;
    recorder.system_name = os_name;
    recorder.capture = macos      ? ScreenCaptureBackend::macos_screencapture
                       : windows  ? ScreenCaptureBackend::ffmpeg_gdigrab
                       : on_linux ? ScreenCaptureBackend::ffmpeg_x11grab
                                  : ScreenCaptureBackend::unsupported;
    recorder.tools.base_dir = environment.base_dir;
    recorder.tools.executable_suffix = windows ? QStringLiteral(".exe") : QString();
    if (macos)
        recorder.tools.fallback_dirs = {QStringLiteral("/opt/homebrew/bin"),
                                        QStringLiteral("/usr/local/bin")};
    recorder.tools.helper_runtime_root = environment.base_dir;
    recorder.tools.helper_project_root = environment.project_root;
    // FFmpeg's capture may encode on the graphics hardware (VAAPI, NVENC,
    // Quick Sync) where a trial shows it works.
    if (recorder.capture == ScreenCaptureBackend::ffmpeg_x11grab ||
        recorder.capture == ScreenCaptureBackend::ffmpeg_gdigrab)
        recorder.hardware_encoders = std::make_shared<HardwareEncoderProbe>();
    recorder.sound_server = platform::make_sound_server();

    bundle.permissions.macos = macos;
    bundle.reveal = macos ? RevealStyle::select_with_open_tool : RevealStyle::open_folder;
    bundle.shortcut_symbols = macos ? ShortcutSymbols::mac : ShortcutSymbols::spelled;
    bundle.sound_tooltips = macos || windows ? MACOS_SOUND_TOOLTIPS : LINUX_SOUND_TOOLTIPS;

    qCInfo(platform_bundle_log) << "platform:" << os_name << "session:" << session_name(bundle.session);
    return bundle;
}

PlatformBundle make_platform_bundle()
{
    return make_platform_bundle_for(native_os_name(), current_platform_environment());
}

} // namespace tkl
