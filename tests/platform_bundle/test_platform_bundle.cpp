// The one factory of platform services: what it picks for each system, the
// session type, and that the pieces it is given are the ones it uses.

#include "config/paths.h"
#include "hotkeys/mac_global_hotkey_backend.h"
#include "hotkeys/x11_global_hotkey_backend.h"
#include "platform_bundle/platform_bundle.h"
#include "support/test_env.h"

#include <QScopeGuard>
#include <QWidget>

using namespace tkl;

Q_DECLARE_METATYPE(tkl::ScreenCaptureBackend)
Q_DECLARE_METATYPE(tkl::RevealStyle)
Q_DECLARE_METATYPE(tkl::SessionType)

namespace
{

PlatformEnvironment environment()
{
    PlatformEnvironment env;
    env.base_dir = QStringLiteral("/base");
    env.project_root = QStringLiteral("/project");
    env.carbon_library_paths = {QStringLiteral(TKL_FAKE_CARBON)};
    env.x_display = true;
    return env;
}

} // namespace

class TestPlatformBundle : public QObject
{
    Q_OBJECT

private slots:
    void services_per_system_data()
    {
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("macos");
        QTest::addColumn<ScreenCaptureBackend>("capture");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("fallback_dirs");
        QTest::addColumn<RevealStyle>("reveal");
        QTest::addColumn<SessionType>("session");
        const QStringList homebrew{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
        QTest::newRow("Darwin") << "Darwin" << true << ScreenCaptureBackend::macos_screencapture << ""
                                << homebrew << RevealStyle::select_with_open_tool << SessionType::none;
        QTest::newRow("Windows") << "Windows" << false << ScreenCaptureBackend::ffmpeg_gdigrab << ".exe"
                                 << QStringList() << RevealStyle::open_folder << SessionType::none;
        QTest::newRow("Linux") << "Linux" << false << ScreenCaptureBackend::ffmpeg_x11grab << ""
                               << QStringList() << RevealStyle::open_folder << SessionType::x11;
        QTest::newRow("FreeBSD") << "FreeBSD" << false << ScreenCaptureBackend::unsupported << ""
                                 << QStringList() << RevealStyle::open_folder << SessionType::x11;
    }
    void services_per_system()
    {
        QFETCH(QString, os);
        QFETCH(bool, macos);
        QFETCH(ScreenCaptureBackend, capture);
        QFETCH(QString, suffix);
        QFETCH(QStringList, fallback_dirs);
        QFETCH(RevealStyle, reveal);
        QFETCH(SessionType, session);
        const PlatformBundle bundle = make_platform_bundle_for(os, environment());

        QCOMPARE(bundle.os_name, os);
        QCOMPARE(bundle.session, session);
        QVERIFY(bundle.open_screen_grabber);
        // Only the X server's shared memory is readied ahead of a screenshot.
        QCOMPARE(bool(bundle.prepare_screen_grabs),
                 os == QLatin1String("Linux") && session == SessionType::x11);
        QCOMPARE(dynamic_cast<const MacWindowSource *>(bundle.windows.get()) != nullptr, macos);
        QCOMPARE(dynamic_cast<const MacOverlayWindowSystem *>(bundle.overlay_windows.get()) != nullptr,
                 macos);
        QCOMPARE(dynamic_cast<const QtOverlayWindowSystem *>(bundle.overlay_windows.get()) != nullptr,
                 !macos);

        // macOS: the Carbon back end over the libraries it was given (our
        // stand-in loads); elsewhere the null back end with the known reason.
        const std::unique_ptr<GlobalHotkeyBackend> hotkeys = bundle.make_hotkey_backend();
        QCOMPARE(hotkeys->available(), macos);
        QCOMPARE(hotkeys->error(),
                 macos ? QString() : QStringLiteral("macOS 전역 단축키 백엔드가 아닙니다."));
        QVERIFY(bundle.make_hotkey_backend().get() != hotkeys.get()); // one per manager

        QCOMPARE(bundle.recorder.system_name, os);
        QCOMPARE(bundle.recorder.capture, capture);
        QCOMPARE(bundle.recorder.tools.base_dir, QStringLiteral("/base"));
        QCOMPARE(bundle.recorder.tools.executable_suffix, suffix);
        QCOMPARE(bundle.recorder.tools.fallback_dirs, fallback_dirs);
        QCOMPARE(bundle.recorder.tools.helper_runtime_root, QStringLiteral("/base"));
        QCOMPARE(bundle.recorder.tools.helper_project_root, QStringLiteral("/project"));
        // Only FFmpeg's capture asks for a hardware H.264 encoder.
        QCOMPARE(bool(bundle.recorder.hardware_encoders),
                 capture == ScreenCaptureBackend::ffmpeg_x11grab ||
                     capture == ScreenCaptureBackend::ffmpeg_gdigrab);

        QCOMPARE(bundle.permissions.macos, macos);
        QCOMPARE(bundle.reveal, reveal);
        QCOMPARE(bundle.shortcut_symbols, macos ? ShortcutSymbols::mac : ShortcutSymbols::spelled);
        // The sound toggles speak of macOS's permissions where the macOS texts
        // are shown (Windows records no sound of its own yet), and of the
        // sound server on Linux.
        const bool macos_texts = macos || os == QLatin1String("Windows");
        for (const char *tooltip : {bundle.sound_tooltips.system_audio, bundle.sound_tooltips.microphone}) {
            const QString text = QString::fromUtf8(tooltip);
            QCOMPARE(text.startsWith(QLatin1String("macOS ")), macos_texts);
            QCOMPARE(text.contains(QLatin1String("PulseAudio")), !macos_texts);
        }
    }

    // On Linux the X11 services serve only an X11 session that Qt itself
    // talks to: through XWayland, or from an offscreen program, none of the
    // other applications' keys or windows would be seen.
    void linux_x11_services_follow_the_session_data()
    {
        QTest::addColumn<QString>("session_type");
        QTest::addColumn<QString>("qt_platform");
        QTest::addColumn<bool>("x11_hotkeys");
        QTest::addColumn<bool>("wayland");
        QTest::newRow("X11, Qt on xcb") << "x11"
                                        << "xcb" << true << false;
        QTest::newRow("X11, Qt offscreen") << "x11"
                                           << "offscreen" << false << false;
        QTest::newRow("Wayland, Qt on XWayland") << "wayland"
                                                 << "xcb" << false << true;
    }
    void linux_x11_services_follow_the_session()
    {
        QFETCH(QString, session_type);
        QFETCH(QString, qt_platform);
        QFETCH(bool, x11_hotkeys);
        QFETCH(bool, wayland);
        PlatformEnvironment env = environment();
        env.xdg_session_type = session_type;
        env.qt_platform = qt_platform;
        const PlatformBundle bundle = make_platform_bundle_for(QStringLiteral("Linux"), env);
        const std::unique_ptr<GlobalHotkeyBackend> hotkeys = bundle.make_hotkey_backend();
        QCOMPARE(dynamic_cast<X11GlobalHotkeyBackend *>(hotkeys.get()) != nullptr, x11_hotkeys);
        if (wayland)
            QVERIFY(dynamic_cast<const NullWindowSource *>(bundle.windows.get()) != nullptr);
        QCOMPARE(bool(bundle.prepare_screen_grabs), !wayland);
    }

    void session_type_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("wayland_display");
        QTest::addColumn<bool>("x_display");
        QTest::addColumn<SessionType>("session");
        QTest::newRow("declared x11") << "x11" << true << false << SessionType::x11;
        QTest::newRow("declared Wayland, any case") << " Wayland" << false << true << SessionType::wayland;
        QTest::newRow("tty: by the displays") << "tty" << true << true << SessionType::wayland;
        QTest::newRow("undeclared, X only") << "" << false << true << SessionType::x11;
        QTest::newRow("no display at all") << "" << false << false << SessionType::none;
    }
    void session_type()
    {
        QFETCH(QString, declared);
        QFETCH(bool, wayland_display);
        QFETCH(bool, x_display);
        QFETCH(SessionType, session);
        PlatformEnvironment env = environment();
        env.xdg_session_type = declared;
        env.wayland_display = wayland_display;
        env.x_display = x_display;
        QCOMPARE(session_type_of(env), session);
        QCOMPARE(make_platform_bundle_for(QStringLiteral("Linux"), env).session, session);
    }

    void macos_services_use_the_bridges_they_are_given()
    {
        PlatformEnvironment env = environment();
        int reads = 0;
        env.mac_window_reader = [&reads](const MacWindowQuery &) {
            ++reads;
            return QVariantList{QVariantMap{
                {QStringLiteral("kCGWindowLayer"), 0},
                {QStringLiteral("kCGWindowAlpha"), 1.0},
                {QStringLiteral("kCGWindowBounds"), QVariantMap{{QStringLiteral("X"), 10},
                                                                {QStringLiteral("Y"), 20},
                                                                {QStringLiteral("Width"), 300},
                                                                {QStringLiteral("Height"), 200}}},
                {QStringLiteral("kCGWindowOwnerName"), QStringLiteral("Notes")},
                {QStringLiteral("kCGWindowName"), QStringLiteral("memo")},
                {QStringLiteral("kCGWindowNumber"), 5},
                {QStringLiteral("kCGWindowOwnerPID"), 4242},
            }};
        };
        QStringList configured;
        env.mac_overlay_bridge.configure_window = [&configured](QWidget *widget, bool ignores_mouse) {
            configured << widget->objectName() + (ignores_mouse ? QStringLiteral(" ignores") : QString());
            return true;
        };
        const PlatformBundle bundle = make_platform_bundle_for(QStringLiteral("Darwin"), env);
        const std::vector<WindowInfo> windows = bundle.windows->list_windows();
        QCOMPARE(reads, 1);
        QCOMPARE(windows.size(), std::size_t(1));
        QCOMPARE(windows[0].handle, std::optional<WindowHandle>(5));
        QWidget widget;
        widget.setObjectName(QStringLiteral("canvas"));
        bundle.overlay_windows->keep_in_front(&widget, true);
        QCOMPARE(configured, QStringList{QStringLiteral("canvas ignores")});
        // The same environment read as Linux uses neither.
        const PlatformBundle other = make_platform_bundle_for(QStringLiteral("Linux"), env);
        other.windows->list_windows();
        other.overlay_windows->keep_in_front(&widget, true);
        QCOMPARE(reads, 1);
        QCOMPARE(configured.size(), 1);
    }

    void linux_without_an_x_display_finds_no_windows()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
        const auto restore = qScopeGuard([&] {
            if (!display.isEmpty())
                qputenv("DISPLAY", display);
        });
        const PlatformBundle bundle = make_platform_bundle_for(QStringLiteral("Linux"), environment());
        QVERIFY(bundle.windows->list_windows().empty());
        QVERIFY(!bundle.windows->window_by_handle(1));
    }

    void the_running_process_environment()
    {
        const PlatformEnvironment env = current_platform_environment();
        QCOMPARE(env.base_dir, app_paths().BASE_DIR);
        QCOMPARE(env.project_root, project_root());
        QCOMPARE(env.carbon_library_paths, carbon_library_paths());
        QCOMPARE(env.x_display, !qEnvironmentVariableIsEmpty("DISPLAY"));
        // This build runs on Linux: its bundle says so.
        QCOMPARE(make_platform_bundle().os_name, QStringLiteral("Linux"));
    }
};

TKL_TEST_MAIN(TestPlatformBundle)
#include "test_platform_bundle.moc"
