#pragma once

#include "portal/portal_client.h"
#include "portal/unique_fd.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>

#include <functional>

namespace tkl::portal
{

// The kinds of source of a screen cast (flags, as the portal counts them).
enum SourceType : quint32 { monitor_source = 1, window_source = 2 };

struct ScreenCastRequest {
    quint32 source_types = monitor_source; // SourceType flags the user may pick from
    bool mouse_visible = true;             // the pointer drawn into the picture, or hidden
    // The permission kept from an earlier session (its restore_token): the
    // desktop then does not ask again. Empty: ask.
    QString restore_token;
    // Whether the desktop is asked to keep the permission until the user
    // revokes it (the session then gives a restore token); else it asks anew
    // each time.
    bool persist = true;
};

// One PipeWire stream of a started session.
struct ScreenCastStream {
    quint32 node_id = 0;
    QSize size;      // in the compositor's pixels; empty when the portal did not say
    QPoint position; // of a monitor in the desktop's space
    quint32 source_type = monitor_source;
};

struct ScreenCastStart {
    Response response;
    QList<ScreenCastStream> streams;
    // To give back in the next session's request (the portal keeps the
    // permission until the user revokes it); empty when the portal gave none.
    QString restore_token;
};

// One org.freedesktop.portal.ScreenCast session: start() creates it, selects
// the sources (asking to keep the permission) and starts it, which is where
// the desktop may show its chooser; open_pipewire_remote() then gives the
// connection to PipeWire that reaches the streams' nodes. Closed by close()
// or when destroyed. Callbacks come on this object's thread, never after it
// is destroyed; the portal's own end of the session (the user stopped
// sharing) is the signal closed().
//
//   ScreenCastSession session(client);
//   session.start({monitor_source, true, settings.restore_token}, [&](const ScreenCastStart &s) {
//       if (!s.response.done()) return show(failure_message(Feature::screencast, s.response));
//       session.open_pipewire_remote([&](const Response &r, UniqueFd fd) {
//           source.start(fd.release(), s.streams.first().node_id);
//       });
//   });
class ScreenCastSession : public QObject
{
    Q_OBJECT

public:
    explicit ScreenCastSession(PortalClient &client, QObject *parent = nullptr);
    ~ScreenCastSession() override;

    // Once per session.
    void start(const ScreenCastRequest &request, std::function<void(const ScreenCastStart &)> done);
    // After a done start(): the PipeWire connection's descriptor, owned by
    // the callee from now on.
    void open_pipewire_remote(std::function<void(const Response &, UniqueFd)> done);
    // Ends the session (its streams stop); nothing when there is none.
    void close();

    // The session's object path; empty before CreateSession answered.
    QString handle() const { return _handle; }

Q_SIGNALS:
    void closed();

private:
    void _select_sources(const ScreenCastRequest &request);
    void _start();
    void _finish(const Response &response);

    PortalClient &_client;
    QString _handle;
    std::function<void(const ScreenCastStart &)> _started;
    ScreenCastStart _start_result;
};

} // namespace tkl::portal
