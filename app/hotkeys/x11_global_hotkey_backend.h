#pragma once

#include "config/actions.h"

#include <QString>

#include <functional>
#include <memory>

namespace tkl
{

// Action name -> failure message, in registration order.
using HotkeyFailures = ShortcutMap;

// System-wide hot keys on X11: each combination is grabbed on the root window
// of a connection of its own, once for every state of the lock modifiers
// (Caps Lock, Num Lock, Scroll Lock), with the key codes of the current
// keyboard map; a change of the map grabs everything again. An action fires
// when its combination is released, once however long it is held, as on
// macOS. Events are read from the Qt event loop. Without an X display the
// backend is unavailable and says why in error(); it never throws.
class X11GlobalHotkeyBackend
{
public:
    using Callback = std::function<void(const QString &action)>;

    X11GlobalHotkeyBackend();
    ~X11GlobalHotkeyBackend();
    X11GlobalHotkeyBackend(const X11GlobalHotkeyBackend &) = delete;
    X11GlobalHotkeyBackend &operator=(const X11GlobalHotkeyBackend &) = delete;

    bool available() const;
    QString error() const;
    // Called with the action of each combination that fires.
    void set_callback(Callback callback);

    // Replaces the current registration with `shortcuts`. A combination that
    // another program holds gives the same conflict message as on macOS; the
    // other actions are registered all the same.
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts);
    // Releases every grab made before.
    void clear();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace tkl
