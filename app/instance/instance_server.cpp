#include "instance/instance_server.h"

#include "instance/instance_channel.h"
#include "instance/log.h"
#include "platform/error.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace tkl
{

InstanceServer::InstanceServer(QObject *parent) : QObject(parent), _server(new QLocalServer(this))
{
    connect(_server, &QLocalServer::newConnection, this, &InstanceServer::_accept);
}

InstanceServer::~InstanceServer() = default;

void InstanceServer::listen(const InstanceFolder &folder)
{
    const QString path = folder.socket_path();
    QFile::remove(path);
    // The folder is private already; the socket itself is also the user's only.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server->listen(path))
        throw Error(QStringLiteral("명령을 받을 소켓을 만들지 못했습니다: ") + path + QStringLiteral("\n(") +
                    _server->errorString() + QLatin1Char(')'));
    qCInfo(instance_log) << "listening on" << path;
}

void InstanceServer::_accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        if (!peer_is_same_user(socket->socketDescriptor())) {
            qCWarning(instance_log) << "refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const quint64 id = _next_id++;
        _peers.insert(id, Peer{socket, {}, false});
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { _read(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id, socket] {
            const auto peer = _peers.constFind(id);
            const bool asked = peer != _peers.constEnd() && peer->asked;
            _forget(id);
            socket->deleteLater();
            if (asked)
                emit request_abandoned(id);
        });
        _read(id);
    }
}

void InstanceServer::_read(quint64 id)
{
    const auto peer = _peers.find(id);
    if (peer == _peers.end() || peer->asked || !peer->socket)
        return;
    peer->buffer += peer->socket->readAll();
    const qsizetype end = peer->buffer.indexOf('\n');
    if (end < 0) {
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
    peer->asked = true;
    if (request.region)
        qCInfo(instance_log) << "request" << request.action << *request.region;
    else
        qCInfo(instance_log) << "request" << request.action;
    emit request_received(id, request.action, request.region, request.edit);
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
    QPointer<QLocalSocket> socket = peer->socket;
    _forget(id);
    if (!socket)
        return;
    socket->write(encode_reply(answer));
    socket->disconnectFromServer(); // after the reply is written
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

void InstanceServer::_forget(quint64 id)
{
    const auto peer = _peers.find(id);
    if (peer == _peers.end())
        return;
    if (peer->socket)
        disconnect(peer->socket, nullptr, this, nullptr);
    _peers.erase(peer);
}

} // namespace tkl
