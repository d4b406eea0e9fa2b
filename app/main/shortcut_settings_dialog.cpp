/*
 * Lets the user record a key combination for each action and stores the result in the settings
 * record. The dialog builds one recording field per action from the shortcut model's groups; a key
 * press goes through the field's event and key handlers and is normalised, checked by the hotkey
 * parser and kept as portable text, or refused with a reason that the dialog shows under the
 * fields. The record stays untouched until Save, which gathers the fields into a map, validates it
 * as a whole and writes the file. The functions at the end run the dialog and report combinations
 * that failed to register.
 */
#include "main/shortcut_settings_dialog.h"

#include "main/widget_kit.h"

#include "config/settings.h"
#include "hotkeys/hotkey_parser.h"
#include "hotkeys/shortcut_model.h"
#include "main/palette.h"
#include "platform/error.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tkl
{
namespace
{

// Modifiers that name a key's position rather than a key the user holds.
constexpr Qt::KeyboardModifiers IGNORED_MODIFIERS = Qt::KeypadModifier | Qt::GroupSwitchModifier;

// A modifier arrives as a key press of its own before the key it goes with, so keyPressEvent drops
// it and waits: Ctrl, Shift, A gives three presses and only the last is recorded.
bool is_modifier_key(int key)
{
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

QPushButton *dialog_button(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

ShortcutSequenceEdit::ShortcutSequenceEdit(const QString &text, QWidget *parent, ShortcutSymbols symbols)
    : QLineEdit(parent), _symbols(symbols)
{
    // Read-only keeps QLineEdit from inserting characters; the text changes through set_sequence
    // alone.
    setReadOnly(true);
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(42);
    setPlaceholderText(QStringLiteral("클릭 후 키 조합 입력"));
    set_sequence(text);
}

// Sets the stored and the shown text together so they can't drift apart. Only the portable form in
// _sequence is read back for saving; the displayed form depends on the symbols and is never
// parsed. An empty result clears the line, which brings the placeholder back.
void ShortcutSequenceEdit::set_sequence(const QString &text)
{
    _sequence = normalize_sequence(text);
    setText(_sequence.isEmpty() ? QString() : display_sequence(_sequence, _symbols));
}

bool ShortcutSequenceEdit::event(QEvent *event)
{
    // Every key combination belongs to the field while it has the focus, also
    // one that is an application shortcut elsewhere.
    if (event->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press, which
        // keyPressEvent then records, instead of triggering the shortcut it belongs to.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void ShortcutSequenceEdit::keyPressEvent(QKeyEvent *event)
{
    // An ignored key event would travel up to the dialog, where Esc closes it and Enter presses
    // the default button, Save.
    event->accept();
    const int key = event->key();
    // Without the mask, a digit on the keypad would carry the keypad modifier into the sequence
    // text and differ from the same digit on the main row.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~IGNORED_MODIFIERS;
    if (is_modifier_key(key))
        return;
    // Esc can't be recorded, with or without modifiers: it ends the recording by giving up the
    // focus and leaves the stored sequence as it was.
    if (key == Qt::Key_Escape) {
        clearFocus();
        return;
    }
    // Only the bare keys clear the field; with a modifier, such as Ctrl+Delete, they go on below
    // as a combination to record.
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        set_sequence({});
        return;
    }
    // PortableText doesn't depend on the language or the system, so it suits the settings file:
    // Ctrl and Shift held with A give "Ctrl+Shift+A" before normalising.
    const QString text = normalize_sequence(
        QKeySequence(QKeyCombination(modifiers, Qt::Key(key))).toString(QKeySequence::PortableText));
    if (text.isEmpty())
        return;
    // Only the keys every system can register are taken (Enter, arrows,
    // the keypad's own keys are not), so Save never stores one that fails.
    try {
        // Called for its check alone: the result is dropped, and a thrown Error means the
        // combination can't be used.
        split_hotkey(text);
    } catch (const Error &error) {
        emit refused(error.message());
        return;
    }
    set_sequence(text);
    selectAll();
    // The empty reason tells listeners to take down an earlier refusal.
    emit refused({});
}

void ShortcutSequenceEdit::focusInEvent(QFocusEvent *event)
{
    // The base class goes first because it sets up the cursor and selection itself; selecting
    // afterwards makes the whole combination stand out as what the next press replaces.
    QLineEdit::focusInEvent(event);
    selectAll();
}

void ShortcutSequenceEdit::mousePressEvent(QMouseEvent *event)
{
    // The base class places the cursor at the click and drops the selection, so selectAll has to
    // follow it.
    QLineEdit::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    selectAll();
}

// Builds the whole window: heading, note, a scroll area with one card per group, the refusal line
// and the buttons. The settings are held by reference and must outlive the dialog.
// `global_available` changes only the wording of the note.
ShortcutSettingsDialog::ShortcutSettingsDialog(Settings &settings, bool global_available, QWidget *parent,
                                               ShortcutSymbols symbols)
    : QDialog(parent), _settings(settings), _symbols(symbols)
{
    setModal(true);
    setWindowTitle(QStringLiteral("단축키 설정"));
    resize(690, 760);
    setMinimumSize(620, 620);
    setStyleSheet(dialog_style_sheet());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 24, 26, 20);
    column->setSpacing(12);

    column->addWidget(styled_label(QStringLiteral("TarnwickLabQK 단축키"),
                                   QStringLiteral("font-size: 22px; font-weight: 900; color: %1;").arg(TEXT),
                                   this));

    const QString scope = global_available
                              ? QStringLiteral("프로그램이 실행 중이면 다른 앱 위에서도 작동합니다.")
                              : QStringLiteral("현재 환경에서는 앱이 활성화된 상태에서 단축키가 작동합니다.");
    const QString avoid =
        symbols == ShortcutSymbols::mac
            ? QStringLiteral("macOS 기본 캡처 단축키인 ⌘ + ⇧ + 3/4/5는 피하는 것이 좋습니다.")
            : QStringLiteral(
                  "운영체제나 다른 프로그램이 이미 쓰는 조합은 전역 단축키로 등록되지 않을 수 있습니다.");
    auto *note =
        styled_label(scope + QStringLiteral("\n") +
                         QStringLiteral("입력칸을 클릭한 뒤 원하는 키 조합을 누르세요. ") + avoid,
                     QStringLiteral("font-size: 13px; color: %1; line-height: 1.45;").arg(SUB), this);
    note->setObjectName(QStringLiteral("ShortcutNote"));
    note->setWordWrap(true);
    column->addWidget(note);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *container = new QWidget(scroll);
    container->setStyleSheet(QStringLiteral("background: transparent;"));
    auto *cards = new QVBoxLayout(container);
    cards->setContentsMargins(0, 4, 4, 4);
    cards->setSpacing(14);

    const QString label_style = QStringLiteral("font-size: 14px; font-weight: 700; color: %1;").arg(TEXT);
    const QString separator_style = QStringLiteral("background: %1; border: none;").arg(BORDER_SOFT);
    for (const ShortcutGroup &group : shortcut_groups()) {
        auto *card = new QFrame(container);
        card->setObjectName(QStringLiteral("ShortcutCard"));
        card->setStyleSheet(
            QStringLiteral(
                "QFrame#ShortcutCard { background: white; border: 1px solid %1; border-radius: 16px; }")
                .arg(BORDER));
        auto *card_column = new QVBoxLayout(card);
        card_column->setContentsMargins(18, 16, 18, 16);
        card_column->setSpacing(0);
        card_column->addWidget(styled_label(
            group.title,
            QStringLiteral("font-size: 15px; font-weight: 900; color: %1; padding-bottom: 10px;").arg(GREEN),
            card));
        for (std::size_t i = 0; i < group.actions.size(); ++i) {
            const auto &[action, label] = group.actions[i];
            // Separators go between rows only: three actions get two lines, none above the first.
            if (i > 0) {
                auto *line = new QFrame(card);
                line->setFixedHeight(1);
                line->setStyleSheet(separator_style);
                card_column->addWidget(line);
            }
            auto *row_widget = new QWidget(card);
            row_widget->setStyleSheet(QStringLiteral("background: transparent;"));
            auto *row = new QHBoxLayout(row_widget);
            row->setContentsMargins(0, 8, 0, 8);
            row->setSpacing(18);
            auto *name = styled_label(label, label_style, row_widget);
            name->setMinimumWidth(210);
            row->addWidget(name);
            // An action the record doesn't contain shows its default, and Save then writes that
            // default out like any other field.
            const QString stored = settings.shortcuts.contains(action) ? settings.shortcuts.value(action)
                                                                       : default_shortcuts().value(action);
            auto *field = new ShortcutSequenceEdit(stored, row_widget, symbols);
            field->setObjectName(action);
            row->addWidget(field, 1);
            card_column->addWidget(row_widget);
            // These pointers don't own the fields; Qt's parent chain deletes them with the dialog.
            // The order here is the order in which the fields are later read.
            editors.emplace_back(action, field);
        }
        cards->addWidget(card);
    }
    cards->addStretch();
    scroll->setWidget(container);
    column->addWidget(scroll, 1);

    auto *refusal =
        styled_label({}, QStringLiteral("font-size: 13px; font-weight: 700; color: %1;").arg(RED), this);
    refusal->setObjectName(QLatin1String(SHORTCUT_REFUSAL_NAME));
    refusal->setWordWrap(true);
    refusal->hide();
    // All fields share one refusal label, so it reflects the latest signal from whichever field
    // sent it. An empty reason hides the label.
    for (const auto &[action, field] : editors)
        connect(field, &ShortcutSequenceEdit::refused, refusal, [refusal](const QString &reason) {
            refusal->setText(reason);
            refusal->setVisible(!reason.isEmpty());
        });
    column->addWidget(refusal);

    column->addWidget(styled_label(QStringLiteral("선택 취소는 Esc 키로 고정됩니다."),
                                   QStringLiteral("font-size: 12px; color: %1;").arg(MUTED), this));

    auto *button_row = new QHBoxLayout();
    button_row->setSpacing(10);
    auto *restore = dialog_button(QStringLiteral("기본값 복원"), this);
    restore->setObjectName(QStringLiteral("RestoreDefaults"));
    restore->setMinimumHeight(40);
    auto *cancel = dialog_button(QStringLiteral("취소"), this);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setMinimumSize(92, 40);
    auto *save = dialog_button(QStringLiteral("저장"), this);
    save->setObjectName(QStringLiteral("Save"));
    save->setMinimumSize(92, 40);
    set_primary(save);
    // Enter reaches Save only while no recording field has the focus, since a focused field
    // accepts every key press it handles.
    save->setDefault(true);
    button_row->addWidget(restore);
    button_row->addStretch();
    button_row->addWidget(cancel);
    button_row->addWidget(save);
    column->addLayout(button_row);

    // The first field takes the first combination pressed.
    if (!editors.empty())
        editors.front().second->setFocus(Qt::OtherFocusReason);

    connect(restore, &QPushButton::clicked, this, &ShortcutSettingsDialog::restore_defaults);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &ShortcutSettingsDialog::save_shortcuts);
}

// Linear search by action name; an action without a field gives nullptr, which the caller has to
// check.
ShortcutSequenceEdit *ShortcutSettingsDialog::editor(const QString &action) const
{
    for (const auto &[name, field] : editors)
        if (name == action)
            return field;
    return nullptr;
}

void ShortcutSettingsDialog::restore_defaults()
{
    // Going through set_sequence updates stored and shown text alike. The record isn't touched, so
    // Cancel still discards the defaults.
    for (const auto &[action, field] : editors)
        field->set_sequence(default_shortcuts().value(action));
}

void ShortcutSettingsDialog::save_shortcuts()
{
    // Collects all fields before checking, so the validation sees the combinations side by side
    // rather than one at a time.
    ShortcutMap map;
    for (const auto &[action, field] : editors)
        map.set(action, field->portable_sequence());
    const ShortcutValidation validation = validate_shortcut_map(map, _symbols);
    if (!validation.valid) {
        QMessageBox::warning(this, QStringLiteral("단축키 확인"), validation.message);
        return;
    }
    // The copy must be taken before the assignment, because save() writes the record itself and
    // the catch block needs the old shortcuts to put back.
    const ShortcutMap before = _settings.shortcuts;
    _settings.shortcuts = map;
    try {
        _settings.save();
    } catch (const Error &error) {
        _settings.shortcuts = before;
        QMessageBox::critical(
            this, QStringLiteral("설정 저장 실패"),
            QStringLiteral("단축키를 저장하지 못했습니다. 저장된 단축키는 바뀌지 않았습니다.\n\n") +
                error.message());
        return;
    }
    // Reached only after the file was written, so an Accepted result means that record and file
    // both have the new shortcuts.
    accept();
}

bool run_shortcut_settings_dialog(QWidget *parent, Settings &settings, bool global_available,
                                  ShortcutSymbols symbols)
{
    ShortcutSettingsDialog dialog(settings, global_available, parent, symbols);
    // exec() blocks until the dialog closes; Cancel and closing the window both give false.
    return dialog.exec() == QDialog::Accepted;
}

// `failures` reuses the map type with the reason as its value, so its action is looked up in
// `shortcuts` for the combination. A line reads like "Ctrl + Alt + 2 · reason"; the last one has
// no line break after it.
QString hotkey_failure_text(const ShortcutMap &shortcuts, const ShortcutMap &failures,
                            ShortcutSymbols symbols)
{
    QStringList lines;
    for (const auto &[action, reason] : failures)
        lines.append(display_sequence(shortcuts.value(action), symbols) + QStringLiteral(" · ") + reason);
    return lines.join(QLatin1Char('\n'));
}

void show_hotkey_failures(QWidget *parent, const ShortcutMap &shortcuts, const ShortcutMap &failures,
                          ShortcutSymbols symbols)
{
    if (failures.empty())
        return;
    QMessageBox::warning(parent, QStringLiteral("단축키 일부 등록 실패"),
                         hotkey_failure_text(shortcuts, failures, symbols));
}

} // namespace tkl
