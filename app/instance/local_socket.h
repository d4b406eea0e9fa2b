#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace tkl
{

// One connection accepted on the instance's local socket. It keeps what comes
// until it is taken, up to a little more than the longest message: the rest
// of an endless stream is dropped.
class LocalPeer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the peer runs as this process's user.
    virtual bool same_user() const = 0;
    // What has come since the last call.
    virtual QByteArray take_received() = 0;
    // Sends `bytes`, closes the connection and deletes this peer later.
    virtual void send_and_close(const QByteArray &bytes) = 0;
    // Closes the connection without a word and deletes this peer later.
    virtual void abort() = 0;

signals:
    void received();
    // The other end closed, or the connection broke, before this end did.
    void closed();
};

// The listening end of the instance's local socket.
class LocalListener : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Listens at `path`, a socket that only this user may use; a file left
    // there is replaced. Throws Error when the socket cannot be made.
    virtual void listen(const QString &path) = 0;

signals:
    // A new connection; the peer is a child of the listener.
    void accepted(tkl::LocalPeer *peer);
};

std::unique_ptr<LocalListener> make_local_listener();

} // namespace tkl
