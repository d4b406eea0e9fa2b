/*
 * Offers global shortcuts through one portal session that is replaced whenever the wanted list
 * changes. Construction runs a blocking check whose text becomes the error state, and an empty
 * text means available. Registration merges new shortcuts into those asked for earlier, binds the
 * merged list if it differs from the last one, and sets which actions may fire. The session's
 * answer arrives later from the event loop, so a failure there sets the error text and calls the
 * lost callback after registration has already returned.
 */
#include "portal/portal_hotkey_backend.h"

#include "portal/log.h"

#include <QDBusError>
#include <QDBusMessage>

namespace tkl::portal
{

QString global_shortcuts_problem(const QDBusConnection &bus, int timeout_ms)
{
    QDBusMessage get = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeout_ms);
    // A reply of whatever version will do, since the number is not read: having the property shows
    // that the interface exists.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {};
    const QDBusError::ErrorType type = QDBusError(reply).type();
    // No answer within timeout_ms becomes timed_out; every other error, such as an unknown
    // interface, counts as no_portal.
    const Outcome outcome =
        type == QDBusError::NoReply || type == QDBusError::Timeout ? Outcome::timed_out : Outcome::no_portal;
    // The bus's own words go to the log: the user is told what to do.
    qCInfo(portal_log).noquote() << "no GlobalShortcuts:" << reply.errorName() << reply.errorMessage();
    return failure_message(Feature::shortcuts, {outcome, {}, {}});
}

PortalHotkeyBackend::PortalHotkeyBackend(const QDBusConnection &bus, const QString &session_token,
                                         const Timeouts &timeouts)
    : _client(std::make_unique<PortalClient>(bus, timeouts)), _token(session_token),
      _error(global_shortcuts_problem(bus, timeouts.answer_ms))
{
}

PortalHotkeyBackend::~PortalHotkeyBackend() = default;

HotkeyFailures PortalHotkeyBackend::register_shortcuts(const ShortcutMap &shortcuts)
{
    if (!available())
        return unavailable_hotkey_failures(shortcuts, _error);
    _registered.clear();
    for (const auto &[action, text] : shortcuts) {
        _asked.set(action, text);
        _registered.insert(action);
    }
    // The list covers all actions asked for so far, while _registered holds just this call's.
    // Registering a and then b binds both, but only b fires; registering a again leaves the list
    // unchanged, so a fires without a new session.
    const QList<PortalShortcut> wanted = portal_shortcuts(_asked, _asked.actions());
    if (wanted != _bound)
        _bind(wanted);
    return {};
}

void PortalHotkeyBackend::_bind(const QList<PortalShortcut> &shortcuts)
{
    // Stored before the desktop answers, so a repeated registration of the same list meanwhile
    // does not replace the pending session.
    _bound = shortcuts;
    // The old session goes first (its Close is sent before the new
    // CreateSession), so the token names one session at a time.
    _session.reset();
    _session = std::make_unique<GlobalShortcutsSession>(*_client, _token);
    QObject::connect(_session.get(), &GlobalShortcutsSession::activated, _session.get(),
                     [this](const QString &id) {
                         // The desktop may still report actions that clear() or a later
                         // registration left out, so the id is checked here.
                         if (_registered.contains(id) && _callback)
                             _callback(id);
                     });
    _session->create(shortcuts, [this](const Response &response) {
        if (!response.done())
            return _fail(response);
        qCInfo(portal_log) << "global shortcuts bound:" << _bound.size();
    });
}

void PortalHotkeyBackend::_fail(const Response &response)
{
    _error = failure_message(Feature::shortcuts, response);
    _bound.clear();
    qCWarning(portal_log).noquote() << _error;
    if (_lost)
        _lost();
}

} // namespace tkl::portal
