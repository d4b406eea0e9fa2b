#pragma once

#include "config/actions.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace tkl
{

// One titled group of the shortcut dialog: (action, label) pairs in order.
struct ShortcutGroup {
    QString title;
    std::vector<std::pair<QString, QString>> actions;
};

// The three groups "캡처", "녹화" and "녹화 중 그리기" in their order.
const std::vector<ShortcutGroup> &shortcut_groups();
// The label of `action` in the shortcut dialog ("영역 캡처"), or the action's
// own name when no group lists it.
QString action_label(const QString &action);
// The six actions that are live at all times.
const QStringList &base_actions();
// Every other action of default_shortcuts(): live only while a recording runs.
const QStringList &recording_actions();
// The recording actions that change the drawing (undo, clear): live only while
// a drawing tool is active, so that with the select tool their keys (Ctrl+Z
// among them) reach the program the user works in.
const QStringList &drawing_actions();

// The canonical portable text of a shortcut, or the empty text when it is
// empty or cannot be read.
QString normalize_sequence(const QString &text);

// How shortcuts are shown: with the macOS modifier symbols, or spelled out
// as the keys of Windows and Linux keyboards are labelled.
enum class ShortcutSymbols { mac, spelled };

// The shortcut as shown to the user, its pieces joined by " + "; "미지정" for
// no shortcut. mac: ⌘ ⌥ ⌃ ⇧, and Delete for both Backspace and Del
// ("Ctrl+Alt+2" is ⌘ + ⌥ + 2). spelled: Qt's names, Del as Delete
// ("Ctrl + Alt + 2").
QString display_sequence(const QString &text, ShortcutSymbols symbols);
QString mac_display_sequence(const QString &text);

struct ShortcutValidation {
    bool valid = true;
    QString message; // empty when valid
};

// Checks every action of default_shortcuts() in order and reports the first
// problem: a missing shortcut, more than one key combination, or a duplicate
// (named with the labels of both actions).
ShortcutValidation validate_shortcut_map(const ShortcutMap &map,
                                         ShortcutSymbols symbols = ShortcutSymbols::mac);

} // namespace tkl
