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
    live_backends().insert(this);
    try {
        _set_up(library_paths);
        available_ = true;
    } catch (const Error &e) {
        error_ = e.message();
    }
}

MacGlobalHotkeyBackend::~MacGlobalHotkeyBackend()
{
    clear();
    live_backends().erase(this);
    // The handler stays installed (it is never removed), so the library that
    // holds it stays loaded too.
    if (handler_ref_)
        kept_libraries().push_back(std::move(library_));
}

void MacGlobalHotkeyBackend::_set_up(const QStringList &library_paths)
{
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
    library_ = std::move(library);
    api_ = api;

    const carbon::EventTargetRef target = api_.GetApplicationEventTarget();
    if (!target)
        throw Error(QStringLiteral("macOS 애플리케이션 이벤트 대상을 찾지 못했습니다."));

    const carbon::EventTypeSpec released{carbon::kEventClassKeyboard, carbon::kEventHotKeyReleased};
    const carbon::OSStatus status = api_.InstallEventHandler(target, &MacGlobalHotkeyBackend::_handle_event,
                                                             1, &released, this, &handler_ref_);
    if (status != carbon::noErr) {
        handler_ref_ = nullptr;
        throw Error(QStringLiteral("전역 단축키 이벤트 등록 실패: ") + QString::number(status));
    }
}

HotkeyFailures MacGlobalHotkeyBackend::register_shortcuts(const ShortcutMap &shortcuts)
{
    clear();
    if (!available_)
        return unavailable_hotkey_failures(shortcuts, error_);
    HotkeyFailures failures;

    const carbon::EventTargetRef target = api_.GetApplicationEventTarget();
    carbon::UInt32 index = 0;
    for (const auto &[action, text] : shortcuts) {
        ++index;
        ParsedHotkey hotkey;
        try {
            hotkey = parse_hotkey(text);
        } catch (const Error &e) {
            failures.set(action, e.message());
            continue;
        }
        carbon::EventHotKeyRef ref = nullptr;
        const carbon::OSStatus status =
            api_.RegisterEventHotKey(hotkey.key_code, hotkey.modifiers,
                                     carbon::EventHotKeyID{HOTKEY_SIGNATURE, index}, target, 0, &ref);
        if (status != carbon::noErr) {
            failures.set(action, QStringLiteral("다른 앱과 충돌하거나 등록할 수 없습니다. (오류 ") +
                                     QString::number(status) + QLatin1Char(')'));
            continue;
        }
        hotkey_refs_.push_back(ref);
        id_to_action_.insert(index, action);
    }
    return failures;
}

void MacGlobalHotkeyBackend::clear()
{
    if (library_.loaded() && api_.UnregisterEventHotKey) {
        for (carbon::EventHotKeyRef ref : hotkey_refs_)
            api_.UnregisterEventHotKey(ref);
    }
    hotkey_refs_.clear();
    id_to_action_.clear();
}

void MacGlobalHotkeyBackend::_dispatch(carbon::EventRef event)
{
    carbon::EventHotKeyID hotkey_id{0, 0};
    const carbon::OSStatus status =
        api_.GetEventParameter(event, carbon::kEventParamDirectObject, carbon::typeEventHotKeyID, nullptr,
                               sizeof(hotkey_id), nullptr, &hotkey_id);
    if (status != carbon::noErr || hotkey_id.signature != HOTKEY_SIGNATURE)
        return;
    // A copy: the callback may register the shortcuts again.
    const QString action = id_to_action_.value(hotkey_id.id);
    if (!action.isEmpty() && callback_)
        callback_(action);
}

carbon::OSStatus MacGlobalHotkeyBackend::_handle_event(carbon::EventHandlerCallRef, carbon::EventRef event,
                                                       void *user_data)
{
    // The backend that installed this handler is gone: the event is not ours.
    if (!live_backends().count(user_data))
        return carbon::eventNotHandledErr;
    // Called from the system's C code: nothing may propagate out of here.
    try {
        static_cast<MacGlobalHotkeyBackend *>(user_data)->_dispatch(event);
    } catch (const std::exception &e) {
        qCWarning(hotkeys_log) << "hot-key handler failed:" << e.what();
    } catch (...) {
        qCWarning(hotkeys_log) << "hot-key handler failed with an unknown exception";
    }
    return carbon::noErr;
}

} // namespace tkl
