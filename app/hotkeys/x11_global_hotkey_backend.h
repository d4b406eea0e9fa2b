#pragma once

#include "hotkeys/global_hotkey_backend.h"

#include <memory>

namespace tkl
{

// System-wide hot keys on X11: each combination is grabbed on the root window
// of a connection of its own, once for every state of the lock modifiers
// (Caps Lock, Num Lock, Scroll Lock), with the key codes of the current
// keyboard map; a change of the map grabs everything again. An action fires
// when its combination is released, once however long it is held, as on
// macOS. Events are read from the Qt event loop. Without an X display the
// backend is unavailable and says why in error(); it never throws.
class X11GlobalHotkeyBackend final : public GlobalHotkeyBackend
{
public:
    X11GlobalHotkeyBackend();
    ~X11GlobalHotkeyBackend() override;
    X11GlobalHotkeyBackend(const X11GlobalHotkeyBackend &) = delete;
    X11GlobalHotkeyBackend &operator=(const X11GlobalHotkeyBackend &) = delete;

    bool available() const override;
    QString error() const override;
    // Called with the action of each combination that fires.
    void set_callback(Callback callback) override;

    // Replaces the current registration with `shortcuts`. A combination that
    // another program holds gives the same conflict message as on macOS; the
    // other actions are registered all the same.
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts) override;
    // Releases every grab made before.
    void clear() override;

private:
    struct State;
    std::unique_ptr<State> _state;
};

} // namespace tkl
