// The portal client's answers on a session bus of its own: no portal at all,
// a portal without the interface, and a scripted portal that answers each
// request with a given code, or never.

#include "portal/global_shortcuts_session.h"
#include "portal/portal_screenshot.h"
#include "portal/screencast_session.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

using namespace tkl;
using namespace tkl::portal;

namespace
{

// The request object of the scripted portal: counts Close calls.
class ScriptedRequest : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")

public:
    // ScriptedPortal registers this one object at the path of each request, so the count covers
    // all requests of one scripted portal, not a single path.
    int closes = 0;

public Q_SLOTS:
    void Close() { ++closes; }
};

// A portal with a Screenshot interface only, on a connection of its own.
class ScriptedPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // Qt keeps connections by name, and connectToBus() with a name in use returns the existing
    // connection. So only one ScriptedPortal may live at a time.
    explicit ScriptedPortal(const QString &address)
        : _bus(QDBusConnection::connectToBus(address, QStringLiteral("scripted-portal")))
    {
        // The object is registered before the service name is claimed, so a client that finds the
        // name on the bus also finds the Screenshot interface behind it.
        _bus.registerObject(PORTAL_PATH, this, QDBusConnection::ExportAllSlots);
        _bus.registerService(PORTAL_SERVICE);
    }
    // Frees the connection name for the next test's portal. The connection itself closes once
    // _bus, which still refers to it, is destroyed. After that the service name is gone from the
    // bus and the next test starts without a portal.
    ~ScriptedPortal() override { QDBusConnection::disconnectFromBus(QStringLiteral("scripted-portal")); }

    // The response code for the next Screenshot call. It has to be set before the client asks,
    // because the slot reads it during the call.
    std::optional<uint> answer; // none: never answers
    QVariantMap results;
    ScriptedRequest request;

public Q_SLOTS:
    // The trailing QDBusMessage is not part of the D-Bus signature. Qt fills it in with the
    // incoming call, which is how the slot learns the caller's bus name.
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        // Builds the request path by the portal's rule, so that a client can know it before the
        // reply arrives. A sender of ":1.42" loses its colon and becomes "1_42", and with the
        // handle token "t7" the path ends in "/request/1_42/t7".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = PORTAL_PATH + QStringLiteral("/request/") + sender + QLatin1Char('/') +
                             options.value(QStringLiteral("handle_token")).toString();
        _bus.registerObject(path, &request, QDBusConnection::ExportAllSlots);
        if (answer) {
            QDBusMessage response = QDBusMessage::createSignal(
                path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            // The code must go out as an unsigned integer followed by a string-to-variant map, the
            // signature of the portal's Response signal. That is why `answer` holds a uint and not
            // an int.
            response << *answer << results;
            // The delay lets the method's reply, with the request path, leave first. With `this`
            // as the timer's context, a portal destroyed within the 50 ms sends nothing.
            QTimer::singleShot(50, this, [this, response] { _bus.send(response); });
        }
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection _bus;
};

} // namespace

// All tests share one private bus, but each one makes its own client and, where it needs one, its
// own scripted portal. No answer or Close count carries over from one test to the next.
class TestPortalClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::BareBus> _bus;

    std::unique_ptr<PortalClient> client(int timeout_ms = 5000)
    {
        // A fresh name for each client, "client-1", "client-2" and so on. A repeated name would
        // hand back the earlier client's connection instead of opening a new one.
        const QString name = QStringLiteral("client-%1").arg(++_clients);
        return std::make_unique<PortalClient>(QDBusConnection::connectToBus(_bus->address(), name),
                                              Timeouts{timeout_ms, timeout_ms});
    }
    int _clients = 0;

    ScreenshotResult screenshot(PortalClient &portal)
    {
        // Turns the callback into a return value by waiting for it. The 20 s limit is above the
        // default 5 s time-out but below the 60 s of the tests without a usable portal, so a
        // client that merely sat out its time-out there would fail here.
        std::optional<ScreenshotResult> result;
        take_screenshot(portal, this, [&](const ScreenshotResult &r) { result = r; });
        // Throws because QVERIFY returns without a value and so cannot be used in a function that
        // returns a result.
        if (!test::wait_for([&] { return result.has_value(); }, 20000))
            throw std::runtime_error("the screenshot request never ended");
        return *result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole class, including the trigger tests that need no
        // bus.
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QSKIP("no dbus-daemon (scripts/deps.sh --test installs dbus)");
        _bus = std::make_unique<test::BareBus>();
    }

    // Without a portal every feature ends at once, before its time-out, with
    // its own words and what the user can do.
    void no_portal_on_the_bus()
    {
        const auto portal = client(60000);
        const ScreenshotResult shot = screenshot(*portal);
        QCOMPARE(shot.response.outcome, Outcome::no_portal);
        QVERIFY(failure_message(Feature::screenshot, shot.response)
                    .startsWith(QStringLiteral(
                        "화면 캡처 포털을 찾을 수 없습니다. 데스크톱 포털(xdg-desktop-portal)")));

        ScreenCastSession cast(*portal);
        std::optional<ScreenCastStart> started;
        cast.start({}, [&](const ScreenCastStart &s) { started = s; });
        QVERIFY(test::wait_for([&] { return started.has_value(); }, 20000));
        QCOMPARE(started->response.outcome, Outcome::no_portal);
        QVERIFY(failure_message(Feature::screencast, started->response)
                    .startsWith(QStringLiteral("화면 녹화 포털을 찾을 수 없습니다.")));
    }

    // A portal that lacks GlobalShortcuts (GNOME before 48, wlroots): the
    // user is told what works instead.
    void portal_without_global_shortcuts()
    {
        // The service name is taken here, but only Screenshot is exported. The client must
        // therefore report no_portal for a missing interface as well as for a missing service.
        ScriptedPortal scripted(_bus->address());
        const auto portal = client(60000);
        GlobalShortcutsSession session(*portal, QStringLiteral("tkl_test"));
        std::optional<Response> created;
        session.create(portal_shortcuts(default_shortcuts(), {QStringLiteral("capture_full")}),
                       [&](const Response &r) { created = r; });
        QVERIFY(test::wait_for([&] { return created.has_value(); }, 20000));
        QCOMPARE(created->outcome, Outcome::no_portal);
        const QString message = failure_message(Feature::shortcuts, *created);
        QVERIFY2(message.startsWith(QStringLiteral("전역 단축키 포털을 찾을 수 없습니다.")),
                 qPrintable(message));
        QVERIFY(message.contains(QStringLiteral("TarnwickLabQK --capture area")));
    }

    void response_codes_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("file"); // the picture the portal names
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("0, a picture") << 0u << QStringLiteral("shot.png") << Outcome::done << QString();
        // Code 0 alone is not success: gone.png is never written, so the client must also have
        // managed to read the picture before it reports done.
        QTest::newRow("0, no such file") << 0u << QStringLiteral("gone.png") << Outcome::failed
                                         << QStringLiteral("화면 캡처 포털이 요청을 처리하지 못했습니다.");
        QTest::newRow("1, refused") << 1u << QString() << Outcome::refused
                                    << QStringLiteral("화면 캡처 요청이 거부되었습니다.");
        QTest::newRow("2, failed") << 2u << QString() << Outcome::failed
                                   << QStringLiteral("화면 캡처 포털이 요청을 처리하지 못했습니다.");
    }

    void response_codes()
    {
        QFETCH(uint, code);
        QFETCH(QString, file);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // RGB32 has no alpha and PNG is lossless, so the loaded picture can be compared pixel for
        // pixel once it is converted back to this format.
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(12, 34, 56));
        QVERIFY(picture.save(dir.filePath(QStringLiteral("shot.png"))));

        ScriptedPortal scripted(_bus->address());
        scripted.answer = code;
        // Rows without a file name leave the results without a "uri" entry.
        if (!file.isEmpty())
            scripted.results.insert(QStringLiteral("uri"),
                                    QUrl::fromLocalFile(dir.filePath(file)).toString());
        const auto portal = client();
        const ScreenshotResult shot = screenshot(*portal);
        QCOMPARE(shot.response.outcome, outcome);
        QVERIFY2(failure_message(Feature::screenshot, shot.response).startsWith(message),
                 qPrintable(failure_message(Feature::screenshot, shot.response)));
        if (outcome == Outcome::done)
            QCOMPARE(shot.image.convertToFormat(QImage::Format_RGB32), picture);
        else
            QVERIFY(shot.image.isNull());
    }

    // A request nobody answers (a dialog the user ignores) ends at its
    // time-out, and the request is closed so the dialog goes away.
    void unanswered_request_times_out_and_is_closed()
    {
        // `answer` stays unset, so the portal returns a request path and then never sends a
        // Response.
        ScriptedPortal scripted(_bus->address());
        const auto portal = client(700);
        const ScreenshotResult shot = screenshot(*portal);
        QCOMPARE(shot.response.outcome, Outcome::timed_out);
        QVERIFY(failure_message(Feature::screenshot, shot.response)
                    .startsWith(QStringLiteral("화면 캡처 포털이 제시간에 응답하지 않았습니다.")));
        // Close is a separate D-Bus call that may arrive after the caller has its timed_out
        // result, so it is waited for and not checked at once.
        QVERIFY(test::wait_for([&] { return scripted.request.closes == 1; }, 5000));
    }

    // An answer that comes after the caller is gone is dropped.
    void no_answer_after_the_context_is_gone()
    {
        ScriptedPortal scripted(_bus->address());
        scripted.answer = 1;
        const auto portal = client();
        bool called = false;
        auto context = std::make_unique<QObject>();
        take_screenshot(*portal, context.get(), [&](const ScreenshotResult &) { called = true; });
        // The context dies before the event loop runs again, so the answer, sent 50 ms after the
        // portal gets the call, always finds it gone. The 500 ms wait leaves ample time for a
        // wrong callback to show.
        context.reset();
        QTest::qWait(500);
        QVERIFY(!called);
        // The client itself still works.
        QCOMPARE(screenshot(*portal).response.outcome, Outcome::refused);
    }

    void trigger_text_data()
    {
        // Modifiers come out in capitals and in a fixed order, not the order typed:
        // "Meta+Shift+F5" gives SHIFT before LOGO. Letters turn to lower case, while named keys
        // follow the key symbol's own spelling, such as "space" but "BackSpace".
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("digit") << QStringLiteral("Ctrl+Alt+2") << QStringLiteral("CTRL+ALT+2");
        QTest::newRow("letter") << QStringLiteral("Ctrl+Alt+Q") << QStringLiteral("CTRL+ALT+q");
        QTest::newRow("named key") << QStringLiteral("Ctrl+Alt+Space") << QStringLiteral("CTRL+ALT+space");
        QTest::newRow("backspace") << QStringLiteral("Ctrl+Alt+Backspace")
                                   << QStringLiteral("CTRL+ALT+BackSpace");
        QTest::newRow("logo and shift") << QStringLiteral("Meta+Shift+F5") << QStringLiteral("SHIFT+LOGO+F5");
        QTest::newRow("empty") << QString() << QString();
        // One unknown key empties the whole trigger; no half result such as "CTRL+" is left.
        QTest::newRow("unreadable") << QStringLiteral("Ctrl+Nonsense") << QString();
    }

    void trigger_text()
    {
        QFETCH(QString, portable);
        QFETCH(QString, trigger);
        QCOMPARE(tkl::portal::portal_trigger(portable), trigger);
    }
};

// Classes with Q_OBJECT are defined in this .cpp, so their moc output has to be included after
// them.
TKL_TEST_MAIN(TestPortalClient)
#include "test_portal_client.moc"
