/*
 * Registers system-wide hot keys through Carbon functions looked up at run time. Construction
 * loads the library, binds the functions and installs one event handler; each registration then
 * numbers its hot keys and remembers which action a number stands for. When a key fires, the
 * static handler checks that its backend is still alive, and _dispatch turns the number back into
 * an action for the callback. A failed setup leaves an object that answers every registration with
 * the stored error.
 */
#include "hotkeys/mac_global_hotkey_backend.h"

#include "hotkeys/hotkey_parser.h"
#include "hotkeys/log.h"
#include "platform/error.h"

#include <set>
#include <vector>

namespace tkl
{
namespace
{

// The backends alive now. The event handler stays installed for the rest of
// the process, so it checks here that its backend still exists before using it.
std::set<const void *> &live_backends()
{
    static std::set<const void *> backends;
    return backends;
}

// Libraries whose event handler was installed by a backend that is gone: the
// handler is never removed, so its code must stay loaded.
std::vector<platform::SharedLibrary> &kept_libraries()
{
    static std::vector<platform::SharedLibrary> libraries;
    return libraries;
}

// Throws instead of returning null, so _set_up needs no check after each function.
template <typename F> F bind(const platform::SharedLibrary &library, const char *name)
{
    const auto function = library.function<F>(name);
    if (!function)
        throw Error(QStringLiteral("Carbon 단축키 API를 불러오지 못했습니다: ") + QString::fromLatin1(name));
    return function;
}

} // namespace

QStringList carbon_library_paths()
{
    return {
        QStringLiteral("/System/Library/Frameworks/Carbon.framework/Carbon"),
        QStringLiteral("/System/Library/Frameworks/Carbon.framework/Frameworks/"
                       "HIToolbox.framework/HIToolbox"),
    };
}

MacGlobalHotkeyBackend::MacGlobalHotkeyBackend(const QStringList &library_paths)
{
    // Entered before setup, because the handler installed there ignores any backend not in this
    // set.
    live_backends().insert(this);
    try {
        _set_up(library_paths);
        // Reached only when the whole setup succeeded; register_shortcuts depends on it before
        // calling through _api.
        _available = true;
    } catch (const Error &e) {
        _error = e.message();
    }
}

MacGlobalHotkeyBackend::~MacGlobalHotkeyBackend()
{
    // Must come first: unregistering calls into _library, which may be moved away below.
    clear();
    live_backends().erase(this);
    // The handler stays installed (it is never removed), so the library that
    // holds it stays loaded too.
    if (_handler_ref)
        kept_libraries().push_back(std::move(_library));
}

void MacGlobalHotkeyBackend::_set_up(const QStringList &library_paths)
{
    // The library and functions stay in locals until every name is bound, so a missing function
    // leaves the members untouched and clear() has nothing to call.
    platform::SharedLibrary library = platform::SharedLibrary::open_first(library_paths);
    if (!library.loaded())
        throw Error(QStringLiteral("Carbon 단축키 API를 불러오지 못했습니다: ") + library.error());

    Api api;
    api.GetApplicationEventTarget =
        bind<carbon::GetApplicationEventTargetFn>(library, "GetApplicationEventTarget");
    api.InstallEventHandler = bind<carbon::InstallEventHandlerFn>(library, "InstallEventHandler");
    api.RegisterEventHotKey = bind<carbon::RegisterEventHotKeyFn>(library, "RegisterEventHotKey");
    api.UnregisterEventHotKey = bind<carbon::UnregisterEventHotKeyFn>(library, "UnregisterEventHotKey");
    api.GetEventParameter = bind<carbon::GetEventParameterFn>(library, "GetEventParameter");
    _library = std::move(library);
    _api = api;

    const carbon::EventTargetRef target = _api.GetApplicationEventTarget();
    if (!target)
        throw Error(QStringLiteral("macOS 애플리케이션 이벤트 대상을 찾지 못했습니다."));

    // Asks for the release event, so an action runs when the key is let go, not when it is
    // pressed.
    const carbon::EventTypeSpec released{carbon::kEventClassKeyboard, carbon::kEventHotKeyReleased};
    const carbon::OSStatus status = _api.InstallEventHandler(target, &MacGlobalHotkeyBackend::_handle_event,
                                                             1, &released, this, &_handler_ref);
    if (status != carbon::noErr) {
        // The destructor takes a non-null reference to mean an installed handler and would keep
        // the library loaded.
        _handler_ref = nullptr;
        throw Error(QStringLiteral("전역 단축키 이벤트 등록 실패: ") + QString::number(status));
    }
}

HotkeyFailures MacGlobalHotkeyBackend::register_shortcuts(const ShortcutMap &shortcuts)
{
    // Old hot keys go first, so a combination used again does not collide with its own earlier
    // registration.
    clear();
    if (!_available)
        return unavailable_hotkey_failures(shortcuts, _error);
    const carbon::EventTargetRef target = _api.GetApplicationEventTarget();
    carbon::UInt32 index = 0;
    return register_each(shortcuts, [&](const QString &action, const QString &text) {
        // Counted before parsing, so ids start at 1 and a failed action uses up its number: if the
        // second of three fails, the ids in use are 1 and 3.
        ++index;
        // May throw for unreadable text; register_each turns that into this action's failure.
        const ParsedHotkey hotkey = parse_hotkey(text);
        carbon::EventHotKeyRef ref = nullptr;
        const carbon::OSStatus status =
            _api.RegisterEventHotKey(hotkey.key_code, hotkey.modifiers,
                                     carbon::EventHotKeyID{HOTKEY_SIGNATURE, index}, target, 0, &ref);
        if (status != carbon::noErr)
            return QStringLiteral("다른 앱과 충돌하거나 등록할 수 없습니다. (오류 ") +
                   QString::number(status) + QLatin1Char(')');
        // Recorded only after success, so clear() unregisters nothing that was refused.
        _hotkey_refs.push_back(ref);
        _id_to_action.insert(index, action);
        return QString();
    });
}

void MacGlobalHotkeyBackend::clear()
{
    // False when setup failed before the functions were stored; the lists are still emptied.
    if (_library.loaded() && _api.UnregisterEventHotKey) {
        for (carbon::EventHotKeyRef ref : _hotkey_refs)
            _api.UnregisterEventHotKey(ref);
    }
    _hotkey_refs.clear();
    _id_to_action.clear();
}

void MacGlobalHotkeyBackend::_dispatch(carbon::EventRef event)
{
    carbon::EventHotKeyID hotkey_id{0, 0};
    const carbon::OSStatus status =
        _api.GetEventParameter(event, carbon::kEventParamDirectObject, carbon::typeEventHotKeyID, nullptr,
                               sizeof(hotkey_id), nullptr, &hotkey_id);
    // The signature marks hot keys registered by this class; ids alone could match those of other
    // code in the process.
    if (status != carbon::noErr || hotkey_id.signature != HOTKEY_SIGNATURE)
        return;
    // A copy: the callback may register the shortcuts again.
    const QString action = _id_to_action.value(hotkey_id.id);
    // An id no longer in the map gives an empty action and is ignored, as is an event arriving
    // after the callback was emptied.
    if (!action.isEmpty() && _callback)
        _callback(action);
}

carbon::OSStatus MacGlobalHotkeyBackend::_handle_event(carbon::EventHandlerCallRef, carbon::EventRef event,
                                                       void *user_data)
{
    // The backend that installed this handler is gone: the event is not ours.
    if (!live_backends().count(user_data))
        return carbon::eventNotHandledErr;
    // Called from the system's C code: nothing may propagate out of here.
    try {
        // The cast is valid only after the check above, which compares the pointer without
        // dereferencing it.
        static_cast<MacGlobalHotkeyBackend *>(user_data)->_dispatch(event);
    } catch (const std::exception &e) {
        qCWarning(hotkeys_log) << "hot-key handler failed:" << e.what();
    } catch (...) {
        qCWarning(hotkeys_log) << "hot-key handler failed with an unknown exception";
    }
    return carbon::noErr;
}

} // namespace tkl
