/*
 * Turns shortcut text into the numbers Carbon registers. parse_hotkey relies on split_hotkey,
 * which normalizes the text, separates modifiers from the key and rejects whatever key_codes()
 * lacks. Both report bad text by throwing.
 */
#include "hotkeys/hotkey_parser.h"

#include "hotkeys/carbon_api.h"
#include "hotkeys/shortcut_model.h"
#include "platform/error.h"

namespace tkl
{

const QHash<QString, std::uint32_t> &key_codes()
{
    // Built on the first call and shared afterwards. Codes follow key positions, not the alphabet,
    // and several names may share one: Backspace, Delete and Del are all 51.
    static const QHash<QString, std::uint32_t> codes{
        {"A", 0},          {"S", 1},       {"D", 2},     {"F", 3},       {"H", 4},     {"G", 5},
        {"Z", 6},          {"X", 7},       {"C", 8},     {"V", 9},       {"B", 11},    {"Q", 12},
        {"W", 13},         {"E", 14},      {"R", 15},    {"Y", 16},      {"T", 17},    {"1", 18},
        {"2", 19},         {"3", 20},      {"4", 21},    {"6", 22},      {"5", 23},    {"=", 24},
        {"9", 25},         {"7", 26},      {"-", 27},    {"8", 28},      {"0", 29},    {"]", 30},
        {"O", 31},         {"U", 32},      {"[", 33},    {"I", 34},      {"P", 35},    {"L", 37},
        {"J", 38},         {"'", 39},      {"K", 40},    {";", 41},      {"\\", 42},   {",", 43},
        {"/", 44},         {"N", 45},      {"M", 46},    {".", 47},      {"`", 50},    {"Space", 49},
        {"Backspace", 51}, {"Delete", 51}, {"Del", 51},  {"Escape", 53}, {"Esc", 53},  {"F1", 122},
        {"F2", 120},       {"F3", 99},     {"F4", 118},  {"F5", 96},     {"F6", 97},   {"F7", 98},
        {"F8", 100},       {"F9", 101},    {"F10", 109}, {"F11", 103},   {"F12", 111},
    };
    return codes;
}

HotkeyParts split_hotkey(const QString &text)
{
    const QString normalized = normalize_sequence(text);
    if (normalized.isEmpty())
        throw Error(QStringLiteral("빈 단축키입니다."));

    // The last piece is the key and those before it are modifiers, so "Ctrl+Shift+A" leaves Ctrl
    // and Shift for the loop.
    QStringList pieces = normalized.split(QLatin1Char('+'));
    const QString key = pieces.takeLast();

    HotkeyParts parts;
    for (const QString &piece : pieces) {
        if (piece == QLatin1String("Ctrl"))
            parts.ctrl = true;
        else if (piece == QLatin1String("Alt"))
            parts.alt = true;
        else if (piece == QLatin1String("Meta"))
            parts.meta = true;
        else if (piece == QLatin1String("Shift"))
            parts.shift = true;
        else
            throw Error(QStringLiteral("지원하지 않는 보조 키입니다: ") + piece);
    }

    // Lookup is case-sensitive: "a" becomes "A", while a longer name such as "Space" must keep its
    // spelling.
    parts.key = key.size() == 1 ? key.toUpper() : key;
    // Checked here because value() in parse_hotkey answers 0 for a missing name, which is also the
    // code of A.
    if (!key_codes().contains(parts.key))
        throw Error(QStringLiteral("전역 단축키에서 지원하지 않는 키입니다: ") + key);
    return parts;
}

ParsedHotkey parse_hotkey(const QString &text)
{
    const HotkeyParts parts = split_hotkey(text);
    ParsedHotkey parsed;
    // Ctrl maps to Command and Meta to Control, as Qt names these keys on macOS. "Ctrl+Shift+A"
    // gives 0x100 | 0x200 = 0x300 with key code 0.
    parsed.modifiers = (parts.ctrl ? carbon::cmdKey : 0) | (parts.alt ? carbon::optionKey : 0) |
                       (parts.meta ? carbon::controlKey : 0) | (parts.shift ? carbon::shiftKey : 0);
    parsed.key_code = key_codes().value(parts.key);
    return parsed;
}

} // namespace tkl
