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
const std::vector<ShortcutGroup> &SHORTCUT_GROUPS();
// The six actions that are live at all times.
const QStringList &BASE_ACTIONS();
// Every other action of DEFAULT_SHORTCUTS: live only while a recording runs.
const QStringList &RECORDING_ACTIONS();

// The canonical portable text of a shortcut, or the empty text when it is
// empty or cannot be read.
QString normalize_sequence(const QString &text);

// The shortcut as shown to the user, with the macOS modifier symbols
// (⌘ ⌥ ⌃ ⇧) joined by " + "; "미지정" for no shortcut.
QString mac_display_sequence(const QString &text);

struct ShortcutValidation {
    bool valid = true;
    QString message; // empty when valid
};

// Checks every action of DEFAULT_SHORTCUTS in order and reports the first
// problem: a missing shortcut, more than one key combination, or a duplicate.
ShortcutValidation validate_shortcut_map(const ShortcutMap &map);

} // namespace tkl
