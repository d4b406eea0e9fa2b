/*
 * Shares between back ends the way registration failures are gathered, so that one bad shortcut
 * never stops the rest.
 */
#include "hotkeys/global_hotkey_backend.h"

#include "platform/error.h"

namespace tkl
{

HotkeyFailures unavailable_hotkey_failures(const ShortcutMap &shortcuts, const QString &error)
{
    // An empty error still needs a text, since an empty message means success in register_each.
    const QString reason = error.isEmpty() ? QStringLiteral("전역 단축키를 사용할 수 없습니다.") : error;
    HotkeyFailures failures;
    for (const auto &[action, text] : shortcuts)
        failures.set(action, reason);
    return failures;
}

HotkeyFailures
register_each(const ShortcutMap &shortcuts,
              const std::function<QString(const QString &action, const QString &text)> &register_one)
{
    HotkeyFailures failures;
    for (const auto &[action, text] : shortcuts) {
        QString failure;
        // Caught inside the loop, so an unreadable text costs only its own action.
        try {
            failure = register_one(action, text);
        } catch (const Error &e) {
            failure = e.message();
        }
        if (!failure.isEmpty())
            failures.set(action, failure);
    }
    return failures;
}

} // namespace tkl
