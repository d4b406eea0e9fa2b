#pragma once

#include "config/actions.h"
#include "portal/portal_client.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace tkl::portal
{

// One shortcut as the portal knows it.
struct PortalShortcut {
    QString id;                  // the action's name: "capture_full"
    QString description;         // its Korean label: "전체 화면 캡처"
    QString preferred_trigger;   // asked for, in the portal's text form: "CTRL+ALT+2"
    QString trigger_description; // what the desktop bound, in its own words (answers only)

    bool operator==(const PortalShortcut &) const = default;
};

// The portal's text form of a shortcut (the freedesktop.org shortcuts
// specification: modifiers CTRL, ALT, SHIFT, LOGO, then the key's name) from
// Qt's portable text ("Ctrl+Alt+2" gives "CTRL+ALT+2", "Meta+Space" gives
// "LOGO+space"); empty for an empty or unreadable text.
QString portal_trigger(const QString &portable_text);

// `actions` as portal shortcuts: each its action name, its label in the
// shortcut dialog and its shortcut of `map`.
QList<PortalShortcut> portal_shortcuts(const ShortcutMap &map, const QStringList &actions);

// One org.freedesktop.portal.GlobalShortcuts session under a stable token,
// so that the desktop keeps the user's bindings from one run to the next.
// Callbacks come on this object's thread, never after it is destroyed.
//
//   GlobalShortcutsSession session(client, QStringLiteral("tarnwicklabqk"));
//   connect(&session, &GlobalShortcutsSession::activated, this, &Window::run_action);
//   session.create(portal_shortcuts(settings.shortcuts, base_actions()), [](const Response &r) { ... });
class GlobalShortcutsSession : public QObject
{
    Q_OBJECT

public:
    GlobalShortcutsSession(PortalClient &client, const QString &session_token, QObject *parent = nullptr);
    ~GlobalShortcutsSession() override;

    using ShortcutsDone = std::function<void(const Response &, const QList<PortalShortcut> &)>;

    // Creates the session with `shortcuts` (the desktop may take them as
    // they are, or ask the user).
    void create(const QList<PortalShortcut> &shortcuts, std::function<void(const Response &)> done);
    // The session's shortcuts as the desktop has bound them.
    void list_shortcuts(ShortcutsDone done);
    // Asks the desktop to bind `shortcuts` anew (it may show its settings).
    void bind_shortcuts(const QList<PortalShortcut> &shortcuts, ShortcutsDone done);
    void close();

    QString handle() const { return _handle; }

Q_SIGNALS:
    // A shortcut of this session was pressed, or released.
    void activated(const QString &id);
    void deactivated(const QString &id);

private:
    PortalClient &_client;
    QString _token;
    QString _handle;
    QString _listening; // the session path whose activations are relayed
};

} // namespace tkl::portal
