/*
 * Runs one ScreenCast session as a chain of asynchronous portal requests: CreateSession,
 * SelectSources, then Start, each sent from the successful answer to the one before. A refusal or
 * failure at any step leaves the chain through _finish, which also ends a successful start and
 * reports to the caller's callback. _handle ties the calls together: CreateSession's answer fills
 * it, the later calls name the session with it, and close() or the desktop's Closed signal empties
 * it. The PipeWire connection is a separate call that needs this handle, so it comes after a
 * successful start.
 */
#include "portal/screencast_session.h"

#include "portal/log.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>

namespace tkl::portal
{
namespace
{

const QString SCREENCAST = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString SESSION = QStringLiteral("org.freedesktop.portal.Session");

// The portal's cursor modes and how long it keeps a permission.
constexpr quint32 CURSOR_HIDDEN = 1;
constexpr quint32 CURSOR_EMBEDDED = 2;
constexpr quint32 PERSIST_UNTIL_REVOKED = 2;

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

// A (ii) value of a stream's properties.
std::optional<std::pair<int, int>> int_pair(const QVariant &value)
{
    // A property the portal left out arrives here as an invalid QVariant and ends as nullopt, so
    // the stream keeps its default size or position.
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto argument = value.value<QDBusArgument>();
    int first = 0;
    int second = 0;
    argument.beginStructure();
    argument >> first >> second;
    argument.endStructure();
    return std::pair{first, second};
}

// Start's "streams": a(ua{sv}).
QList<ScreenCastStream> streams_of(const QVariant &value)
{
    QList<ScreenCastStream> streams;
    if (!value.canConvert<QDBusArgument>())
        return streams;
    // const matters: QDBusArgument's const overloads of beginArray and beginStructure read a
    // value, the others write one.
    const auto argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        ScreenCastStream stream;
        QVariantMap properties;
        // Reads must follow the wire order, node id before the property map, and each begin needs
        // its end or the next element is read from the wrong place.
        argument.beginStructure();
        argument >> stream.node_id >> properties;
        argument.endStructure();
        if (const auto size = int_pair(properties.value(S("size"))))
            stream.size = QSize(size->first, size->second);
        if (const auto position = int_pair(properties.value(S("position"))))
            stream.position = QPoint(position->first, position->second);
        stream.source_type = properties.value(S("source_type"), quint32(monitor_source)).toUInt();
        streams << stream;
    }
    argument.endArray();
    return streams;
}

} // namespace

ScreenCastSession::ScreenCastSession(PortalClient &client, QObject *parent) : QObject(parent), _client(client)
{
}

ScreenCastSession::~ScreenCastSession()
{
    close();
}

// Only sends the first request and returns; the rest happens in the answers. The request is
// captured by value because the caller's may be gone by the time CreateSession is answered.
void ScreenCastSession::start(const ScreenCastRequest &request,
                              std::function<void(const ScreenCastStart &)> done)
{
    _started = std::move(done);
    const QString token = _client.new_token();
    _client.request(SCREENCAST, S("CreateSession"), {}, {{S("session_handle_token"), token}},
                    _client.timeouts().answer_ms, this, [this, request](const Response &response) {
                        if (!response.done())
                            return _finish(response);
                        _handle = response.results.value(S("session_handle")).toString();
                        if (_handle.isEmpty()) {
                            // The portal answered without naming the session.
                            return _finish({Outcome::failed, {}, S("CreateSession gave no session_handle")});
                        }
                        // The handle is emptied before closed() goes out, so a slot that calls
                        // close(), or the destructor later, sends no Close to a session that has
                        // already ended.
                        _client.subscribe(_handle, SESSION, S("Closed"), this, [this](const QDBusMessage &) {
                            qCInfo(portal_log).noquote() << "the desktop closed the screen cast" << _handle;
                            _handle.clear();
                            Q_EMIT closed();
                        });
                        _select_sources(request);
                    });
}

void ScreenCastSession::_select_sources(const ScreenCastRequest &request)
{
    // With "multiple" false the user can pick one source only. The two permission options below
    // are added only when wanted: an absent restore_token makes the desktop ask.
    QVariantMap options{{S("types"), request.source_types},
                        {S("multiple"), false},
                        {S("cursor_mode"), request.mouse_visible ? CURSOR_EMBEDDED : CURSOR_HIDDEN}};
    if (request.persist)
        options.insert(S("persist_mode"), PERSIST_UNTIL_REVOKED);
    if (!request.restore_token.isEmpty())
        options.insert(S("restore_token"), request.restore_token);
    // The path is wrapped in QDBusObjectPath because a plain QString would be sent as a D-Bus
    // string, which does not match the method's signature.
    _client.request(SCREENCAST, S("SelectSources"), {QVariant::fromValue(QDBusObjectPath(_handle))}, options,
                    _client.timeouts().user_ms, this, [this](const Response &response) {
                        if (!response.done())
                            return _finish(response);
                        _start();
                    });
}

void ScreenCastSession::_start()
{
    // The chooser of GNOME and KDE shows here: the user's time-out.
    _client.request(SCREENCAST, S("Start"), {QVariant::fromValue(QDBusObjectPath(_handle)), QString()}, {},
                    _client.timeouts().user_ms, this, [this](const Response &response) {
                        // Read before the outcome is looked at: keys missing from a refused answer
                        // simply give an empty list and an empty token.
                        _start_result.streams = streams_of(response.results.value(S("streams")));
                        _start_result.restore_token = response.results.value(S("restore_token")).toString();
                        // An answer without streams is turned into a failure, so a start reported
                        // as done has at least one stream and callers may take the first.
                        if (response.done() && _start_result.streams.isEmpty())
                            return _finish({Outcome::failed, response.results, S("Start gave no streams")});
                        _finish(response);
                    });
}

// On failure the session is closed before the callback runs, so the caller then sees an empty
// handle(). If CreateSession itself failed there is no handle yet and close() does nothing.
void ScreenCastSession::_finish(const Response &response)
{
    _start_result.response = response;
    if (response.done())
        for (const ScreenCastStream &stream : _start_result.streams)
            qCInfo(portal_log) << "screen cast stream: node" << stream.node_id << stream.size
                               << stream.position << "source type" << stream.source_type;
    else
        close();
    // The callback moves into a local, so what it captured is released when this function returns
    // and not kept for the session's lifetime.
    if (auto done = std::move(_started))
        done(_start_result);
}

void ScreenCastSession::open_pipewire_remote(std::function<void(const Response &, UniqueFd)> done)
{
    _client.call(SCREENCAST, S("OpenPipeWireRemote"),
                 {QVariant::fromValue(QDBusObjectPath(_handle)), QVariantMap()}, _client.timeouts().answer_ms,
                 this, [done = std::move(done)](const Response &response, const QDBusMessage &reply) {
                     if (!response.done())
                         return done(response, UniqueFd());
                     // A reply without arguments gives an invalid descriptor here, which becomes
                     // -1 below. The copy is made close-on-exec so that programs started later do
                     // not inherit the PipeWire connection.
                     const auto fd = reply.arguments().value(0).value<QDBusUnixFileDescriptor>();
                     // Our own copy: the message's descriptor is closed with it.
                     UniqueFd own(fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 0) : -1);
                     // Catches both a reply without a descriptor and a failed fcntl, so a done
                     // response comes with a valid descriptor.
                     if (!own.valid())
                         return done({Outcome::failed, {}, S("OpenPipeWireRemote gave no file descriptor")},
                                     UniqueFd());
                     done(response, std::move(own));
                 });
}

void ScreenCastSession::close()
{
    if (_handle.isEmpty())
        return;
    // Close is a method of the session object, so the call goes to the session's own path.
    QDBusMessage message = QDBusMessage::createMethodCall(PORTAL_SERVICE, _handle, SESSION, S("Close"));
    // The reply is not waited for, which keeps the destructor from blocking. Emptying the handle
    // next makes a second close(), such as the destructor's after an explicit one, do nothing.
    _client.bus().asyncCall(message);
    _handle.clear();
}

} // namespace tkl::portal
