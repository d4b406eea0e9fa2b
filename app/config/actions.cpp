/*
 * Keeps action names and their shortcut texts in an ordered list and builds the two built-in
 * tables. Lookups walk the list from the front, and set() keeps an action's position when it
 * changes the text. Both tables come from make_table(), so they hold the same actions in the same
 * order.
 */
#include "config/actions.h"

#include <algorithm>

namespace tkl
{

bool ShortcutMap::contains(const QString &action) const
{
    return std::any_of(_entries.begin(), _entries.end(), [&](const Entry &e) { return e.first == action; });
}

// An empty result can also be a stored empty text; contains() tells the two cases apart.
QString ShortcutMap::value(const QString &action) const
{
    for (const auto &[name, text] : _entries)
        if (name == action)
            return text;
    return {};
}

void ShortcutMap::set(const QString &action, const QString &text)
{
    for (auto &entry : _entries) {
        if (entry.first == action) {
            entry.second = text;
            return;
        }
    }
    _entries.emplace_back(action, text);
}

QStringList ShortcutMap::actions() const
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(_entries.size()));
    for (const auto &entry : _entries)
        names << entry.first;
    return names;
}

namespace
{

// Builds a table from the action names and the key part after a common prefix.
ShortcutMap make_table(const QString &prefix, const QString &undo)
{
    // The order here matters: actions() returns it, and comparing two maps compares their entries
    // in order.
    static const char *const keyed[][2] = {
        {"capture_area", "1"}, {"capture_full", "2"},  {"capture_window", "3"},      {"record_area", "4"},
        {"record_full", "5"},  {"record_window", "6"}, {"pause_recording", "Space"}, {"stop_recording", "Q"},
        {"tool_select", "V"},  {"tool_pen", "P"},      {"tool_highlighter", "H"},    {"tool_arrow", "A"},
        {"tool_rect", "R"},    {"tool_ellipse", "O"},  {"tool_eraser", "E"},
    };
    ShortcutMap map;
    for (const auto &[action, key] : keyed)
        map.set(QString::fromLatin1(action), prefix + QString::fromLatin1(key));
    // Undo is passed as a whole shortcut because it lacks the Alt of the common prefix: "Ctrl+Z",
    // not "Ctrl+Alt+Z".
    map.set(QStringLiteral("annotation_undo"), undo);
    map.set(QStringLiteral("annotation_clear"), prefix + QStringLiteral("Backspace"));
    return map;
}

} // namespace

const ShortcutMap &default_shortcuts()
{
    static const ShortcutMap table = make_table(QStringLiteral("Ctrl+Alt+"), QStringLiteral("Ctrl+Z"));
    return table;
}

const ShortcutMap &legacy_v140_shortcuts()
{
    // A stored text equal to its entry here is replaced by the current default when settings are
    // read: "Meta+Alt+1" for capture_area becomes "Ctrl+Alt+1".
    static const ShortcutMap table = make_table(QStringLiteral("Meta+Alt+"), QStringLiteral("Meta+Z"));
    return table;
}

} // namespace tkl
