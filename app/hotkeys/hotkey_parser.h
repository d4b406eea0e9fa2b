#pragma once

#include <QHash>
#include <QString>

#include <cstdint>

namespace tkl
{

// Key name (as in a portable shortcut text) -> macOS virtual key code of the
// ANSI keyboard layout. 65 names: letters, digits, eleven punctuation keys,
// Space, Backspace/Delete/Del, Escape/Esc and F1 to F12.
const QHash<QString, std::uint32_t> &key_codes();

// A shortcut text taken apart: its modifiers and its key, one of the names
// of key_codes() (so every system accepts the same keys).
struct HotkeyParts {
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool shift = false;
    QString key; // as in key_codes(): single characters upper-cased
};

// Throws tkl::Error with the Korean reason when the text cannot be registered.
HotkeyParts split_hotkey(const QString &text);

struct ParsedHotkey {
    std::uint32_t key_code = 0;
    std::uint32_t modifiers = 0; // Carbon modifier bits

    friend bool operator==(const ParsedHotkey &, const ParsedHotkey &) = default;
};

// Turns a shortcut text into a Carbon key code and modifier mask. Throws
// tkl::Error with the Korean reason when the text cannot be registered.
ParsedHotkey parse_hotkey(const QString &text);

} // namespace tkl
