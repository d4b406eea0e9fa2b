#pragma once

// The desktop portal (org.freedesktop.portal.Desktop) over D-Bus: one
// request helper that every portal interface here is built on.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace tkl::portal
{

// How a portal request ended.
enum class Outcome {
    done,      // the portal answered 0: results hold its answer
    refused,   // the portal answered 1: the user said no (or closed its dialog)
    failed,    // the portal answered 2, or the call failed: detail says why
    timed_out, // no answer within the request's time-out; the request was closed
    no_portal, // no portal on the bus, or it lacks the interface
};

struct Response {
    Outcome outcome = Outcome::failed;
    QVariantMap results; // the portal's results (Outcome::done)
    QString detail;      // for the log and after the user's message: the D-Bus error, ...

    bool done() const { return outcome == Outcome::done; }
};

struct Timeouts {
    int answer_ms = 15000; // steps the portal answers on its own
    int user_ms = 180000;  // steps where the desktop may ask the user first
};

// Talks to the portal on one bus. Requests are asynchronous: each calls its
// `done` once, on this object's thread, from the event loop, and only while
// its `context` object lives (never after it is destroyed).
//
//   PortalClient client(QDBusConnection::sessionBus());
//   client.request(QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"),
//                  {QString()}, options, client.timeouts().user_ms, this, [](const Response &r) { ... });
class PortalClient : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const Response &)>;
    using ReplyDone = std::function<void(const Response &, const QDBusMessage &reply)>;
    using SignalHandler = std::function<void(const QDBusMessage &)>;

    explicit PortalClient(const QDBusConnection &bus, const Timeouts &timeouts = {},
                          QObject *parent = nullptr);

    QDBusConnection bus() const { return _bus; }
    const Timeouts &timeouts() const { return _timeouts; }

    // Calls `method` of `interface` with `args` followed by `options`, to
    // which it adds a fresh handle_token, and waits for the request's
    // Response signal: 0, 1 and 2 become done, refused and failed. A call
    // the bus refuses ends as no_portal (nobody owns the portal's name, or
    // it lacks the interface or method) or failed. After `timeout_ms` the
    // request is closed (the desktop takes its dialog away) and ends as
    // timed_out.
    void request(const QString &interface, const QString &method, const QVariantList &args,
                 QVariantMap options, int timeout_ms, QObject *context, Done done);

    // A plain method call without a request object (OpenPipeWireRemote,
    // Close, ...): done with the reply, or no_portal, failed or timed_out
    // as above.
    void call(const QString &interface, const QString &method, const QVariantList &args, int timeout_ms,
              QObject *context, ReplyDone done);

    // Calls `handler` with every `signal` of `interface` that the portal
    // sends from `path`, as long as `context` lives.
    void subscribe(const QString &path, const QString &interface, const QString &signal, QObject *context,
                   SignalHandler handler);

    // A token for a handle_token or session_handle_token, unique in this
    // process: letters, digits and underscores.
    QString new_token();
    // The object path the portal gives a session created with `token`.
    QString session_path(const QString &token) const;

private:
    QString _handle_path(const QString &kind, const QString &token) const;

    QDBusConnection _bus;
    Timeouts _timeouts;
    quint64 _tokens = 0;
};

// The portal's name and object path.
inline const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");

// Each portal feature, for its messages: window_capture is the screenshot of
// a window, taken through a screen cast.
enum class Feature { screenshot, screencast, shortcuts, window_capture };

// The Korean message for a response that is not done: what failed, and what
// the user can do about it; the detail (a D-Bus error) follows on its own
// line where it helps. Empty for a done response.
QString failure_message(Feature feature, const Response &response);

} // namespace tkl::portal
