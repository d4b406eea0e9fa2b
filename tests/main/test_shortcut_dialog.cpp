/*
 * Drives the shortcut settings dialog with synthetic key presses and clicks and checks where a
 * combination ends up: in the field, in the `Settings` object and in the settings file. Most tests
 * build a fixture whose defaults are already on disk, open the dialog on its settings, type into
 * fields looked up by action name and then press a button looked up by object name. Where Save is
 * pressed, a `BoxAnswerer` is created first and its `seen` list tells which message boxes came up.
 * The last test needs no dialog and checks the report of shortcuts that could not be registered.
 */
#include "config/settings.h"
#include "hotkeys/shortcut_model.h"
#include "main/shortcut_settings_dialog.h"
#include "support/test_env.h"

#include "support/box_answerer.h"
#include "support/settings_folder.h"

#include <QDir>
#include <QFile>
#include <QFrame>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tkl;
using tkl::test::BoxAnswerer;

namespace
{

// The base class is constructed before `settings`, so `location` is ready when the initializer
// runs. Saving at once puts a file on disk, which gives the tests bytes to compare before and
// after.
struct DialogFixture : tkl::test::SettingsFolder {
    Settings settings = [this] {
        Settings s = Settings::defaults(location);
        s.save();
        return s;
    }();

    // A missing section or action gives an empty string, since QJsonObject and QJsonValue fall
    // back to empty values, so a comparison fails instead of crashing.
    QString stored_shortcut(const QString &action) const
    {
        return json().value(QStringLiteral("shortcuts")).toObject().value(action).toString();
    }
};

// Searches all descendants of the dialog and gives null when no button has that object name.
// Callers use the result unchecked, so the name must match the dialog's.
QPushButton *button(QWidget &dialog, const char *name)
{
    return dialog.findChild<QPushButton *>(QString::fromLatin1(name));
}

// Shows the dialog and puts the keyboard focus into `field`.
void focus_field(QDialog &dialog, ShortcutSequenceEdit *field)
{
    dialog.show();
    dialog.activateWindow();
    // A widget reports focus only while its window is active, so activation is waited for before
    // the focus is set.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    field->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(field->hasFocus());
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in `_data` supplies the rows for the
// slot it is named after. Every test builds its own objects, so none depends on what an earlier
// one left.
class TestShortcutDialog : public QObject
{
    Q_OBJECT

private slots:
    void field_records_key_combinations()
    {
        QWidget window;
        auto *field = new ShortcutSequenceEdit(QStringLiteral("Ctrl+Alt+1"), &window);
        // A combination has two spellings: the portable one that is stored, and the one shown,
        // with Mac symbols. Ctrl is shown as ⌘, Alt as ⌥ and Meta as ⌃, so "Ctrl+Alt+1" reads "⌘ +
        // ⌥ + 1".
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+Alt+1"));
        QCOMPARE(field->text(), QStringLiteral("⌘ + ⌥ + 1"));
        QVERIFY(field->isReadOnly());
        QCOMPARE(field->alignment(), Qt::AlignCenter);
        QCOMPARE(field->placeholderText(), QStringLiteral("클릭 후 키 조합 입력"));

        // A modifier alone waits for a complete combination.
        QTest::keyClick(field, Qt::Key_Shift, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
        // The old combination stays while only modifiers have been pressed; it is replaced by the
        // next complete one, not cleared beforehand.
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+Alt+1"));

        QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+Alt+P"));
        QCOMPARE(field->text(), QStringLiteral("⌘ + ⌥ + P"));
        QCOMPARE(field->selectedText(), field->text());

        // Keys without modifiers are recorded too; a key of the keypad is the same key.
        QTest::keyClick(field, Qt::Key_F5);
        QCOMPARE(field->portable_sequence(), QStringLiteral("F5"));
        QTest::keyClick(field, Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+5"));

        // Backspace with a modifier is a combination; alone it empties the field.
        QTest::keyClick(field, Qt::Key_Backspace, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+Alt+Backspace"));
        // The shown name follows the Mac keyboard, where this key is labelled Delete, while the
        // stored name stays Backspace.
        QCOMPARE(field->text(), QStringLiteral("⌘ + ⌥ + Delete"));
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->portable_sequence(), QString());
        QCOMPARE(field->text(), QString());
        // The field is refilled because Backspace has just emptied it; otherwise the check of the
        // Delete key would pass even if that key did nothing.
        field->set_sequence(QStringLiteral("Meta+Z"));
        QCOMPARE(field->text(), QStringLiteral("⌃ + Z"));
        QTest::keyClick(field, Qt::Key_Delete);
        QCOMPARE(field->portable_sequence(), QString());
    }

    void combination_of_an_application_shortcut_reaches_the_field()
    {
        DialogFixture f;
        ShortcutSettingsDialog dialog(f.settings, false);
        // Qt normally gives a matching key press to the shortcut, and the focused widget never
        // gets it. The field has to claim the key first, or a combination already in use by the
        // application could not be typed into it.
        QShortcut shortcut(QKeySequence(QStringLiteral("Ctrl+Alt+P")), &dialog);
        shortcut.setContext(Qt::ApplicationShortcut);
        QSignalSpy fired(&shortcut, &QShortcut::activated);
        ShortcutSequenceEdit *field = dialog.editor(QStringLiteral("capture_full"));
        // An application shortcut fires only while one of the application's windows is active.
        // Without this step the zero count below would prove nothing.
        focus_field(dialog, field);
        QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+Alt+P"));
        QCOMPARE(fired.count(), 0);
    }

    void escape_leaves_the_field_and_the_dialog_open()
    {
        DialogFixture f;
        ShortcutSettingsDialog dialog(f.settings, false);
        ShortcutSequenceEdit *field = dialog.editor(QStringLiteral("record_area"));
        const QString before = field->portable_sequence();
        focus_field(dialog, field);
        // Gaining the focus selects the whole text, as recording a combination does.
        QCOMPARE(field->selectedText(), field->text());
        // Escape would by default reject a QDialog. The field has to consume it, giving up the
        // focus without recording it as a combination.
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!field->hasFocus());
        QVERIFY(dialog.isVisible());
        QCOMPARE(field->portable_sequence(), before);
        // Return can't be a global shortcut: refused in the field, which
        // keeps its combination, and it does not press the default button "저장".
        auto *refusal = dialog.findChild<QLabel *>(QLatin1String(SHORTCUT_REFUSAL_NAME));
        QVERIFY(refusal);
        QVERIFY(refusal->isHidden());
        // Escape took the focus away, so the field needs it again before the next keys.
        field->setFocus();
        for (const Qt::KeyboardModifiers modifiers :
             {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::keyClick(field, Qt::Key_Return, modifiers);
            QCOMPARE(field->portable_sequence(), before);
            QVERIFY(dialog.isVisible());
            QVERIFY(!refusal->isHidden());
            // The message names the key without its modifiers: Return and Ctrl+Return both end in
            // "Return".
            QCOMPARE(refusal->text(), QStringLiteral("전역 단축키에서 지원하지 않는 키입니다: Return"));
        }
        // A usable combination is taken and the refusal goes.
        QTest::keyClick(field, Qt::Key_F8, Qt::ControlModifier);
        QCOMPARE(field->portable_sequence(), QStringLiteral("Ctrl+F8"));
        QVERIFY(refusal->isHidden());
    }

    void two_shortcuts_are_swapped()
    {
        DialogFixture f;
        ShortcutSettingsDialog dialog(f.settings, false);
        dialog.show();
        // During a swap two fields can hold the same combination for a while, so duplicates have
        // to be tolerated while typing and judged only when Save is pressed.
        QTest::keyClick(dialog.editor(QStringLiteral("capture_area")), Qt::Key_2,
                        Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(dialog.editor(QStringLiteral("capture_full")), Qt::Key_1,
                        Qt::ControlModifier | Qt::AltModifier);
        // A modal box holds up mouseClick() until something closes it, so the answerer has to be
        // in place before the click.
        BoxAnswerer answerer;
        QTest::mouseClick(button(dialog, "Save"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(0));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(f.stored_shortcut(QStringLiteral("capture_area")), QStringLiteral("Ctrl+Alt+2"));
        QCOMPARE(f.stored_shortcut(QStringLiteral("capture_full")), QStringLiteral("Ctrl+Alt+1"));
    }

    void layout_texts_and_fields()
    {
        DialogFixture f;
        // Set in memory and not saved: the dialog has to take its fields from the settings it is
        // given, so the pen shows this value while capture_area still shows its default.
        f.settings.shortcuts.set(QStringLiteral("tool_pen"), QStringLiteral("Ctrl+Shift+F9"));
        // The flag selects the opening of the note: true says that shortcuts work over other
        // applications, false that they work only while this one is active.
        ShortcutSettingsDialog global(f.settings, true);
        QCOMPARE(global.windowTitle(), QStringLiteral("단축키 설정"));
        QVERIFY(global.isModal());
        QCOMPARE(global.size(), QSize(690, 760));
        QCOMPARE(global.minimumSize(), QSize(620, 620));
        auto *note = global.findChild<QLabel *>(QStringLiteral("ShortcutNote"));
        QVERIFY(note->text().startsWith(
            QStringLiteral("프로그램이 실행 중이면 다른 앱 위에서도 작동합니다.\n입력칸을")));
        QVERIFY(note->text().endsWith(QStringLiteral("⌘ + ⇧ + 3/4/5는 피하는 것이 좋습니다.")));

        // Seventeen fields in the order of the groups, each with its stored text or default.
        QStringList order;
        for (const auto &[action, field] : global.editors)
            order.append(action);
        QStringList expected;
        for (const ShortcutGroup &group : shortcut_groups())
            for (const auto &[action, label] : group.actions)
                expected.append(action);
        // Comparing with the flattened groups catches an action that is missing, extra or out of
        // place.
        QCOMPARE(order, expected);
        QCOMPARE(global.editor(QStringLiteral("tool_pen"))->portable_sequence(),
                 QStringLiteral("Ctrl+Shift+F9"));
        // The default is normalized first, so a difference in spelling alone does not count as a
        // difference.
        QCOMPARE(global.editor(QStringLiteral("capture_area"))->portable_sequence(),
                 normalize_sequence(default_shortcuts().value(QStringLiteral("capture_area"))));

        const QList<QFrame *> cards = [&] {
            QList<QFrame *> list;
            for (auto *frame : global.findChildren<QFrame *>(QStringLiteral("ShortcutCard")))
                list.append(frame);
            return list;
        }();
        QCOMPARE(cards.size(), 3);
        // The texts of all labels are gathered, whatever their place in the dialog, and a failed
        // check prints the one that was not found.
        QStringList texts;
        for (auto *label : global.findChildren<QLabel *>())
            texts.append(label->text());
        for (const char *text : {"TarnwickLabQK 단축키", "캡처", "녹화", "녹화 중 그리기",
                                 "일시정지 / 계속 녹화", "전체 지우기", "선택 취소는 Esc 키로 고정됩니다."})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);
        QCOMPARE(button(global, "RestoreDefaults")->text(), QStringLiteral("기본값 복원"));
        QCOMPARE(button(global, "Cancel")->text(), QStringLiteral("취소"));
        QCOMPARE(button(global, "Save")->text(), QStringLiteral("저장"));
        QVERIFY(button(global, "Save")->isDefault());

        ShortcutSettingsDialog local(f.settings, false);
        QVERIFY(
            local.findChild<QLabel *>(QStringLiteral("ShortcutNote"))
                ->text()
                .startsWith(QStringLiteral("현재 환경에서는 앱이 활성화된 상태에서 단축키가 작동합니다.\n")));
    }

    // `second` is what the eraser's field should hold when Save is pressed, and it also picks the
    // key: an empty value makes the test press Backspace, any other makes it type Ctrl+Alt+F7. A
    // row with a different combination would need a change in the test as well.
    void invalid_maps_are_refused_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        // The duplicate message adds a line with the combination as displayed and the labels of
        // the actions sharing it, here capture_area and then tool_eraser.
        QTest::newRow("empty field") << QString() << "모든 단축키를 지정해주세요.";
        QTest::newRow("duplicate") << QStringLiteral("Ctrl+Alt+F7")
                                   << "중복된 단축키가 있습니다.\n⌘ + ⌥ + F7: 영역 캡처, 지우개";
    }
    void invalid_maps_are_refused()
    {
        QFETCH(QString, second);
        QFETCH(QString, message);
        DialogFixture f;
        // Both copies are taken before the dialog exists, so a change made by merely opening it
        // would show too.
        const Settings before = f.settings;
        const QByteArray file_before = f.file();
        ShortcutSettingsDialog dialog(f.settings, false);
        dialog.show();
        ShortcutSequenceEdit *first = dialog.editor(QStringLiteral("capture_area"));
        ShortcutSequenceEdit *other = dialog.editor(QStringLiteral("tool_eraser"));
        QTest::keyClick(first, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);
        if (second.isEmpty())
            QTest::keyClick(other, Qt::Key_Backspace);
        else
            QTest::keyClick(other, Qt::Key_F7, Qt::ControlModifier | Qt::AltModifier);

        BoxAnswerer answerer;
        QTest::mouseClick(button(dialog, "Save"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("단축키 확인"));
        QCOMPARE(answerer.seen[0].text, message);
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        // A refused Save applies nothing: in the row with the empty field, even the usable new
        // combination of capture_area reaches neither the settings nor the file. The typed values
        // stay in the fields for correction.
        QVERIFY(dialog.isVisible());
        QCOMPARE(first->portable_sequence(), QStringLiteral("Ctrl+Alt+F7"));
        QCOMPARE(other->portable_sequence(), second);
        QVERIFY(f.settings == before);
        QCOMPARE(f.file(), file_before);
    }

    void restore_then_cancel_changes_nothing()
    {
        DialogFixture f;
        // One shortcut must differ from its default, or restoring would have nothing to change and
        // a button without effect would pass.
        f.settings.shortcuts.set(QStringLiteral("capture_full"), QStringLiteral("Ctrl+Shift+F1"));
        f.settings.save();
        const Settings before = f.settings;
        const QByteArray file_before = f.file();
        ShortcutSettingsDialog dialog(f.settings, false);
        dialog.show();
        QCOMPARE(dialog.editor(QStringLiteral("capture_full"))->portable_sequence(),
                 QStringLiteral("Ctrl+Shift+F1"));
        QTest::mouseClick(button(dialog, "RestoreDefaults"), Qt::LeftButton);
        for (const auto &[action, field] : dialog.editors)
            QCOMPARE(field->portable_sequence(), normalize_sequence(default_shortcuts().value(action)));
        // Restoring fills only the fields, so Cancel can still drop it and the custom combination
        // survives in memory and on disk.
        QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(f.settings == before);
        QCOMPARE(f.file(), file_before);
    }

    void save_stores_the_map_and_the_file()
    {
        DialogFixture f;
        ShortcutSettingsDialog dialog(f.settings, false);
        dialog.show();
        // Ctrl+Alt+P is the pen's default: the pen gets another combination first.
        QTest::keyClick(dialog.editor(QStringLiteral("tool_pen")), Qt::Key_P,
                        Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(dialog.editor(QStringLiteral("capture_full")), Qt::Key_P,
                        Qt::ControlModifier | Qt::AltModifier);
        BoxAnswerer answerer;
        QTest::mouseClick(button(dialog, "Save"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(0));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(f.stored_shortcut(QStringLiteral("tool_pen")), QStringLiteral("Ctrl+Shift+P"));
        // Save has to update the settings in memory as well as the file, so the same value is
        // checked in both.
        QCOMPARE(f.settings.shortcuts.value(QStringLiteral("capture_full")), QStringLiteral("Ctrl+Alt+P"));
        QCOMPARE(f.stored_shortcut(QStringLiteral("capture_full")), QStringLiteral("Ctrl+Alt+P"));
        // Saving changes combinations only; the actions remain those of the defaults.
        QCOMPARE(f.settings.shortcuts.actions(), default_shortcuts().actions());
        QCOMPARE(Settings::load(f.location).shortcuts, f.settings.shortcuts);
    }

    void unwritable_file_keeps_the_dialog_open_and_the_shortcuts_as_before()
    {
        DialogFixture f;
        const Settings before = f.settings;
        // A folder in the file's place makes writing fail even for root, whom permission bits
        // would not stop. The file has to go first, as mkpath() can't create a folder where a file
        // exists.
        QVERIFY(QFile::remove(f.location.config_path));
        QVERIFY(QDir().mkpath(f.location.config_path));
        ShortcutSettingsDialog dialog(f.settings, false);
        dialog.show();
        QTest::keyClick(dialog.editor(QStringLiteral("capture_full")), Qt::Key_F7,
                        Qt::ControlModifier | Qt::AltModifier);
        BoxAnswerer answerer;
        QTest::mouseClick(button(dialog, "Save"), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("설정 저장 실패"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(answerer.seen[0].text.contains(f.location.config_path));
        QVERIFY(dialog.isVisible());
        // A failed write must not leave the new combination in memory, where it would differ from
        // what the next start loads. The field keeps it for another try.
        QVERIFY(f.settings == before);
        QCOMPARE(dialog.editor(QStringLiteral("capture_full"))->portable_sequence(),
                 QStringLiteral("Ctrl+Alt+F7"));

        // With the path free again, the same dialog can save without the combination being typed a
        // second time.
        QVERIFY(QDir(f.location.config_path).removeRecursively());
        QTest::mouseClick(button(dialog, "Save"), Qt::LeftButton);
        // `seen` keeps its earlier entry, so a size still at 1 means that no second box appeared.
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(f.stored_shortcut(QStringLiteral("capture_full")), QStringLiteral("Ctrl+Alt+F7"));
    }

    void registration_failures_are_listed_in_order()
    {
        ShortcutMap shortcuts = default_shortcuts();
        shortcuts.set(QStringLiteral("capture_full"), QStringLiteral("Ctrl+Return"));
        // Here the map holds a reason for each action instead of a combination. The combinations
        // in the report come from `shortcuts`, which is why capture_full is listed with the
        // Ctrl+Return set above.
        const ShortcutMap failures{
            {QStringLiteral("capture_full"), QStringLiteral("지원하지 않는 키입니다.")},
            {QStringLiteral("record_area"), QStringLiteral("이미 사용 중입니다.")}};
        // Each failure gives one line with the displayed combination, " · " and the reason; no
        // line break follows the last one.
        const QString expected =
            QStringLiteral("⌘ + Return · 지원하지 않는 키입니다.\n") +
            mac_display_sequence(default_shortcuts().value(QStringLiteral("record_area"))) +
            QStringLiteral(" · 이미 사용 중입니다.");
        QCOMPARE(hotkey_failure_text(shortcuts, failures), expected);

        BoxAnswerer answerer;
        // Without failures no box appears, so a caller may pass the result of a registration
        // without checking it.
        show_hotkey_failures(nullptr, shortcuts, {});
        QCOMPARE(answerer.seen.size(), std::size_t(0));
        show_hotkey_failures(nullptr, shortcuts, failures);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("단축키 일부 등록 실패"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(answerer.seen[0].text, expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated .moc file has to be
// included after it.
TKL_TEST_MAIN(TestShortcutDialog)
#include "test_shortcut_dialog.moc"
