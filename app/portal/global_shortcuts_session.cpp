/*
 * Speaks to the desktop portal's GlobalShortcuts interface over D-Bus. The program's shortcuts
 * become portal entries, with keys respelled the portal's way; a session is created, its shortcuts
 * are listed or bound, and the portal's key signals for that session are emitted again as Qt
 * signals. A successful create() has to come before list_shortcuts() and bind_shortcuts(), since
 * both send the _handle its answer stores. _listening holds the session path that incoming signals
 * must match, and close() resets both.
 */
#include "portal/global_shortcuts_session.h"

#include "hotkeys/shortcut_model.h"
#include "portal/log.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QKeySequence>

namespace tkl::portal::detail
{

// One (sa{sv}) of the portal's shortcut lists.
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

// The order of the fields is the wire format: the string first, then the map. operator>> has to
// read them in the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const ShortcutEntry &entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ShortcutEntry &entry)
{
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace tkl::portal::detail

Q_DECLARE_METATYPE(tkl::portal::detail::ShortcutEntry)

namespace tkl::portal
{
namespace
{

using detail::ShortcutEntry;

const QString GLOBAL_SHORTCUTS = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

QString S(const char *text)
{
    return QString::fromLatin1(text);
}

QVariant entries_of(const QList<PortalShortcut> &shortcuts)
{
    QList<ShortcutEntry> entries;
    for (const PortalShortcut &shortcut : shortcuts) {
        QVariantMap properties{{S("description"), shortcut.description}};
        // A shortcut without a usable key is still offered, just with no preferred_trigger entry
        // in its map.
        if (!shortcut.preferred_trigger.isEmpty())
            properties.insert(S("preferred_trigger"), shortcut.preferred_trigger);
        entries << ShortcutEntry{shortcut.id, properties};
    }
    return QVariant::fromValue(entries);
}

// A nested D-Bus structure arrives inside the results as an unread QDBusArgument. Anything else,
// such as a missing "shortcuts" result, gives an empty list. preferred_trigger stays empty in what
// is returned; the key the desktop reports is in the last field.
QList<PortalShortcut> shortcuts_of(const QVariant &value)
{
    QList<PortalShortcut> shortcuts;
    if (!value.canConvert<QDBusArgument>())
        return shortcuts;
    for (const ShortcutEntry &entry : qdbus_cast<QList<ShortcutEntry>>(value.value<QDBusArgument>()))
        shortcuts << PortalShortcut{entry.id,
                                    entry.properties.value(S("description")).toString(),
                                    {},
                                    entry.properties.value(S("trigger_description")).toString()};
    return shortcuts;
}

// The key's name in the shortcuts specification (XKB's key names).
QString key_name(Qt::Key key)
{
    // Letters are written in lower case, as an offset from A: Qt::Key_C is Key_A + 2, so it gives
    // "c". Shift is spelled separately by portal_trigger().
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QChar(QLatin1Char('a' + (key - Qt::Key_A)));
    // Keys whose Qt name differs from the XKB one. Qt::Key_Return is the main key and
    // Qt::Key_Enter the keypad's, hence KP_Enter.
    static const std::pair<Qt::Key, const char *> named[] = {
        {Qt::Key_Space, "space"},
        {Qt::Key_Backspace, "BackSpace"},
        {Qt::Key_Delete, "Delete"},
        {Qt::Key_Return, "Return"},
        {Qt::Key_Enter, "KP_Enter"},
        {Qt::Key_Escape, "Escape"},
        {Qt::Key_Tab, "Tab"},
        {Qt::Key_Insert, "Insert"},
        {Qt::Key_Home, "Home"},
        {Qt::Key_End, "End"},
        {Qt::Key_PageUp, "Page_Up"},
        {Qt::Key_PageDown, "Page_Down"},
        {Qt::Key_Left, "Left"},
        {Qt::Key_Right, "Right"},
        {Qt::Key_Up, "Up"},
        {Qt::Key_Down, "Down"},
        {Qt::Key_Print, "Print"},
        {Qt::Key_Minus, "minus"},
        {Qt::Key_Equal, "equal"},
        {Qt::Key_Comma, "comma"},
        {Qt::Key_Period, "period"},
        {Qt::Key_Slash, "slash"},
        {Qt::Key_Semicolon, "semicolon"},
        {Qt::Key_Apostrophe, "apostrophe"},
        {Qt::Key_BracketLeft, "bracketleft"},
        {Qt::Key_BracketRight, "bracketright"},
        {Qt::Key_Backslash, "backslash"},
        {Qt::Key_QuoteLeft, "grave"},
    };
    for (const auto &[qt_key, name] : named)
        if (qt_key == key)
            return S(name);
    // Digits and F1 to F35 are spelled alike.
    return QKeySequence(key).toString(QKeySequence::PortableText);
}

} // namespace

// Turns "Ctrl+Shift+A" into "CTRL+SHIFT+a": modifiers in a fixed order, then the key. Only the
// first chord of a sequence is used. Empty or unrecognised text gives an empty string, which
// entries_of() then leaves out.
QString portal_trigger(const QString &portable_text)
{
    const QKeySequence sequence = QKeySequence::fromString(portable_text, QKeySequence::PortableText);
    if (sequence.isEmpty() || sequence[0].key() == Qt::Key_unknown)
        return {};
    const QKeyCombination combination = sequence[0];
    QStringList parts;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (modifiers & Qt::ControlModifier)
        parts << S("CTRL");
    if (modifiers & Qt::AltModifier)
        parts << S("ALT");
    if (modifiers & Qt::ShiftModifier)
        parts << S("SHIFT");
    if (modifiers & Qt::MetaModifier)
        parts << S("LOGO");
    parts << key_name(combination.key());
    return parts.join(QLatin1Char('+'));
}

QList<PortalShortcut> portal_shortcuts(const ShortcutMap &map, const QStringList &actions)
{
    QList<PortalShortcut> shortcuts;
    for (const QString &action : actions) {
        // An action found in no shortcut group keeps its own id as the description.
        QString label = action;
        for (const ShortcutGroup &group : shortcut_groups())
            for (const auto &[name, text] : group.actions)
                if (name == action)
                    label = text;
        shortcuts << PortalShortcut{action, label, portal_trigger(map.value(action)), {}};
    }
    return shortcuts;
}

GlobalShortcutsSession::GlobalShortcutsSession(PortalClient &client, const QString &session_token,
                                               QObject *parent)
    : QObject(parent), _client(client), _token(session_token)
{
    // QtDBus can marshal a custom type inside a QVariant only once it is registered, and the list
    // needs its own registration. Doing it here puts it before any call that sends entries.
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
    // Builds the handler for one portal signal. Argument 0 is the session's path and argument 1
    // the shortcut's id. The check for an empty _listening matters: a message without a path also
    // reads as empty and would otherwise match while no session is open.
    const auto relay = [this](void (GlobalShortcutsSession::*signal)(const QString &)) {
        return [this, signal](const QDBusMessage &message) {
            const QVariantList args = message.arguments();
            if (!_listening.isEmpty() && args.value(0).value<QDBusObjectPath>().path() == _listening)
                Q_EMIT(this->*signal)(args.value(1).toString());
        };
    };
    _client.subscribe(PORTAL_PATH, GLOBAL_SHORTCUTS, S("Activated"), this,
                      relay(&GlobalShortcutsSession::activated));
    _client.subscribe(PORTAL_PATH, GLOBAL_SHORTCUTS, S("Deactivated"), this,
                      relay(&GlobalShortcutsSession::deactivated));
}

// Closing goes through _client, so the client has to outlive this object.
GlobalShortcutsSession::~GlobalShortcutsSession()
{
    close();
}

void GlobalShortcutsSession::create(const QList<PortalShortcut> &shortcuts,
                                    std::function<void(const Response &)> done)
{
    const QVariantMap options{{S("session_handle_token"), _token}, {S("shortcuts"), entries_of(shortcuts)}};
    // The desktop may bind the keys, and a key may be pressed, before the
    // answer comes: activations of the session's path count from now.
    _listening = _client.session_path(_token);
    _client.request(GLOBAL_SHORTCUTS, S("CreateSession"), {}, options, _client.timeouts().user_ms, this,
                    [this, done = std::move(done)](const Response &response) {
                        if (response.done())
                            _handle = response.results.value(S("session_handle")).toString();
                        // From here the handle the portal returned replaces the predicted path. If
                        // a first attempt fails, _handle is still empty, so signals are ignored
                        // again.
                        _listening = _handle;
                        // Success without a handle is reported as a failure, because the later
                        // calls have no session to name.
                        if (response.done() && _handle.isEmpty())
                            return done({Outcome::failed, {}, S("CreateSession gave no session_handle")});
                        done(response);
                    });
}

// The callback gets the response beside the list, since a failed call and a session with no
// shortcuts can both give an empty list.
void GlobalShortcutsSession::list_shortcuts(ShortcutsDone done)
{
    _client.request(GLOBAL_SHORTCUTS, S("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(_handle))}, {},
                    _client.timeouts().answer_ms, this, [done = std::move(done)](const Response &response) {
                        done(response, shortcuts_of(response.results.value(S("shortcuts"))));
                    });
}

void GlobalShortcutsSession::bind_shortcuts(const QList<PortalShortcut> &shortcuts, ShortcutsDone done)
{
    // Waits for user_ms, unlike list_shortcuts(), as the desktop may ask the user to confirm the
    // keys.
    _client.request(GLOBAL_SHORTCUTS, S("BindShortcuts"),
                    {QVariant::fromValue(QDBusObjectPath(_handle)), entries_of(shortcuts), QString()}, {},
                    _client.timeouts().user_ms, this, [done = std::move(done)](const Response &response) {
                        done(response, shortcuts_of(response.results.value(S("shortcuts"))));
                    });
}

void GlobalShortcutsSession::close()
{
    // Cleared before the handle is checked, so activations stop even when create() has not been
    // answered yet.
    _listening.clear();
    if (_handle.isEmpty())
        return;
    // The reply is not awaited, so the destructor does not block on the desktop. Clearing _handle
    // afterwards makes a second close() send nothing.
    _client.bus().asyncCall(QDBusMessage::createMethodCall(
        PORTAL_SERVICE, _handle, QStringLiteral("org.freedesktop.portal.Session"), S("Close")));
    _handle.clear();
}

} // namespace tkl::portal
