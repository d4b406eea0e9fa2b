#pragma once

#include "config/actions.h"
#include "hotkeys/carbon_api.h"
#include "platform/shared_library.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tkl
{

// Action name -> failure message, in registration order. Empty when every
// action was registered.
using HotkeyFailures = ShortcutMap;

// The Carbon libraries tried in order when the backend sets itself up.
const QStringList &CARBON_LIBRARY_PATHS();

// The mark carried by every hot key this application registers ("TkLq").
inline constexpr carbon::OSType HOTKEY_SIGNATURE = carbon::four_char_code("TkLq");

// System-wide hot keys through the Carbon Event Manager, bound at run time.
// Off macOS, or when setting up fails, the backend is unavailable and says why
// in error(); it never throws.
class MacGlobalHotkeyBackend
{
public:
    using Callback = std::function<void(const QString &action)>;

    explicit MacGlobalHotkeyBackend(Callback callback,
                                    const QStringList &library_paths = CARBON_LIBRARY_PATHS());
    ~MacGlobalHotkeyBackend();
    MacGlobalHotkeyBackend(const MacGlobalHotkeyBackend &) = delete;
    MacGlobalHotkeyBackend &operator=(const MacGlobalHotkeyBackend &) = delete;

    bool available() const { return available_; }
    const QString &error() const { return error_; }

    // Replaces the current registration with `shortcuts` (action -> text).
    // Actions that cannot be registered are returned with the reason; the
    // others are registered all the same.
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts);
    // Unregisters every hot key registered before.
    void clear();

private:
    struct Api {
        carbon::GetApplicationEventTargetFn GetApplicationEventTarget = nullptr;
        carbon::InstallEventHandlerFn InstallEventHandler = nullptr;
        carbon::RegisterEventHotKeyFn RegisterEventHotKey = nullptr;
        carbon::UnregisterEventHotKeyFn UnregisterEventHotKey = nullptr;
        carbon::GetEventParameterFn GetEventParameter = nullptr;
    };

    void _set_up(const QStringList &library_paths);
    void _dispatch(carbon::EventRef event);
    static carbon::OSStatus _handle_event(carbon::EventHandlerCallRef next_handler, carbon::EventRef event,
                                          void *user_data);

    Callback callback_;
    bool available_ = false;
    QString error_;
    platform::SharedLibrary library_;
    Api api_;
    carbon::EventHandlerRef handler_ref_ = nullptr;
    std::vector<carbon::EventHotKeyRef> hotkey_refs_;
    QHash<carbon::UInt32, QString> id_to_action_;
};

} // namespace tkl
