// The portal's hot-key back end on a headless Wayland desktop with KDE's
// shortcut service: the settings' shortcuts are bound, a shortcut the desktop
// triggers reaches the callback, a settings change binds anew, and a desktop
// without the portal is told what works instead.

#include "config/actions.h"
#include "hotkeys/shortcut_model.h"
#include "portal/portal_hotkey_backend.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QKeySequence>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#include <atomic>

using namespace tkl;
using namespace tkl::portal;

namespace
{

const QString TOKEN = QStringLiteral("tkl_backend_test");

// A portal that offers GlobalShortcuts and refuses every session: what a
// desktop does where the user says no to its question.
class RefusingShortcutsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit RefusingShortcutsPortal(const QString &address)
        : _bus(QDBusConnection::connectToBus(address, QStringLiteral("refusing-portal")))
    {
        _bus.registerObject(PORTAL_PATH, this,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
        _bus.registerService(PORTAL_SERVICE);
    }
    ~RefusingShortcutsPortal() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("refusing-portal"));
    }

    uint version() const { return 1; }
    std::atomic<int> sessions = 0;

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        ++sessions;
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 1u << QVariantMap();
        QTimer::singleShot(0, this, [this, response] { _bus.send(response); });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection _bus;
};

} // namespace

class TestPortalHotkeyBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::WaylandDesktop> _desktop;
    std::optional<QDBusConnection> _bus;

    test::CommandResult gdbus(const QString &path, const QString &method, const QStringList &args)
    {
        return test::run_command(
            QStringLiteral("gdbus"),
            QStringList{QStringLiteral("call"), QStringLiteral("--address"), _desktop->bus_address(),
                        QStringLiteral("--dest"), QStringLiteral("org.kde.kglobalaccel"),
                        QStringLiteral("--object-path"), path, QStringLiteral("--method"), method} +
                args,
            15000);
    }

    // What the desktop's shortcut service presses `action` with, in Qt's
    // portable text; empty while it has no such shortcut.
    QString desktop_binding(const QString &action)
    {
        const test::CommandResult result =
            gdbus(QStringLiteral("/kglobalaccel"), QStringLiteral("org.kde.KGlobalAccel.shortcut"),
                  {QStringLiteral("['%1', '%2', '', '']").arg(TOKEN, action)});
        const QRegularExpressionMatch key = QRegularExpression(QStringLiteral("\\d+")).match(result.out);
        if (result.exit_code != 0 || !key.hasMatch())
            return {};
        return QKeySequence(key.captured().toInt()).toString(QKeySequence::PortableText);
    }

    // Triggers `action` as its key would: true when the desktop took it.
    bool trigger(const QString &action)
    {
        return gdbus(QStringLiteral("/component/") + TOKEN,
                     QStringLiteral("org.kde.kglobalaccel.Component.invokeShortcut"), {action})
                   .exit_code == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::WaylandDesktopOptions options;
        options.shortcuts = true;
        if (const QString missing = test::WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<test::WaylandDesktop>(options);
        _bus = QDBusConnection::connectToBus(_desktop->bus_address(), QStringLiteral("desktop"));
        QVERIFY2(_bus->isConnected(), qPrintable(_bus->lastError().message()));
    }

    void cleanupTestCase()
    {
        _bus.reset();
        _desktop.reset();
    }

    // The settings' shortcuts are asked for under the session token; the
    // desktop binds them, and a trigger reaches the callback with the
    // action's name. After a settings change the desktop has the new list,
    // and only the actions registered last fire.
    void settings_shortcuts_are_bound_and_follow_a_change()
    {
        PortalHotkeyBackend backend(*_bus, TOKEN);
        QVERIFY2(backend.available(), qPrintable(backend.error()));
        QStringList fired;
        backend.set_callback([&](const QString &action) { fired << action; });

        ShortcutMap base;
        for (const QString &action : base_actions())
            base.set(action, default_shortcuts().value(action));
        QVERIFY(backend.register_shortcuts(base).empty());
        QVERIFY(test::wait_for([&] { return !desktop_binding(QStringLiteral("capture_full")).isEmpty(); },
                               30000));
        QCOMPARE(desktop_binding(QStringLiteral("capture_full")), base.value(QStringLiteral("capture_full")));
        QCOMPARE(desktop_binding(QStringLiteral("record_area")), base.value(QStringLiteral("record_area")));
        QVERIFY(trigger(QStringLiteral("capture_full")));
        QVERIFY(test::wait_for([&] { return !fired.isEmpty(); }, 10000));
        QCOMPARE(fired, QStringList{QStringLiteral("capture_full")});

        // The settings change: another key for capture_full, a new action,
        // and capture_area left out of the registration (as while a
        // selector is open). The desktop gets the new list: it binds the new
        // action with the settings' key, and keeps the key it already gave
        // capture_full (KDE keeps a bound key; the user changes it in its
        // settings).
        ShortcutMap changed;
        for (const auto &[action, text] : base)
            if (action != QLatin1String("capture_area"))
                changed.set(action, text);
        changed.set(QStringLiteral("capture_full"), QStringLiteral("Ctrl+Alt+F9"));
        changed.set(QStringLiteral("stop_recording"), QStringLiteral("Ctrl+Alt+F10"));
        backend.clear();
        QVERIFY(backend.register_shortcuts(changed).empty());
        QVERIFY(test::wait_for(
            [&] {
                return desktop_binding(QStringLiteral("stop_recording")) == QLatin1String("Ctrl+Alt+F10");
            },
            30000));
        QVERIFY(!desktop_binding(QStringLiteral("capture_full")).isEmpty());
        fired.clear();
        // Activations come in the order of the triggers: the left-out
        // action's, first, is ignored.
        QVERIFY(trigger(QStringLiteral("capture_area")));
        QVERIFY(trigger(QStringLiteral("capture_full")));
        QVERIFY(trigger(QStringLiteral("stop_recording")));
        QVERIFY(test::wait_for([&] { return fired.size() == 2; }, 10000));
        QCOMPARE(fired, (QStringList{QStringLiteral("capture_full"), QStringLiteral("stop_recording")}));
    }

    // A desktop that offers shortcuts but refuses the session: the back end
    // turns unavailable, says so once through the lost callback, and asks no
    // more.
    void a_refused_session_is_told_once()
    {
        test::BareBus bare;
        // The portal answers from a thread of its own: the back end waits
        // for the portal's first answer.
        RefusingShortcutsPortal portal(bare.address());
        QThread thread;
        portal.moveToThread(&thread);
        thread.start();
        const auto stop = qScopeGuard([&] {
            thread.quit();
            thread.wait();
        });
        const QDBusConnection bus = QDBusConnection::connectToBus(bare.address(), QStringLiteral("refused"));
        PortalHotkeyBackend backend(bus, TOKEN);
        QVERIFY2(backend.available(), qPrintable(backend.error()));
        int lost = 0;
        backend.set_lost_callback([&] { ++lost; });
        QVERIFY(backend.register_shortcuts(default_shortcuts()).empty());
        QVERIFY(test::wait_for([&] { return lost > 0; }, 10000));
        QVERIFY(!backend.available());
        QCOMPARE(backend.error(), failure_message(Feature::shortcuts, {Outcome::refused, {}, {}}));
        const HotkeyFailures failures = backend.register_shortcuts(default_shortcuts());
        QCOMPARE(failures.value(QStringLiteral("capture_full")), backend.error());
        QCOMPARE(portal.sessions, 1);
        QCOMPARE(lost, 1);
    }

    // Without the portal the back end is unavailable from the start and
    // says what works instead; every action fails with that message.
    void a_bus_without_the_portal_gives_the_message()
    {
        test::BareBus bare;
        const QDBusConnection bus = QDBusConnection::connectToBus(bare.address(), QStringLiteral("bare"));
        PortalHotkeyBackend backend(bus, TOKEN);
        QVERIFY(!backend.available());
        QCOMPARE(backend.error(), failure_message(Feature::shortcuts, {Outcome::no_portal, {}, {}}));
        QVERIFY2(backend.error().contains(QStringLiteral("TarnwickLabQK --capture area")),
                 qPrintable(backend.error()));
        const HotkeyFailures failures = backend.register_shortcuts(default_shortcuts());
        QCOMPARE(failures.actions(), default_shortcuts().actions());
        QCOMPARE(failures.value(QStringLiteral("capture_full")), backend.error());
    }
};

TKL_TEST_MAIN(TestPortalHotkeyBackend)
#include "test_portal_hotkey_backend.moc"
