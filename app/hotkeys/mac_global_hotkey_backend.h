#pragma once

#include "hotkeys/carbon_api.h"
#include "hotkeys/global_hotkey_backend.h"
#include "platform/shared_library.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace tkl
{

// The Carbon libraries tried in order when the backend sets itself up.
QStringList carbon_library_paths();

// The mark carried by every hot key this application registers ("TkLq").
inline constexpr carbon::OSType HOTKEY_SIGNATURE = carbon::four_char_code("TkLq");

// System-wide hot keys through the Carbon Event Manager, bound at run time
// (the platform bundle makes it on macOS only). When setting up fails, the
// backend is unavailable and says why in error(); it never throws.
class MacGlobalHotkeyBackend final : public GlobalHotkeyBackend
{
public:
    explicit MacGlobalHotkeyBackend(const QStringList &library_paths = carbon_library_paths());
    ~MacGlobalHotkeyBackend() override;
    MacGlobalHotkeyBackend(const MacGlobalHotkeyBackend &) = delete;
    MacGlobalHotkeyBackend &operator=(const MacGlobalHotkeyBackend &) = delete;

    bool available() const override { return _available; }
    QString error() const override { return _error; }
    void set_callback(Callback callback) override { _callback = std::move(callback); }
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts) override;
    void clear() override;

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

    Callback _callback;
    bool _available = false;
    QString _error;
    platform::SharedLibrary _library;
    Api _api;
    carbon::EventHandlerRef _handler_ref = nullptr;
    std::vector<carbon::EventHotKeyRef> _hotkey_refs;
    QHash<carbon::UInt32, QString> _id_to_action;
};

} // namespace tkl
