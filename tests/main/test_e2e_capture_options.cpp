// What a capture tool kept running does besides the capture itself, driven
// from a shell under Xvfb: a delay counted down on the screen and left out of
// the picture, Escape on the count, the clipboard choices, the desktop's
// notice about a saved file (to a notification server of this test on a
// private session bus) and the countdown before a recording.
#include "e2e_driver.h"
#include "support/commands.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryDir>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);

// The count's badge (220 x 150), while it is shown.
std::optional<AppWindow> countdown_badge()
{
    for (const AppWindow &window : app_windows())
        if (window.rect.size() == QSize(220, 150))
            return window;
    return std::nullopt;
}

QString printed_file(const CommandOutcome &command)
{
    const QString path = command.out.endsWith(QLatin1Char('\n')) ? command.out.chopped(1) : QString();
    return !path.contains(QLatin1Char('\n')) && QFileInfo(path).isFile() ? path : QString();
}

// The mean difference per channel of `a` and `b` within `area`.
double mean_difference(const QImage &a, const QImage &b, const QRect &area)
{
    qint64 sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return double(sum) / (3.0 * area.width() * area.height());
}

// The first frame of a video, as RGB32.
QImage first_frame(const QString &video)
{
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("frame.png"));
    require_success(QStringLiteral("ffmpeg"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), video,
                     QStringLiteral("-frames:v"), QStringLiteral("1"), png});
    return QImage(png).convertToFormat(QImage::Format_RGB32);
}

void write_settings(const QByteArray &json)
{
    const QString folder = QDir::homePath() + QStringLiteral("/TarnwickLabQK");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/settings.json"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(json);
}

} // namespace

// The desktop's notification service, as far as a notice about a saved
// file needs it.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notice {
        QString app;
        QString summary;
        QString body;
        QStringList actions;
    };
    QList<Notice> notices;

public slots:
    uint Notify(const QString &app, uint /*replaces*/, const QString & /*icon*/, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap & /*hints*/,
                int /*timeout*/)
    {
        notices.append({app, summary, body, actions});
        return uint(notices.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("actions")}; }
    void CloseNotification(uint) {}
};

// A tray host as a desktop panel has one: the StatusNotifierWatcher that
// tray icons register with.
class TrayHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ host_registered)
    Q_PROPERTY(int ProtocolVersion READ protocol_version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    QStringList registered;
    bool host_registered() const { return true; }
    int protocol_version() const { return 0; }
    QStringList items() const { return registered; }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        registered.append(service);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();
};

class TestE2eCaptureOptions : public QObject
{
    Q_OBJECT

    QProcess _bus;
    QString _bus_address;
    NotificationServer _notifications;
    TrayHost _tray_host;
    QTemporaryDir _tools;
    QString _opened_log;

private slots:
    void initTestCase()
    {
        // A session bus of this test, with its notification server.
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                    QStringLiteral("--print-address=1")});
        QVERIFY(_bus.waitForStarted());
        QVERIFY(wait_for([&] { return _bus.canReadLine(); }, 10000));
        _bus_address = QString::fromUtf8(_bus.readLine()).trimmed();
        QVERIFY(!_bus_address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", _bus_address.toUtf8());
        QDBusConnection bus = QDBusConnection::connectToBus(_bus_address, QStringLiteral("test"));
        QVERIFY(bus.isConnected());
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &_notifications,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));
        // The desktop's opener, as the program finds it: it notes what it is asked to open.
        _opened_log = _tools.filePath(QStringLiteral("opened"));
        QFile opener(_tools.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$1\" >> '" + _opened_log.toUtf8() + "'\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", _tools.path().toUtf8() + ':' + qgetenv("PATH"));
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("test"));
        _bus.kill();
        _bus.waitForFinished(5000);
    }

    void a_delay_is_counted_down_and_left_out_of_the_picture()
    {
        const QString save_dir = fresh_save_dir();
        write_settings("{}");
        const QImage desktop = desktop_pattern(SCREEN.size());
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        _notifications.notices.clear();

        QElapsedTimer clock;
        clock.start();
        Command delayed({QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--delay"),
                         QStringLiteral("3")});
        // The count stands on the screen while nothing is saved yet.
        QVERIFY(wait_for([] { return countdown_badge().has_value(); }, 20000));
        QVERIFY(files_in(save_dir).isEmpty());
        QVERIFY(delayed.finish());
        QVERIFY2(delayed.status == 0, qPrintable(delayed.err));
        // Saved not before the count of three seconds has run out.
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
        const QString path = printed_file(delayed);
        QVERIFY2(!path.isEmpty(), qPrintable(delayed.out));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), desktop);
        QVERIFY(!countdown_badge());

        // The desktop's notice names the file; a click on it shows the file's folder.
        QVERIFY(wait_for([&] { return !_notifications.notices.isEmpty(); }, 10000));
        const NotificationServer::Notice notice = _notifications.notices.last();
        QCOMPARE(notice.app, QStringLiteral("TarnwickLabQK"));
        QCOMPARE(notice.summary, u8("캡처를 저장했습니다"));
        QVERIFY2(notice.body.contains(QFileInfo(path).fileName()), qPrintable(notice.body));
        QVERIFY(notice.actions.contains(QStringLiteral("default")));
        QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                        QStringLiteral("org.freedesktop.Notifications"),
                                                        QStringLiteral("ActionInvoked"));
        click << uint(_notifications.notices.size()) << QStringLiteral("default");
        QVERIFY(QDBusConnection(QStringLiteral("test")).send(click));
        QVERIFY(wait_for(
            [&] {
                QFile log(_opened_log);
                return log.open(QIODevice::ReadOnly) && QString::fromUtf8(log.readAll()).contains(save_dir);
            },
            10000));

        // Escape on the count cancels: nothing is saved, the command says so.
        Command cancelled({QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--delay"),
                           QStringLiteral("10")});
        QVERIFY(wait_for([] { return countdown_badge().has_value(); }, 20000));
        press_keys_in(countdown_badge()->id, QStringLiteral("Escape"));
        QVERIFY(cancelled.finish());
        QCOMPARE(cancelled.status, 3);
        QCOMPARE(cancelled.out, QString());
        QCOMPARE(cancelled.err, u8("캡처를 취소했습니다.\n"));
        QCOMPARE(files_in(save_dir), QStringList{QFileInfo(path).fileName()});
        QVERIFY(wait_for([] { return main_window().has_value(); }, 20000));
        QVERIFY(app.close_when_idle());
    }

    void the_clipboard_choices()
    {
        const QString save_dir = fresh_save_dir();
        write_settings("{\"save_notice\": false}");
        const QImage desktop = desktop_pattern(SCREEN.size());
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        _notifications.notices.clear();

        // Clipboard only: no file, no path, the picture on the clipboard.
        Command copied(
            {QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--clipboard-only")});
        QVERIFY(copied.finish());
        QVERIFY2(copied.status == 0, qPrintable(copied.err));
        QCOMPARE(copied.out, QString());
        QVERIFY(files_in(save_dir).isEmpty());
        QImage on_clipboard;
        QVERIFY(on_clipboard.loadFromData(read_clipboard(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(on_clipboard.convertToFormat(QImage::Format_RGB32), desktop);

        // Saved only: the file, and the clipboard left as it was.
        QVERIFY(put_text_on_clipboard("keep me"));
        Command saved(
            {QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--no-clipboard")});
        QVERIFY(saved.finish());
        QVERIFY2(saved.status == 0, qPrintable(saved.err));
        const QString path = printed_file(saved);
        QVERIFY2(!path.isEmpty(), qPrintable(saved.out));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32), desktop);
        QCOMPARE(read_clipboard(QStringLiteral("UTF8_STRING")), QByteArray("keep me"));
        // The notice was turned off.
        QTest::qWait(500);
        QVERIFY(_notifications.notices.isEmpty());
        QVERIFY(app.close_when_idle());
    }

    void a_recording_countdown_is_not_recorded()
    {
        const QString save_dir = fresh_save_dir();
        write_settings("{\"countdown_enabled\": true, \"countdown\": 3}");
        const QImage desktop = desktop_pattern(SCREEN.size());
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        const QRect area(400, 200, 640, 480);
        QElapsedTimer clock;
        clock.start();
        Command record({QStringLiteral("--record"), QStringLiteral("area"), QStringLiteral("--region"),
                        QStringLiteral("640x480+400+200")});
        // The count stands over the middle of the area.
        QVERIFY(wait_for([] { return countdown_badge().has_value(); }, 20000));
        const QRect badge = countdown_badge()->rect;
        QCOMPARE(badge.center(), area.center());
        QVERIFY(mp4_files(save_dir).isEmpty());
        QVERIFY(record.finish());
        QVERIFY2(record.status == 0, qPrintable(record.err));
        // The recording started not before the count had run out.
        QVERIFY2(clock.elapsed() >= 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(wait_for([] { return control_bar().has_value(); }, 30000));
        QTest::qWait(1500);
        Command stop({QStringLiteral("--stop")});
        QVERIFY(stop.finish());
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        const QString video = printed_file(stop);
        QVERIFY2(video.endsWith(QStringLiteral(".mp4")), qPrintable(stop.out));

        // The badge is gone before the first picture: where it stood, the
        // movie's first picture shows the desktop. (Later pictures show the
        // drawing canvas, black on a screen without a compositor.)
        const QImage frame = first_frame(video);
        QCOMPARE(frame.size(), area.size());
        const double difference =
            mean_difference(frame, desktop.copy(area), badge.translated(-area.topLeft()));
        QVERIFY2(difference < 12, qPrintable(QString::number(difference)));
        QVERIFY(app.close_when_idle());
    }

    // With a tray and "창을 닫으면 트레이로", closing the window leaves the
    // program running with its shortcuts; its screenshots keep the window
    // in the tray, and --show brings it back.
    void closing_into_the_tray_keeps_the_program()
    {
        QDBusConnection bus(QStringLiteral("test"));
        QVERIFY(bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &_tray_host,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                       QDBusConnection::ExportAllProperties));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        const QString save_dir = fresh_save_dir();
        write_settings("{\"close_to_tray\": true, \"save_notice\": false}");
        paint_root(desktop_pattern(SCREEN.size()));
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(wait_for([&] { return !_tray_host.registered.isEmpty(); }, 20000));

        send_close_request(app.window.id);
        QVERIFY(wait_for([] { return !main_window().has_value(); }, 20000));
        QVERIFY(!app.program.waitForFinished(1500));

        // The global shortcut of a full screenshot still works; the window stays in the tray.
        require_success(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+2")});
        QVERIFY(wait_for([&] { return files_in(save_dir).size() == 1; }, 20000));
        QTest::qWait(1000);
        QVERIFY(!main_window());

        Command show({QStringLiteral("--show")});
        QVERIFY(show.finish());
        QCOMPARE(show.status, 0);
        QVERIFY(wait_for([] { return main_window().has_value(); }, 20000));
        app.program.terminate();
        QVERIFY(app.program.waitForFinished(30000));
    }
};

TKL_TEST_MAIN_X11(TestE2eCaptureOptions, tkl::test::XDisplayOptions{})
#include "test_e2e_capture_options.moc"
