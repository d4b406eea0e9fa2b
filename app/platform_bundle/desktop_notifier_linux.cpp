/*
 * Sends file notices over the session D-Bus and reports clicks on them. show_file_notice posts the
 * call and returns; the reply later brings the service's id, which is stored with the path. When
 * the service signals an action, the id leads back to the path and clicked is emitted; when it
 * signals a close, the entry is dropped.
 */
#include "platform_bundle/desktop_notifier.h"

#include "platform_bundle/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

namespace tkl
{
namespace
{

const QString SERVICE = QStringLiteral("org.freedesktop.Notifications");
const QString PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString INTERFACE = QStringLiteral("org.freedesktop.Notifications");

// The freedesktop notification service on the session bus. A notice carries
// the "default" action (a click on its body) and the file's path; the
// service's ActionInvoked signal names the notice clicked.
class FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    FreedesktopNotifier()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("ActionInvoked"), this,
                    SLOT(_on_action(uint, QString)));
        bus.connect(SERVICE, PATH, INTERFACE, QStringLiteral("NotificationClosed"), this,
                    SLOT(_on_closed(uint, uint)));
    }

    bool show_file_notice(const QString &summary, const QString &body, const QString &path) override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusMessage call =
            QDBusMessage::createMethodCall(SERVICE, PATH, INTERFACE, QStringLiteral("Notify"));
        const QVariantMap hints{{QStringLiteral("category"), QStringLiteral("transfer.complete")},
                                {QStringLiteral("desktop-entry"), QStringLiteral("TarnwickLabQK")}};
        // The order and the D-Bus types are fixed by Notify: uint 0 replaces no earlier notice,
        // the list holds pairs of action key and label, and int -1 leaves the display time to the
        // service.
        call << QStringLiteral("TarnwickLabQK") << uint(0) << QStringLiteral("image-x-generic") << summary
             << body << QStringList{QStringLiteral("default"), QStringLiteral("폴더에서 보기")} << hints
             << int(-1);
        // Asked without waiting: a slow or missing service never stalls the window.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path] {
            const QDBusPendingReply<uint> reply = *watcher;
            watcher->deleteLater();
            if (reply.isError()) {
                qCWarning(platform_bundle_log).noquote()
                    << "desktop notice not shown:" << reply.error().name() << reply.error().message();
                return;
            }
            // Only now is the id known: a reply of 7 files the path under 7, and a click on notice
            // 7 finds it.
            _paths.insert(reply.value(), path);
        });
        // True means the call was handed to the bus; a refusal by the service comes later and is
        // only logged.
        return true;
    }

private slots:
    void _on_action(uint id, const QString &action)
    {
        // The service's signals can also concern other programs' notices; an id not in _paths is
        // ignored.
        const auto it = _paths.constFind(id);
        if (it == _paths.constEnd() || action != QLatin1String("default"))
            return;
        emit clicked(*it);
    }
    // Closed notices are forgotten, so the table doesn't keep growing and a reused id can't name
    // an old file.
    void _on_closed(uint id, uint /*reason*/) { _paths.remove(id); }

private:
    // The file of each notice this program showed, by the service's id.
    QHash<uint, QString> _paths;
};

} // namespace

std::unique_ptr<DesktopNotifier> make_native_notifier()
{
    if (!desktop_services_reachable())
        return std::make_unique<NoDesktopNotifier>();
    return std::make_unique<FreedesktopNotifier>();
}

bool desktop_services_reachable()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace tkl

#include "desktop_notifier_linux.moc"
