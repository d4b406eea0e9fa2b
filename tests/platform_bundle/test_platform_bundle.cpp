// The one factory of platform services: what it picks for each system, the
// session type, and that the pieces it is given are the ones it uses.

#include "config/paths.h"
#include "hotkeys/mac_global_hotkey_backend.h"
#include "hotkeys/x11_global_hotkey_backend.h"
#include "platform_bundle/platform_bundle.h"
#include "recorder/recorder.h"
#include "support/test_env.h"
#include "support/test_platform.h"

#include <QScopeGuard>
#include <QWidget>

using namespace tkl;

Q_DECLARE_METATYPE(tkl::RevealStyle)
Q_DECLARE_METATYPE(tkl::SessionType)

namespace
{

// A grabber that tells which system's it is.
class NamedGrabber final : public platform::ScreenGrabber
{
public:
    explicit NamedGrabber(QString name) : _name(std::move(name)) {}
    std::vector<platform::GrabRect> monitors() override { throw Error(_name); }
    platform::GrabbedImage grab(const platform::GrabRect &) override { throw Error(_name); }

private:
    QString _name;
};

// The desktop portal's shortcut service as the bundle sees it: offered or
// not, and how often it was made.
class FakePortalHotkeys final : public GlobalHotkeyBackend
{
public:
    FakePortalHotkeys(QString error, int &made) : _error(std::move(error)) { ++made; }
    bool available() const override { return _error.isEmpty(); }
    QString error() const override { return _error; }
    void set_callback(Callback) override {}
    HotkeyFailures register_shortcuts(const ShortcutMap &) override { return {}; }
    void clear() override {}

private:
    QString _error;
};

// An environment with fake native services, each of which says that it was used.
PlatformEnvironment environment()
{
    PlatformEnvironment env;
    env.base_dir = QStringLiteral("/base");
    env.project_root = QStringLiteral("/project");
    env.carbon_library_paths = {QStringLiteral(TKL_FAKE_CARBON)};
    env.x_display = ":5";
    env.natives.open_screen_grabber = [] { return std::make_unique<NamedGrabber>(QStringLiteral("native")); };
    env.natives.prepare_screen_grabs = [] {};
    env.natives.open_portal_screen_grabber = [] {
        return std::make_unique<NamedGrabber>(QStringLiteral("portal"));
    };
    env.natives.open_portal_window_grabber = [] {
        return std::make_unique<NamedGrabber>(QStringLiteral("portal window"));
    };
    env.natives.make_window_source = [] { return std::make_unique<NullWindowSource>(); };
    env.natives.make_hotkey_backend = []() -> std::unique_ptr<GlobalHotkeyBackend> {
        return std::make_unique<NullGlobalHotkeyBackend>(QStringLiteral("native keys"));
    };
    return env;
}

// What the bundle's screen opener answers: "native" for the fake native
// grabber, else the message of the unavailable one.
QString screen_of(const PlatformBundle &bundle)
{
    return test::error_of([&] { bundle.open_screen_grabber()->monitors(); });
}

// The name of the recorder back end the bundle makes, and what its start says.
std::pair<QString, QString> recorder_of(const PlatformBundle &bundle)
{
    RecordingContext context(bundle.recorder);
    const std::unique_ptr<RecorderBackend> backend = bundle.recorder.make_backend(context);
    if (backend->name() != QLatin1String("unavailable"))
        return {backend->name(), QString()};
    return {backend->name(), test::error_of([&] { backend->start(); })};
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
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("fallback_dirs");
        QTest::addColumn<RevealStyle>("reveal");
        QTest::addColumn<SessionType>("session");
        const QStringList homebrew{QStringLiteral("/opt/homebrew/bin"), QStringLiteral("/usr/local/bin")};
        QTest::newRow("Darwin") << "Darwin" << true << "macos_screencapture"
                                << "" << homebrew << RevealStyle::select_with_open_tool << SessionType::none;
        QTest::newRow("Windows") << "Windows" << false << "ffmpeg"
                                 << ".exe" << QStringList() << RevealStyle::open_folder << SessionType::none;
        QTest::newRow("Linux") << "Linux" << false << "ffmpeg"
                               << "" << QStringList() << RevealStyle::open_folder << SessionType::x11;
        QTest::newRow("FreeBSD") << "FreeBSD" << false << "unavailable"
                                 << "" << QStringList() << RevealStyle::open_folder << SessionType::none;
    }
    void services_per_system()
    {
        QFETCH(QString, os);
        QFETCH(bool, macos);
        QFETCH(QString, recorder);
        QFETCH(QString, suffix);
        QFETCH(QStringList, fallback_dirs);
        QFETCH(RevealStyle, reveal);
        QFETCH(SessionType, session);
        const PlatformBundle bundle = make_platform_bundle_for(os, environment());

        QCOMPARE(bundle.os_name, os);
        QCOMPARE(bundle.session, session);
        // The system's own screen, where the program knows the system.
        const bool known = recorder != QLatin1String("unavailable");
        QCOMPARE(screen_of(bundle) == QLatin1String("native"), known);
        // Only the X server's shared memory is readied ahead of a screenshot.
        QCOMPARE(bool(bundle.prepare_screen_grabs),
                 os == QLatin1String("Linux") && session == SessionType::x11);
        QCOMPARE(dynamic_cast<const MacWindowSource *>(bundle.windows.get()) != nullptr, macos);
        QCOMPARE(dynamic_cast<const MacOverlayWindowSystem *>(bundle.overlay_windows.get()) != nullptr,
                 macos);
        QCOMPARE(dynamic_cast<const QtOverlayWindowSystem *>(bundle.overlay_windows.get()) != nullptr,
                 !macos);

        // macOS: the Carbon back end over the libraries it was given (our
        // stand-in loads); Windows: the null back end, saying what works
        // instead. (Linux: the next test.)
        const std::unique_ptr<GlobalHotkeyBackend> hotkeys = bundle.make_hotkey_backend();
        QCOMPARE(hotkeys->available(), macos);
        if (os == QLatin1String("Windows"))
            QVERIFY(hotkeys->error().contains(QStringLiteral("프로그램 창이 앞에 있을 때는")));
        QVERIFY(bundle.make_hotkey_backend().get() != hotkeys.get()); // one per manager

        QCOMPARE(recorder_of(bundle).first, recorder);
        QCOMPARE(bundle.recorder.tools.base_dir, QStringLiteral("/base"));
        QCOMPARE(bundle.recorder.tools.executable_suffix, suffix);
        QCOMPARE(bundle.recorder.tools.fallback_dirs, fallback_dirs);
        QCOMPARE(bundle.recorder.tools.helper_runtime_root, QStringLiteral("/base"));
        QCOMPARE(bundle.recorder.tools.helper_project_root, QStringLiteral("/project"));
        // Only FFmpeg's capture asks for a hardware H.264 encoder.
        QCOMPARE(bool(bundle.recorder.hardware_encoders), recorder == QLatin1String("ffmpeg"));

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

    // On Linux the X11 services serve only an X11 session (hot keys only
    // where Qt itself talks to the X server): through XWayland, or from an
    // offscreen program, none of the other applications' keys, windows or
    // pixels would be seen; a Wayland session takes its screenshots through
    // the desktop portal. Every service the session lacks says what the user
    // can do instead.
    void linux_services_follow_the_session_data()
    {
        QTest::addColumn<QString>("session_type");
        QTest::addColumn<QByteArray>("x_display");
        QTest::addColumn<QString>("qt_platform");
        QTest::addColumn<bool>("x11");
        QTest::addColumn<QString>("hotkeys");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("recording");
        QTest::newRow("X11, Qt on xcb") << "x11" << QByteArray(":5") << "xcb" << true << "native keys"
                                        << "native"
                                        << "";
        QTest::newRow("X11, Qt offscreen")
            << "x11" << QByteArray(":5") << "offscreen" << true << "X11 화면 세션이 없어"
            << "native"
            << "";
        QTest::newRow("Wayland, Qt on XWayland")
            << "wayland" << QByteArray(":5") << "xcb" << false << "데스크톱 설정의 키보드 단축키에"
            << "portal"
            << "X11(Xorg) 세션";
        QTest::newRow("no session") << "" << QByteArray() << "offscreen" << false << "X11 화면 세션이 없어"
                                    << "화면 세션(X11)을 찾지 못해"
                                    << "화면 세션(X11)을 찾지 못해";
    }
    void linux_services_follow_the_session()
    {
        QFETCH(QString, session_type);
        QFETCH(QByteArray, x_display);
        QFETCH(QString, qt_platform);
        QFETCH(bool, x11);
        QFETCH(QString, hotkeys);
        QFETCH(QString, screen);
        QFETCH(QString, recording);
        PlatformEnvironment env = environment();
        env.xdg_session_type = session_type;
        env.x_display = x_display;
        env.qt_platform = qt_platform;
        const PlatformBundle bundle = make_platform_bundle_for(QStringLiteral("Linux"), env);
        const QString keys = bundle.make_hotkey_backend()->error();
        QVERIFY2(keys.contains(hotkeys), qPrintable(keys));
        if (!x11)
            QVERIFY2(keys.contains(QStringLiteral("프로그램 창이 앞에 있을 때는")), qPrintable(keys));
        QVERIFY2(screen_of(bundle).contains(screen), qPrintable(screen_of(bundle)));
        QCOMPARE(bool(bundle.prepare_screen_grabs), x11);
        // A Wayland session hears once what it lacks and what works instead.
        QCOMPARE(bool(bundle.startup_notice), session_type == QLatin1String("wayland"));
        // There the compositor would place the recording's overlay as it likes.
        QCOMPARE(dynamic_cast<const UnmanagedOverlayWindowSystem *>(bundle.overlay_windows.get()) != nullptr,
                 session_type == QLatin1String("wayland"));
        QCOMPARE(dynamic_cast<const NullWindowSource *>(bundle.windows.get()) != nullptr, true);
        // Without a window list there, the desktop's chooser picks the
        // window, and its picture comes from the portal.
        const bool wayland = session_type == QLatin1String("wayland");
        QCOMPARE(bundle.desktop_picks_windows, wayland);
        QCOMPARE(bool(bundle.open_window_picture), wayland);
        if (wayland)
            QCOMPARE(test::error_of([&] { bundle.open_window_picture()->monitors(); }),
                     QStringLiteral("portal window"));
        const auto [recorder, message] = recorder_of(bundle);
        QCOMPARE(recorder, x11 ? QStringLiteral("ffmpeg") : QStringLiteral("unavailable"));
        QVERIFY2(message.contains(recording), qPrintable(message));
    }

    // The environment's switches reach the services that use them.
    void the_switches_of_the_environment_data()
    {
        QTest::addColumn<QByteArray>("value"); // "-": unset
        QTest::addColumn<bool>("skipped");
        QTest::newRow("1") << QByteArray("1") << true;
        for (const char *other : {"0", "true", "yes", "", " 1", "-"})
            QTest::newRow(qPrintable(QStringLiteral("'%1'").arg(other))) << QByteArray(other) << false;
    }
    void the_switches_of_the_environment()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, skipped);
        const test::ScopedEnv skip("TKL_SKIP_STARTUP_PERMISSIONS",
                                   value == "-" ? std::nullopt : std::optional<QByteArray>(value));
        const PlatformEnvironment env = current_platform_environment();
        QCOMPARE(env.skip_startup_permissions, skipped);
        QCOMPARE(make_platform_bundle_for(QStringLiteral("Darwin"), env).permissions.skip_startup_flow,
                 skipped);
    }

    // A Wayland session binds shortcuts through the portal where it offers
    // them, and is told nothing at start; where it offers none, the user
    // hears once what works instead, and the window's shortcuts say the
    // same.
    void wayland_shortcuts_follow_the_portal_data()
    {
        QTest::addColumn<QString>("portal_error");
        QTest::newRow("offered") << QString();
        QTest::newRow("not offered") << QStringLiteral(
            "전역 단축키 포털을 찾을 수 없습니다. 명령줄을 쓰세요.");
    }
    void wayland_shortcuts_follow_the_portal()
    {
        QFETCH(QString, portal_error);
        int made = 0;
        PlatformEnvironment env = environment();
        env.xdg_session_type = QStringLiteral("wayland");
        env.natives.make_portal_hotkey_backend = [&]() -> std::unique_ptr<GlobalHotkeyBackend> {
            return std::make_unique<FakePortalHotkeys>(portal_error, made);
        };
        const PlatformBundle bundle = make_platform_bundle_for(QStringLiteral("Linux"), env);
        const std::unique_ptr<GlobalHotkeyBackend> hotkeys = bundle.make_hotkey_backend();
        const bool offered = portal_error.isEmpty();
        QCOMPARE(hotkeys->available(), offered);
        QCOMPARE(dynamic_cast<FakePortalHotkeys *>(hotkeys.get()) != nullptr, offered);
        // The portal is asked once while the bundle is made.
        QCOMPARE(made, offered ? 2 : 1);
        // What the session lacks is told once; shortcuts only where missing.
        QVERIFY(bundle.startup_notice);
        QVERIFY(bundle.startup_notice->text.contains(QStringLiteral("녹화")));
        QCOMPARE(bundle.startup_notice->text.contains(QStringLiteral("프로그램 창이 앞에 있을 때는")),
                 !offered);
        if (offered)
            return;
        QVERIFY2(hotkeys->error().startsWith(portal_error), qPrintable(hotkeys->error()));
        QVERIFY(hotkeys->error().contains(QStringLiteral("프로그램 창이 앞에 있을 때는")));
        QVERIFY2(bundle.startup_notice->text.contains(hotkeys->error()),
                 qPrintable(bundle.startup_notice->text));
        QVERIFY(bundle.startup_notice->text.contains(QStringLiteral("데스크톱 포털")));
    }

    void session_type_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<bool>("wayland_display");
        QTest::addColumn<QByteArray>("x_display");
        QTest::addColumn<SessionType>("session");
        QTest::newRow("declared x11") << "x11" << true << QByteArray() << SessionType::x11;
        QTest::newRow("declared Wayland, any case")
            << " Wayland" << false << QByteArray(":0") << SessionType::wayland;
        QTest::newRow("tty: by the displays") << "tty" << true << QByteArray(":0") << SessionType::wayland;
        QTest::newRow("undeclared, X only") << "" << false << QByteArray(":0") << SessionType::x11;
        QTest::newRow("no display at all") << "" << false << QByteArray() << SessionType::none;
    }
    void session_type()
    {
        QFETCH(QString, declared);
        QFETCH(bool, wayland_display);
        QFETCH(QByteArray, x_display);
        QFETCH(SessionType, session);
        PlatformEnvironment env = environment();
        env.xdg_session_type = declared;
        env.wayland_display = wayland_display;
        env.x_display = x_display;
        QCOMPARE(session_type_of(env), session);
        QCOMPARE(make_platform_bundle_for(QStringLiteral("Linux"), env).session, session);
    }

    void qt_platform_of_the_session_data()
    {
        QTest::addColumn<QString>("os_name");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QByteArray>("x_display");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<QString>("platform");
        QTest::newRow("Wayland with XWayland") << "Linux"
                                               << "wayland" << QByteArray(":1") << ""
                                               << "xcb";
        QTest::newRow("the user's choice stands") << "Linux"
                                                  << "wayland" << QByteArray(":1") << "wayland"
                                                  << "";
        QTest::newRow("Wayland without XWayland") << "Linux"
                                                  << "wayland" << QByteArray() << ""
                                                  << "";
        QTest::newRow("X11 session: Qt's own") << "Linux"
                                               << "x11" << QByteArray(":1") << ""
                                               << "";
        QTest::newRow("macOS") << "Darwin"
                               << "wayland" << QByteArray(":1") << ""
                               << "";
    }
    void qt_platform_of_the_session()
    {
        QFETCH(QString, os_name);
        QFETCH(QString, declared);
        QFETCH(QByteArray, x_display);
        QFETCH(QString, requested);
        QFETCH(QString, platform);
        PlatformEnvironment env = environment();
        env.xdg_session_type = declared;
        env.wayland_display = true;
        env.x_display = x_display;
        env.requested_qt_platform = requested;
        QCOMPARE(qt_platform_for(os_name, env), platform);
    }

    void macos_services_use_the_bridges_they_are_given()
    {
        PlatformEnvironment env = environment();
        int reads = 0;
        env.natives.mac_window_reader = [&reads](const MacWindowQuery &) {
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
        env.natives.mac_overlay_bridge.configure_window = [&configured](QWidget *widget, bool ignores_mouse) {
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

    void the_running_process_environment()
    {
        const PlatformEnvironment env = current_platform_environment();
        QCOMPARE(env.base_dir, app_paths().BASE_DIR);
        QCOMPARE(env.project_root, project_root());
        QCOMPARE(env.carbon_library_paths, carbon_library_paths());
        QCOMPARE(env.x_display, qgetenv("DISPLAY"));
        QCOMPARE(env.requested_qt_platform, qEnvironmentVariable("QT_QPA_PLATFORM"));
        QVERIFY(env.natives.open_screen_grabber);
        QVERIFY(env.natives.make_window_source);
        // This build runs on Linux: its bundle says so.
        QCOMPARE(make_platform_bundle().os_name, QStringLiteral("Linux"));
    }
};

TKL_TEST_MAIN(TestPlatformBundle)
#include "test_platform_bundle.moc"
