/*
 * Sends D-Bus calls to the desktop portal and turns a reply, an error, a Response signal or
 * silence into one Response for the callback. call() is done with the method's own reply, while
 * request() takes that reply as a receipt and waits for the request object's signal. Both share a
 * Pending, whose finish() lets only the first outcome through, and a holder under the caller's
 * context, whose destruction drops the callback. failure_message() puts a Response into Korean for
 * the user.
 */
#include "portal/portal_client.h"

#include "portal/log.h"
#include "portal/signal_relay.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <memory>

namespace tkl::portal
{
namespace
{

const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

const char *outcome_name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::done:
        return "done";
    case Outcome::refused:
        return "refused";
    case Outcome::failed:
        return "failed";
    case Outcome::timed_out:
        return "timed out";
    case Outcome::no_portal:
        return "no portal";
    }
    // Reached only by a value outside the enum.
    return "?";
}

// What a D-Bus error reply means for the caller.
Response error_response(const QDBusError &error)
{
    Response response;
    response.detail = error.name() + QStringLiteral(": ") + error.message();
    // The first group means that nobody offers the call: no such service, a portal without that
    // interface or method, or no bus connection.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::UnknownObject:
    case QDBusError::Disconnected:
        response.outcome = Outcome::no_portal;
        break;
    // Qt also reports a call that outlasts its own time-out as NoReply.
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        response.outcome = Outcome::timed_out;
        break;
    default:
        // NameHasNoOwner has no type of its own in Qt.
        response.outcome = error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
                               ? Outcome::no_portal
                               : Outcome::failed;
    }
    return response;
}

// The Response signal's (u response, a{sv} results).
Response response_of(const QDBusMessage &message)
{
    const QVariantList args = message.arguments();
    Response response;
    if (args.size() < 2) {
        response.detail = QStringLiteral("a Response signal without results");
        return response;
    }
    const uint code = args.at(0).toUInt();
    // The dictionary arrives still marshalled inside the variant, so a plain toMap() would not
    // unpack it.
    response.results = qdbus_cast<QVariantMap>(args.at(1));
    // The portal sends 0 for success, 1 when the user cancelled and 2 when the request ended
    // otherwise. A 2 thus becomes failed, with the detail "the portal answered 2".
    response.outcome = code == 0 ? Outcome::done : code == 1 ? Outcome::refused : Outcome::failed;
    if (code > 1)
        response.detail = QStringLiteral("the portal answered %1").arg(code);
    return response;
}

// Calls `handler` with each `signal` of `interface` from the portal at
// `path`, while `parent` lives.
void listen(QDBusConnection bus, const QString &path, const QString &interface, const QString &signal,
            QObject *parent, std::function<void(const QDBusMessage &)> handler)
{
    // Owned by `parent`; deleting the relay also drops its D-Bus connection, so there is nothing
    // to disconnect by hand.
    auto *relay = new SignalRelay(std::move(handler), parent);
    // The only form Qt's D-Bus offers: the slot by its signature.
    bus.connect(PORTAL_SERVICE, path, interface, signal, relay, SLOT(relay(QDBusMessage)));
}

// One call in flight: its callback, and a holder object whose children (the
// time-out, the reply watcher, the signal relays) end with it.
struct Pending {
    std::function<void(const Response &, const QDBusMessage &)> done;
    // Turns null when the holder goes with its context, which is how finish() learns that the
    // caller is gone.
    QPointer<QObject> holder;
    bool finished = false;

    void finish(const Response &response, const QDBusMessage &message = {})
    {
        // Reply, signal and time-out may all arrive for one request; those after the first stop
        // here.
        if (finished || !holder)
            return;
        finished = true;
        // Deferred, because finish() runs inside a signal from one of the holder's children, which
        // must survive until that returns.
        holder->deleteLater();
        // Moved out so that the callback and its captures are released on return, not with the
        // last shared reference to this object.
        auto callback = std::move(done);
        callback(response, message);
    }
};

} // namespace

PortalClient::PortalClient(const QDBusConnection &bus, const Timeouts &timeouts, QObject *parent)
    : QObject(parent), _bus(bus), _timeouts(timeouts)
{
}

// A count of 3 and a random 0xbeef give "tkl_3_0000beef". The count keeps one client's tokens
// apart, the random part those of several clients on one connection. Letters, digits and
// underscores are all that an object path element allows.
QString PortalClient::new_token()
{
    return QStringLiteral("tkl_%1_%2")
        .arg(++_tokens)
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// Has to match the path that the portal builds for itself: for the sender ":1.42", kind "request"
// and token "tkl_3_0000beef" it ends in "/request/1_42/tkl_3_0000beef".
QString PortalClient::_handle_path(const QString &kind, const QString &token) const
{
    // The caller's unique name without its colon, dots as underscores.
    QString sender = _bus.baseService();
    sender.remove(0, sender.startsWith(QLatin1Char(':')) ? 1 : 0);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return PORTAL_PATH + QLatin1Char('/') + kind + QLatin1Char('/') + sender + QLatin1Char('/') + token;
}

// Worked out without asking the portal, so a session's signals can be subscribed to before it
// exists. It holds only if the portal is given the same token.
QString PortalClient::session_path(const QString &token) const
{
    return _handle_path(S("session"), token);
}

// There is no unsubscribing: the subscription lasts as long as `context`, or this client when that
// is null.
void PortalClient::subscribe(const QString &path, const QString &interface, const QString &signal,
                             QObject *context, SignalHandler handler)
{
    listen(_bus, path, interface, signal, context ? context : this, std::move(handler));
}

void PortalClient::call(const QString &interface, const QString &method, const QVariantList &args,
                        int timeout_ms, QObject *context, ReplyDone done)
{
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    // A child of the context, so destroying that also removes the watcher and the callback is not
    // run.
    auto *holder = new QObject(context ? context : this);
    pending->holder = holder;

    QDBusMessage message = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, interface, method);
    message.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(message, timeout_ms), holder);
    connect(watcher, &QDBusPendingCallWatcher::finished, holder, [pending, interface, method](auto *call) {
        const QDBusMessage reply = call->reply();
        Response response;
        if (call->isError())
            response = error_response(call->error());
        else
            response.outcome = Outcome::done;
        qCDebug(portal_log).noquote()
            << interface + QLatin1Char('.') + method << outcome_name(response.outcome) << response.detail;
        pending->finish(response, reply);
    });
}

// For methods that answer through a request object. Their last argument must be the options
// dictionary, which is appended to `args` here.
void PortalClient::request(const QString &interface, const QString &method, const QVariantList &args,
                           QVariantMap options, int timeout_ms, QObject *context, Done done)
{
    auto pending = std::make_shared<Pending>();
    pending->done = [done = std::move(done)](const Response &response, const QDBusMessage &) {
        done(response);
    };
    auto *holder = new QObject(context ? context : this);
    pending->holder = holder;
    const QString what = interface + QLatin1Char('.') + method;

    const QString token = new_token();
    // The portal ends the request's path with this token, which makes the path below predictable.
    options.insert(S("handle_token"), token);
    // Listening before the call, at the path the portal will use: the answer
    // may come before the reply that names the request.
    const QString expected = _handle_path(S("request"), token);
    const auto on_response = [pending, what](const QDBusMessage &message) {
        const Response response = response_of(message);
        qCDebug(portal_log).noquote() << what << outcome_name(response.outcome) << response.detail;
        pending->finish(response);
    };
    listen(_bus, expected, REQUEST_INTERFACE, S("Response"), holder, on_response);
    // Shared by the time-out and the reply handler, so that Close goes to the path the portal
    // really uses, even when the reply changes it.
    auto handle = std::make_shared<QString>(expected);

    auto *timer = new QTimer(holder);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, holder, [bus = _bus, pending, handle, what, timeout_ms]() mutable {
        // Takes the desktop's dialog away, if it shows one.
        bus.asyncCall(QDBusMessage::createMethodCall(PORTAL_SERVICE, *handle, REQUEST_INTERFACE, S("Close")));
        qCWarning(portal_log).noquote() << what << "had no answer in" << timeout_ms << "ms";
        pending->finish({Outcome::timed_out, {}, QStringLiteral("no answer in %1 ms").arg(timeout_ms)});
    });
    // Limits the whole wait, including the time the user spends on a dialog, so it must leave room
    // for that.
    timer->start(timeout_ms);

    QVariantList full_args = args;
    full_args << options;
    QDBusMessage message = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, interface, method);
    message.setArguments(full_args);
    auto *watcher = new QDBusPendingCallWatcher(_bus.asyncCall(message, timeout_ms), holder);
    connect(watcher, &QDBusPendingCallWatcher::finished, holder,
            [bus = _bus, pending, holder, handle, expected, what, on_response](auto *call) {
                // A failed call creates no request, so no signal would follow and the error is the
                // answer. A good reply finishes nothing yet; it only names the request object.
                if (call->isError()) {
                    const Response response = error_response(call->error());
                    qCDebug(portal_log).noquote()
                        << what << outcome_name(response.outcome) << response.detail;
                    pending->finish(response);
                    return;
                }
                // Portals older than 0.9 choose the request's path themselves.
                const auto path = call->reply().arguments().value(0).template value<QDBusObjectPath>().path();
                // A reply without an object path gives an empty one here, and the expected path
                // stays in use.
                if (!path.isEmpty() && path != expected) {
                    *handle = path;
                    // The first listener stays connected; both share one Pending, so a second
                    // answer would be ignored.
                    listen(bus, path, REQUEST_INTERFACE, S("Response"), holder, on_response);
                }
            });
}

QString failure_message(Feature feature, const Response &response)
{
    struct Texts {
        const char *what;      // "화면 캡처"
        const char *no_portal; // what the user can do without the portal
    };
    // Indexed by the value of Feature, so the rows must keep that enum's order and a new feature
    // needs a row of its own.
    static const Texts texts[] = {
        {"화면 캡처", "데스크톱 포털(xdg-desktop-portal)과 사용하는 데스크톱에 맞는 포털 백엔드"
                      "(GNOME, KDE, wlroots 등)가 설치되어 실행 중인지 확인하세요."},
        {"화면 녹화", "데스크톱 포털(xdg-desktop-portal)과 사용하는 데스크톱에 맞는 포털 백엔드"
                      "(GNOME, KDE, wlroots 등)가 설치되어 실행 중인지 확인하세요."},
        {"전역 단축키", "이 데스크톱에서는 데스크톱 설정의 키보드 단축키에 명령줄"
                        "(예: TarnwickLabQK --capture area)을 지정해 사용하세요."},
        {"창 캡처", "데스크톱 포털(xdg-desktop-portal)과 사용하는 데스크톱에 맞는 포털 백엔드"
                    "(GNOME, KDE, wlroots 등)가 설치되어 실행 중인지 확인하세요."},
    };
    const Texts &text = texts[static_cast<int>(feature)];
    const QString what = QString::fromUtf8(text.what);
    // The technical detail goes on a line of its own, and an empty one adds no blank line.
    const QString detail = response.detail.isEmpty() ? QString() : QLatin1Char('\n') + response.detail;
    switch (response.outcome) {
    // Success gives an empty text.
    case Outcome::done:
        return {};
    case Outcome::no_portal:
        return QStringLiteral("%1 포털을 찾을 수 없습니다. %2").arg(what, QString::fromUtf8(text.no_portal)) +
               detail;
    // The one failure text without the detail.
    case Outcome::refused:
        return QStringLiteral("%1 요청이 거부되었습니다. 다시 시도한 뒤 데스크톱이 묻는 창에서 허용하세요.")
            .arg(what);
    case Outcome::timed_out:
        return QStringLiteral(
                   "%1 포털이 제시간에 응답하지 않았습니다. 데스크톱이 묻는 창이 떠 있다면 답한 뒤 "
                   "다시 시도하세요.")
                   .arg(what) +
               detail;
    // Shares the general text below with any value outside the enum.
    case Outcome::failed:
        break;
    }
    return QStringLiteral("%1 포털이 요청을 처리하지 못했습니다.").arg(what) + detail;
}

} // namespace tkl::portal
