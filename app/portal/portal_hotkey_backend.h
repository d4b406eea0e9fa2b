#pragma once

#include "hotkeys/global_hotkey_backend.h"
#include "portal/global_shortcuts_session.h"
#include "portal/portal_client.h"

#include <QDBusConnection>
#include <QSet>

#include <memory>

namespace tkl::portal
{

// The session token under which the desktop keeps this program's shortcuts.
inline const QString SHORTCUTS_TOKEN = QStringLiteral("tarnwicklabqk");

// Global shortcuts through the desktop portal's GlobalShortcuts, for Wayland
// desktops: each action is a portal shortcut (its name, its Korean label, the
// settings' shortcut as the preferred trigger) of one session under a stable
// token, so the desktop keeps what the user bound. The desktop may bind a
// shortcut other than the one asked for, or none where the key is taken.
//
// The portal is asked once, on construction, whether it offers
// GlobalShortcuts; where it does not, or where creating the session fails
// later (then the lost callback is called), the back end is unavailable and
// error() says what works instead.
class PortalHotkeyBackend final : public GlobalHotkeyBackend
{
public:
    explicit PortalHotkeyBackend(const QDBusConnection &bus, const QString &session_token = SHORTCUTS_TOKEN,
                                 const Timeouts &timeouts = {});
    ~PortalHotkeyBackend() override;
    PortalHotkeyBackend(const PortalHotkeyBackend &) = delete;
    PortalHotkeyBackend &operator=(const PortalHotkeyBackend &) = delete;

    bool available() const override { return _error.isEmpty(); }
    QString error() const override { return _error; }
    void set_callback(Callback callback) override { _callback = std::move(callback); }
    // Asks the desktop for `shortcuts` together with those asked for before
    // (a recording's shortcuts stay bound after it), in a new session when
    // the list changed: the desktop takes a session's list when it is made.
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts) override;
    // Activations are ignored until the next registration; the desktop keeps
    // its bindings.
    void clear() override { _registered.clear(); }
    void set_lost_callback(std::function<void()> lost) override { _lost = std::move(lost); }

private:
    void _bind(const QList<PortalShortcut> &shortcuts);
    void _fail(const Response &response);

    std::unique_ptr<PortalClient> _client;
    std::unique_ptr<GlobalShortcutsSession> _session;
    QString _token;
    QString _error;
    Callback _callback;
    std::function<void()> _lost;
    ShortcutMap _asked;           // every action asked for, with its latest text
    QList<PortalShortcut> _bound; // the list of the current session
    QSet<QString> _registered;    // the actions that fire now
};

// Whether the portal on `bus` offers GlobalShortcuts: an empty text when it
// does, else the user's message (what works instead). Waits for the answer.
QString global_shortcuts_problem(const QDBusConnection &bus, int timeout_ms);

} // namespace tkl::portal
