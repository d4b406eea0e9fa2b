/*
 * Takes connections from the listener, collects one request line from each and passes it on under
 * a numeric id, by which the receiver later answers. `_peers` holds the open conversations; an
 * entry leaves it on reply, refusal or disconnect, and whatever comes later for that id finds
 * nothing and is ignored. Ids count up, so a late answer cannot reach a newer connection.
 */
#include "instance/instance_server.h"

#include "instance/instance_channel.h"
#include "instance/local_socket.h"
#include "instance/log.h"

namespace tkl
{

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), _listener(make_local_listener())
{
    connect(_listener.get(), &LocalListener::accepted, this, &InstanceServer::_accept);
}

// Defined here because the header only declares LocalListener, and unique_ptr needs the full type
// to delete it.
InstanceServer::~InstanceServer() = default;

void InstanceServer::listen(const InstanceFolder &folder)
{
    const QString path = folder.socket_path();
    _listener->listen(path);
    qCInfo(instance_log) << "listening on" << path;
}

void InstanceServer::_accept(LocalPeer *socket)
{
    if (!socket->same_user()) {
        qCWarning(instance_log) << "refused a connection from another user";
        socket->abort();
        return;
    }
    const quint64 id = _next_id++;
    _peers.insert(id, Peer{socket, {}, false});
    connect(socket, &LocalPeer::received, this, [this, id] { _read(id); });
    connect(socket, &LocalPeer::closed, this, [this, id, socket] {
        const auto peer = _peers.constFind(id);
        // Read before _forget() erases the entry. Only a request already handed on is reported as
        // abandoned.
        const bool asked = peer != _peers.constEnd() && peer->asked;
        _forget(id);
        socket->deleteLater();
        if (asked)
            emit request_abandoned(id);
    });
    // Picks up anything the peer took in before the signal was connected; with nothing there it
    // just returns.
    _read(id);
}

void InstanceServer::_read(quint64 id)
{
    const auto peer = _peers.find(id);
    if (peer == _peers.end() || peer->asked || !peer->socket)
        return;
    peer->buffer += peer->socket->take_received();
    const qsizetype end = peer->buffer.indexOf('\n');
    if (end < 0) {
        // 4096 bytes without a line feed would make a line of at least 4097 with it.
        if (peer->buffer.size() >= MAX_MESSAGE_BYTES)
            _refuse(id, QStringLiteral("message too long"));
        return;
    }
    if (end + 1 > MAX_MESSAGE_BYTES) {
        _refuse(id, QStringLiteral("message too long"));
        return;
    }
    const ParsedRequest request = parse_request(peer->buffer.left(end));
    if (!request.error.isEmpty()) {
        _refuse(id, request.error);
        return;
    }
    // Set before the signal, whose receiver may call reply() at once and so erase this entry;
    // `peer` must not be used after the emit.
    peer->asked = true;
    if (request.region)
        qCInfo(instance_log) << "request" << request.action << *request.region;
    else
        qCInfo(instance_log) << "request" << request.action;
    emit request_received(id, request.action, request.region, request.options);
}

void InstanceServer::_refuse(quint64 id, const QString &why)
{
    qCWarning(instance_log).noquote() << "refused a message:" << why;
    reply(id, {ReplyStatus::refused, QStringLiteral("TarnwickLabQK가 이해하지 못한 명령입니다."), {}});
}

void InstanceServer::reply(quint64 id, const InstanceReply &answer)
{
    const auto peer = _peers.constFind(id);
    if (peer == _peers.constEnd())
        return;
    // Copied out, since _forget() erases the entry that holds it.
    QPointer<LocalPeer> socket = peer->socket;
    _forget(id);
    if (socket)
        socket->send_and_close(encode_reply(answer));
}

void InstanceServer::_forget(quint64 id)
{
    const auto peer = _peers.find(id);
    if (peer == _peers.end())
        return;
    // From here on the peer's signals no longer reach the server, so closing it is not taken for
    // an abandoned request.
    if (peer->socket)
        disconnect(peer->socket, nullptr, this, nullptr);
    _peers.erase(peer);
}

} // namespace tkl
