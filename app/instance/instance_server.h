#pragma once

#include "instance/instance_protocol.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

namespace tkl
{

class InstanceFolder;
class LocalListener;
class LocalPeer;

// The running instance's end of the local socket. It accepts connections of
// this user only, reads one request line from each, and hands each request
// that names a known action on with `request_received`; the receiver answers
// it with `reply`. A peer of another user, a line that is not a request, a
// line longer than MAX_MESSAGE_BYTES and an unknown action are refused with a
// log line (category tkl.instance), and the server carries on.
class InstanceServer : public QObject
{
    Q_OBJECT
public:
    explicit InstanceServer(QObject *parent = nullptr);
    ~InstanceServer() override;

    // Listens on the folder's socket; the caller holds the folder's lock, so
    // a socket file left there by an ended instance is removed first. Throws
    // Error when the socket cannot be made.
    void listen(const InstanceFolder &folder);

    // Answers request `id` and closes its connection; nothing when its peer
    // has gone.
    void reply(quint64 id, const InstanceReply &reply);

signals:
    // `region`: the rectangle a capture_area or record_area request gave;
    // `options`: how a capture request differs from the settings.
    void request_received(quint64 id, const QString &action, const std::optional<QRect> &region,
                          const tkl::CaptureOptions &options);
    // The peer of an unanswered request closed its end.
    void request_abandoned(quint64 id);

private:
    void _accept(LocalPeer *socket);
    void _read(quint64 id);
    void _refuse(quint64 id, const QString &why);
    void _forget(quint64 id);

    std::unique_ptr<LocalListener> _listener;
    struct Peer {
        QPointer<LocalPeer> socket;
        QByteArray buffer;
        bool asked = false; // a request was handed on
    };
    QHash<quint64, Peer> _peers;
    quint64 _next_id = 1;
};

} // namespace tkl
