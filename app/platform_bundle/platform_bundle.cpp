#include "platform_bundle/platform_bundle.h"

#include "config/paths.h"
#include "hotkeys/mac_global_hotkey_backend.h"
#include "platform_bundle/log.h"
#include "recorder/encoder_settings.h"
#include "recorder/ffmpeg_capture_backend.h"
#include "recorder/macos_segment_backend.h"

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

PlatformEnvironment session_environment()
{
    PlatformEnvironment environment;
    environment.xdg_session_type = qEnvironmentVariable("XDG_SESSION_TYPE");
    environment.wayland_display = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    environment.x_display = qgetenv("DISPLAY");
    environment.requested_qt_platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    return environment;
}

PlatformEnvironment current_platform_environment()
{
    PlatformEnvironment environment = session_environment();
    environment.qt_platform = QGuiApplication::platformName();
    environment.base_dir = app_paths().BASE_DIR;
    environment.project_root = project_root();
    environment.skip_startup_permissions = qgetenv("TKL_SKIP_STARTUP_PERMISSIONS") == "1";
    environment.carbon_library_paths = carbon_library_paths();
    // TKL_GRABBER_NO_SHM: screenshots without MIT-SHM, for tests of that path.
    environment.natives =
        native_services({environment.x_display, !qEnvironmentVariableIsSet("TKL_GRABBER_NO_SHM")});
    return environment;
}

QString runtime_dir_from_environment()
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR");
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
    if (!environment.x_display.isEmpty())
        return SessionType::x11;
    return SessionType::none;
}

QString qt_platform_for(const QString &os_name, const PlatformEnvironment &environment)
{
    const bool xwayland = os_name == QLatin1String("Linux") &&
                          session_type_of(environment) == SessionType::wayland &&
                          !environment.x_display.isEmpty();
    return xwayland && environment.requested_qt_platform.trimmed().isEmpty() ? QStringLiteral("xcb")
                                                                             : QString();
}

QString qt_platform_for_this_session()
{
    return qt_platform_for(native_os_name(), session_environment());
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

namespace
{

// What the user can do where the program can't grab the screen, record it or
// bind global keys itself.
const QString &no_session_screen()
{
    static const QString text = QStringLiteral("화면 세션(X11)을 찾지 못해 화면을 캡처할 수 없습니다. "
                                               "데스크톱에 로그인한 터미널에서 다시 실행해 주세요.");
    return text;
}

const QString &wayland_recording()
{
    static const QString text = QStringLiteral(
        "Wayland 세션에서는 아직 화면을 녹화할 수 없습니다. 스크린샷은 찍을 수 있습니다. 녹화하려면 로그인 "
        "화면에서 X11(Xorg) 세션을 골라 로그인하세요.");
    return text;
}

const QString &unsupported_system()
{
    static const QString text = QStringLiteral(
        "이 운영체제에서는 화면을 캡처하거나 녹화할 수 없습니다. macOS, Windows, Linux(X11)를 지원합니다.");
    return text;
}

QString in_window_shortcuts()
{
    return QStringLiteral("프로그램 창이 앞에 있을 때는 단축키가 그대로 동작합니다.");
}

QString hotkeys_unavailable(SessionType session, bool windows)
{
    const QString in_window = in_window_shortcuts();
    if (windows)
        return QStringLiteral("Windows에서는 아직 전역 단축키를 지원하지 않습니다. ") + in_window;
    if (session == SessionType::wayland)
        return QStringLiteral("Wayland 데스크톱에서는 프로그램이 전역 단축키를 직접 등록할 수 없습니다. "
                              "데스크톱 설정의 키보드 단축키에 명령(예: TarnwickLabQK --capture area)을 "
                              "연결하세요. ") +
               in_window;
    return QStringLiteral("X11 화면 세션이 없어 전역 단축키를 등록하지 않았습니다. ") + in_window;
}

std::function<std::unique_ptr<GlobalHotkeyBackend>()> null_hotkeys(const QString &reason)
{
    return [reason]() -> std::unique_ptr<GlobalHotkeyBackend> {
        return std::make_unique<NullGlobalHotkeyBackend>(reason);
    };
}

// The desktop's shortcut service where the portal offers one; else the null
// back end, and `missing` says what the user can do. The portal is asked
// once, here.
std::function<std::unique_ptr<GlobalHotkeyBackend>()>
wayland_hotkeys(const std::function<std::unique_ptr<GlobalHotkeyBackend>()> &make_portal, QString &missing)
{
    const std::unique_ptr<GlobalHotkeyBackend> probe = make_portal ? make_portal() : nullptr;
    if (probe && probe->available())
        return make_portal;
    missing = probe ? probe->error() + QStringLiteral("\n\n") + in_window_shortcuts()
                    : hotkeys_unavailable(SessionType::wayland, false);
    return null_hotkeys(missing);
}

// What a Wayland session is told at start: how screenshots and recordings
// work, how a window is picked, and (`missing_shortcuts`, where the desktop has no shortcut service)
// what works instead.
StartupNotice wayland_notice(const QString &missing_shortcuts)
{
    QString text = QStringLiteral(
        "스크린샷과 녹화는 데스크톱 포털을 거칩니다. 처음 캡처하거나 녹화할 때 데스크톱이 허용할지, "
        "어느 화면을 공유할지 물을 수 있습니다. 화면 녹화 허용은 다음 녹화에도 이어집니다.\n\n"
        "창 캡처와 창 녹화에서는 데스크톱이 보여 주는 선택 창에서 창을 고르세요. 창 녹화 중에는 "
        "창의 위치를 알 수 없어 빨간 테두리와 그리기 도구 없이 녹화 제어 막대만 나타납니다.");
    if (!missing_shortcuts.isEmpty())
        text += QStringLiteral("\n\n") + missing_shortcuts;
    return {QStringLiteral("Wayland 세션"), text};
}

RecorderBackendFactory unavailable_recorder(const QString &message)
{
    return [message](RecordingContext &) { return make_unavailable_recorder_backend(message); };
}

RecorderBackendFactory ffmpeg_recorder(ffmpeg_commands::PictureInput picture)
{
    return [picture](RecordingContext &context) -> std::unique_ptr<RecorderBackend> {
        return std::make_unique<FfmpegCaptureBackend>(context, picture);
    };
}

} // namespace

PlatformBundle make_platform_bundle_for(const QString &os_name, const PlatformEnvironment &environment)
{
    const bool macos = os_name == QLatin1String("Darwin");
    const bool windows = os_name == QLatin1String("Windows");
    const bool on_linux = os_name == QLatin1String("Linux");
    const NativeServices &natives = environment.natives;

    PlatformBundle bundle;
    bundle.os_name = os_name;
    bundle.session = on_linux ? session_type_of(environment) : SessionType::none;
    // Through XWayland, X11 sees none of the other applications' windows,
    // pixels or keys: only an X11 session gets the X11 services.
    const bool x11 = on_linux && bundle.session == SessionType::x11;
    const bool wayland = on_linux && bundle.session == SessionType::wayland;
    // What a Wayland session lacks of global shortcuts: told once at start.
    QString missing_shortcuts;
    const QString &no_screen = !(macos || windows || on_linux)          ? unsupported_system()
                               : bundle.session == SessionType::wayland ? wayland_recording()
                                                                        : no_session_screen();
    const bool has_screen = macos || windows || x11;

    bundle.open_screen_grabber = has_screen && natives.open_screen_grabber
                                     ? natives.open_screen_grabber
                                     : platform::unavailable_screen_grabber(no_screen);
    // A Wayland session's screenshots come from the desktop portal.
    if (on_linux && bundle.session == SessionType::wayland && natives.open_portal_screen_grabber)
        bundle.open_screen_grabber = natives.open_portal_screen_grabber;
    if (x11)
        bundle.prepare_screen_grabs = natives.prepare_screen_grabs;
    bundle.command_line_grabs = x11 || wayland;
    // A Wayland session has no list of the other windows: the desktop's own
    // chooser picks the window, for a screenshot through a one-picture
    // screen cast.
    if (wayland) {
        bundle.desktop_picks_windows = true;
        bundle.open_window_picture = natives.open_portal_window_grabber
                                         ? natives.open_portal_window_grabber
                                         : platform::unavailable_screen_grabber(no_screen);
    }

    std::unique_ptr<WindowSource> source =
        (windows || x11) && natives.make_window_source ? natives.make_window_source() : nullptr;
    if (macos)
        bundle.windows = std::make_shared<MacWindowSource>(natives.mac_window_reader);
    else if (source)
        bundle.windows = std::move(source);
    else
        bundle.windows = std::make_shared<NullWindowSource>();

    if (macos) {
        const QStringList libraries = environment.carbon_library_paths;
        bundle.make_hotkey_backend = [libraries]() -> std::unique_ptr<GlobalHotkeyBackend> {
            return std::make_unique<MacGlobalHotkeyBackend>(libraries);
        };
    } else if (x11 && environment.qt_platform == QLatin1String("xcb") && natives.make_hotkey_backend) {
        // Only where Qt itself talks to the X server: an offscreen program
        // must not grab the keys of the display it happens to find.
        bundle.make_hotkey_backend = natives.make_hotkey_backend;
    } else if (wayland) {
        bundle.make_hotkey_backend = wayland_hotkeys(natives.make_portal_hotkey_backend, missing_shortcuts);
    } else {
        bundle.make_hotkey_backend = null_hotkeys(hotkeys_unavailable(bundle.session, windows));
    }

    if (macos)
        bundle.overlay_windows = std::make_shared<MacOverlayWindowSystem>(natives.mac_overlay_bridge);
    else if (wayland)
        bundle.overlay_windows = std::make_shared<UnmanagedOverlayWindowSystem>();
    else
        bundle.overlay_windows = std::make_shared<QtOverlayWindowSystem>();

    RecorderPlatform &recorder = bundle.recorder;
    if (macos) {
        recorder.make_backend = [](RecordingContext &context) -> std::unique_ptr<RecorderBackend> {
            return std::make_unique<MacosSegmentBackend>(context);
        };
    } else if (windows) {
        recorder.make_backend = ffmpeg_recorder(ffmpeg_commands::gdigrab_input());
    } else if (x11) {
        const QString display = environment.x_display.isEmpty()
                                    ? QStringLiteral(":0.0")
                                    : QString::fromLocal8Bit(environment.x_display);
        recorder.make_backend = ffmpeg_recorder(ffmpeg_commands::x11grab_input(display));
    } else if (wayland && natives.make_portal_recorder) {
        recorder.make_backend = natives.make_portal_recorder;
    } else {
        recorder.make_backend = unavailable_recorder(no_screen);
    }
    recorder.tools.base_dir = environment.base_dir;
    recorder.tools.executable_suffix = windows ? QStringLiteral(".exe") : QString();
    if (macos)
        recorder.tools.fallback_dirs = {QStringLiteral("/opt/homebrew/bin"),
                                        QStringLiteral("/usr/local/bin")};
    recorder.tools.helper_runtime_root = environment.base_dir;
    recorder.tools.helper_project_root = environment.project_root;
    // FFmpeg's capture may encode on the graphics hardware (VAAPI, NVENC,
    // Quick Sync) where a trial shows it works.
    if (windows || x11)
        recorder.hardware_encoders = std::make_shared<HardwareEncoderProbe>();
    recorder.sound_server = platform::make_sound_server();

    bundle.permissions.macos = macos;
    bundle.permissions.skip_startup_flow = environment.skip_startup_permissions;
    bundle.reveal = macos ? RevealStyle::select_with_open_tool : RevealStyle::open_folder;
    bundle.make_notifier = natives.make_notifier;
    bundle.shortcut_symbols = macos ? ShortcutSymbols::mac : ShortcutSymbols::spelled;
    bundle.sound_tooltips = macos || windows ? MACOS_SOUND_TOOLTIPS : LINUX_SOUND_TOOLTIPS;
    if (wayland)
        bundle.startup_notice = wayland_notice(missing_shortcuts);

    qCInfo(platform_bundle_log) << "platform:" << os_name << "session:" << session_name(bundle.session);
    return bundle;
}

PlatformBundle make_platform_bundle()
{
    return make_platform_bundle_for(native_os_name(), current_platform_environment());
}

} // namespace tkl
