#pragma once

#include "config/actions.h"

#include <QString>

#include <functional>

namespace tkl
{

// Action name -> failure message, in registration order. Empty when every
// action was registered.
using HotkeyFailures = ShortcutMap;

// System-wide hot keys of one window system. The platform bundle picks the
// running system's back end (or the null one); GlobalHotkeyManager drives it.
// No operation throws.
class GlobalHotkeyBackend
{
public:
    using Callback = std::function<void(const QString &action)>;

    virtual ~GlobalHotkeyBackend() = default;

    virtual bool available() const = 0;
    // Why the back end is not available; empty when it is.
    virtual QString error() const = 0;
    // Called with the action of each hot key that fires.
    virtual void set_callback(Callback callback) = 0;
    // Replaces the current registration with `shortcuts` (action -> text).
    // Actions that cannot be registered are returned with the reason; the
    // others are registered all the same.
    virtual HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts) = 0;
    // Unregisters every hot key registered before.
    virtual void clear() = 0;
    // Called once where a back end that was available stops being so (the
    // desktop's shortcut service may refuse after the start); error() then
    // says why. Back ends that know at once never call it.
    virtual void set_lost_callback(std::function<void()>) {}
};

// What an unavailable back end answers to a registration: every action, with
// `error` or, when that is empty, "전역 단축키를 사용할 수 없습니다.".
HotkeyFailures unavailable_hotkey_failures(const ShortcutMap &shortcuts, const QString &error);

// The registration loop of a back end: offers each action's text to
// `register_one`, which registers it and answers a failure message (empty
// when it is registered) or throws tkl::Error for a text it can't read.
HotkeyFailures
register_each(const ShortcutMap &shortcuts,
              const std::function<QString(const QString &action, const QString &text)> &register_one);

// A system without global hot keys: never available, says why in error().
class NullGlobalHotkeyBackend final : public GlobalHotkeyBackend
{
public:
    explicit NullGlobalHotkeyBackend(QString reason) : _reason(std::move(reason)) {}

    bool available() const override { return false; }
    QString error() const override { return _reason; }
    void set_callback(Callback) override {}
    HotkeyFailures register_shortcuts(const ShortcutMap &shortcuts) override
    {
        return unavailable_hotkey_failures(shortcuts, _reason);
    }
    void clear() override {}

private:
    QString _reason;
};

} // namespace tkl
