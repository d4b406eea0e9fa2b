#pragma once

#include "config/actions.h"
#include "hotkeys/shortcut_model.h"

#include <QDialog>
#include <QLineEdit>
#include <QString>

#include <utility>
#include <vector>

namespace tkl
{

struct Settings;

// A field that records one key combination when the user presses it. It
// holds the shortcut as portable key-sequence text and shows it as the system
// names keys (the macOS symbols ⌘ ⌥ ⌃ ⇧, or "Ctrl + Alt + 2"). Typing is not
// possible.
class ShortcutSequenceEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit ShortcutSequenceEdit(const QString &text = {}, QWidget *parent = nullptr,
                                  ShortcutSymbols symbols = ShortcutSymbols::mac);

    // Stores the normalised text and shows it; the empty text clears the field.
    void set_sequence(const QString &text);
    QString portable_sequence() const { return _sequence; }

signals:
    // A key combination was pressed that no shortcut can use; the field
    // keeps what it held. `reason` is the Korean text, empty once a usable
    // combination is recorded.
    void refused(const QString &reason);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QString _sequence;
    ShortcutSymbols _symbols;
};

// The dialog "단축키 설정": one field per action in the groups of the
// shortcut model, restore defaults, validation, and saving into the record
// and its file.
class ShortcutSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    ShortcutSettingsDialog(Settings &settings, bool global_available, QWidget *parent = nullptr,
                           ShortcutSymbols symbols = ShortcutSymbols::mac);

    // Puts the default shortcut into every field; nothing is saved.
    void restore_defaults();
    // Validates the fields; when valid, stores them in the record, writes the
    // file and accepts. An invalid map or a file that can't be written shows
    // a box and keeps the dialog open with the record as it was.
    void save_shortcuts();

    // The fields, action by action, in the order of the groups.
    std::vector<std::pair<QString, ShortcutSequenceEdit *>> editors;
    ShortcutSequenceEdit *editor(const QString &action) const;

private:
    Settings &_settings;
    ShortcutSymbols _symbols;
};

// The refusal line under the fields, named in tests.
inline constexpr const char *SHORTCUT_REFUSAL_NAME = "ShortcutRefusal";

// Runs the shortcut dialog modally over `parent`; true when it was saved.
bool run_shortcut_settings_dialog(QWidget *parent, Settings &settings, bool global_available,
                                  ShortcutSymbols symbols = ShortcutSymbols::mac);

// One line per failed action of `failures` (in its order): the action's
// shortcut of `shortcuts` as the system shows it, " · ", and the reason.
QString hotkey_failure_text(const ShortcutMap &shortcuts, const ShortcutMap &failures,
                            ShortcutSymbols symbols = ShortcutSymbols::mac);

// The warning box "단축키 일부 등록 실패"; nothing when `failures` is empty.
void show_hotkey_failures(QWidget *parent, const ShortcutMap &shortcuts, const ShortcutMap &failures,
                          ShortcutSymbols symbols = ShortcutSymbols::mac);

} // namespace tkl
