#include "hotkeys/global_hotkey_backend.h"

namespace tkl
{

HotkeyFailures unavailable_hotkey_failures(const ShortcutMap &shortcuts, const QString &error)
{
    const QString reason = error.isEmpty() ? QStringLiteral("전역 단축키를 사용할 수 없습니다.") : error;
    HotkeyFailures failures;
    for (const auto &[action, text] : shortcuts)
        failures.set(action, reason);
    return failures;
}

} // namespace tkl
