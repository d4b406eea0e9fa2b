/*
 * Drives the settings dialog through its own widgets and checks three things after each save or
 * cancel: the record in memory, the settings file and the dialog's result. A typical test writes a
 * settings file through the fixture, opens the dialog on the loaded record, changes fields and
 * clicks a button. The dialog holds on to the record it is given and changes it on a successful
 * save, so the record is declared first and outlives the dialog. Calls that block on a modal
 * window need their answer arranged beforehand, by a BoxAnswerer for message boxes or by a timer
 * for dialogs. The tray override is static state shared by the tests, so it is set just before a
 * dialog is constructed and reset just after.
 */
#include "config/settings.h"
#include "main/recent_panel.h"
#include "main/settings_dialog.h"
#include "support/test_env.h"

#include "support/box_answerer.h"
#include "support/settings_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace tkl;
using tkl::test::BoxAnswerer;

namespace
{

// Adds stored() to the shared folder fixture, whose location, root, file() and json() the tests
// use directly. Each test makes its own before the settings and the dialog, so it is destroyed
// after them.
struct SettingsFixture : tkl::test::SettingsFolder {
    // Writes a settings file with `fps` and `format` and loads it.
    Settings stored(int fps, const QString &format)
    {
        // Starting from the defaults gives the other fields known values; capture_and_tray_choices
        // relies on that when it expects quality 95 and a countdown of 3.
        Settings s = Settings::defaults(location);
        s.fps = fps;
        s.image_format = format;
        s.save();
        // The record goes through the file instead of being returned directly, so a test starts
        // from what loading really yields. Loading keeps a number such as 10 FPS as it is.
        return Settings::load(location);
    }
};

// Finds the button by its standard role, so its caption doesn't matter here. The result is null if
// the box has no such button, which layout_and_initial_values checks for.
QPushButton *save_button(SettingsDialog &dialog)
{
    return dialog.buttons->button(QDialogButtonBox::Save);
}
QPushButton *cancel_button(SettingsDialog &dialog)
{
    return dialog.buttons->button(QDialogButtonBox::Cancel);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data supplies the rows
// for the slot of the same name. The helper at the end is a plain private function so that it
// isn't run as a test.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void layout_and_initial_values()
    {
        SettingsFixture f;
        Settings settings = f.stored(24, QStringLiteral("JPG"));
        SettingsDialog dialog(settings);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("환경설정"));
        auto *form = dialog.findChild<QFormLayout *>();
        QVERIFY(form);
        QCOMPARE(form->rowCount(), 10);
        QStringList labels;
        for (int row = 0; row < form->rowCount(); ++row) {
            // A row without a label has no item in this role, so itemAt gives null and the list
            // gets an empty string. This keeps the list index equal to the row number.
            const QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
            labels.append(label ? qobject_cast<QLabel *>(label->widget())->text() : QString());
        }
        // "캡처 후 편집" sits under "캡처 후", without a label of its own.
        QCOMPARE(labels,
                 QStringList({"저장 위치", "이미지 형식", "이미지 품질 (JPEG)", "녹화 FPS", "캡처 지연",
                              "녹화 전 카운트다운", "캡처 후", "", "트레이", "저장 알림"}));
        // Rows count from zero, so 7 is the eighth row, the one with the empty label in the list
        // above.
        QCOMPARE(form->itemAt(7, QFormLayout::FieldRole)->widget(), dialog.edit_check);
        QCOMPARE(dialog.dir_label->text(), settings.save_dir);
        QCOMPARE(dialog.dir_button->text(), QStringLiteral("저장 폴더 선택"));
        QCOMPARE(dialog.format_combo->currentText(), QStringLiteral("JPG"));
        QVERIFY(!dialog.format_combo->isEditable());
        QCOMPARE(dialog.format_combo->count(), 2);
        QCOMPARE(dialog.format_combo->itemText(0), QStringLiteral("PNG"));
        // 24 lies within 15 to 60, so the spin box shows it unchanged.
        QCOMPARE(dialog.fps_spin->value(), 24);
        QCOMPARE(dialog.fps_spin->minimum(), 15);
        QCOMPARE(dialog.fps_spin->maximum(), 60);
        QVERIFY(save_button(dialog));
        QVERIFY(cancel_button(dialog));
        QCOMPARE(dialog.edit_check->text(), QStringLiteral("캡처 후 편집"));
        QVERIFY(!dialog.edit_check->isChecked());
    }

    // The dialog is as large as its fields and buttons: no empty band below
    // them, nothing scrolled away where the screen has room; Tab goes from
    // the first field down the form, in the order on the screen, to "저장".
    void fits_its_fields_and_tabs_down_them_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("with a tray") << true;
        QTest::newRow("without a tray") << false; // the wrapped note below the switch
    }
    void fits_its_fields_and_tabs_down_them()
    {
        QFETCH(bool, tray);
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        SettingsDialog::tray_available_override = tray;
        SettingsDialog dialog(settings);
        // The constructor has already read the override. Resetting it before the first check
        // matters because a failed check returns from the test at once and would leave the
        // override set for the next ones.
        SettingsDialog::tray_available_override.reset();
        dialog.show();
        // Focus and the Tab key presses below need an active window; without one focusWidget() can
        // be null.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        const QRect screen = dialog.screen()->availableGeometry();
        QVERIFY(dialog.width() <= screen.width() && dialog.height() <= screen.height());

        auto *scroll = dialog.findChild<QScrollArea *>();
        QVERIFY(scroll);
        // The widgets sit at different depths, in the card, the scroll area or the dialog itself,
        // so their lower edges can be compared only after mapping to the dialog's coordinates.
        const auto bottom_in_dialog = [&](const QWidget *widget) {
            return widget->mapTo(&dialog, QPoint(0, widget->height())).y();
        };
        const QWidget *card = scroll->widget();
        // The lowest field ends near the card's foot (its margin), the card
        // fills the scroll area, and the buttons end near the dialog's foot.
        const int last_field =
            std::max(bottom_in_dialog(dialog.notice_check), bottom_in_dialog(dialog.edit_check));
        // With a card ending at 500 and the last field at 470, the gap of 30 passes; a field
        // ending at 450 would leave 50 and fail.
        QVERIFY2(bottom_in_dialog(card) - last_field <= 40,
                 qPrintable(
                     QStringLiteral("%1 px below the last field").arg(bottom_in_dialog(card) - last_field)));
        QVERIFY(bottom_in_dialog(scroll) - bottom_in_dialog(card) <= 2);
        QVERIFY2(dialog.height() - bottom_in_dialog(dialog.buttons) <= 40,
                 qPrintable(QStringLiteral("%1 px below the buttons")
                                .arg(dialog.height() - bottom_in_dialog(dialog.buttons))));
        // The screen (1920 x 1080) has room: every field is in view.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // A long note or label is not cut off sideways.
        QVERIFY(card->width() >= card->minimumSizeHint().width());

        QCOMPARE(QApplication::focusWidget(), dialog.dir_button);
        QList<QWidget *> visited{dialog.dir_button};
        // The walk ends when focus is back on the folder button. The bound of 20 keeps it finite
        // if the Tab chain never returns there.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == dialog.dir_button)
                break;
            visited.append(QApplication::focusWidget());
        }
        // The last widget added is the one that had focus just before the chain wrapped round to
        // the start.
        QCOMPARE(visited.last(), save_button(dialog));
        QVERIFY(visited.contains(dialog.edit_check) && visited.contains(dialog.notice_check));
        // A disabled check box takes no focus, so Tab reaches the tray switch only when there is a
        // tray.
        QCOMPARE(visited.contains(dialog.tray_check), tray);
        for (int i = 1; i < visited.size(); ++i) {
            // Upper left corners are compared. From (120, 200) to (260, 204) the 4 px difference
            // counts as one row and x must grow, which it does. A step to (100, 204) fails, and a
            // step to (100, 210) passes as a new row.
            const QPoint a = visited[i - 1]->mapTo(&dialog, QPoint());
            const QPoint b = visited[i]->mapTo(&dialog, QPoint());
            // Down the form; along a row (fields of one row differ a little in height).
            QVERIFY2(b.y() >= a.y() + 10 || (std::abs(b.y() - a.y()) < 10 && b.x() > a.x()),
                     qPrintable(visited[i - 1]->metaObject()->className() + QStringLiteral(" before ") +
                                visited[i]->metaObject()->className()));
        }
    }

    // "캡처 후 편집" is kept in the settings file; off, the file has no word of it.
    void editing_after_capture_is_saved()
    {
        SettingsFixture f;
        Settings settings = f.stored(24, QStringLiteral("PNG"));
        {
            // The inner block destroys this dialog before the next one opens on the same record,
            // so the second dialog can know the choice only from the record.
            SettingsDialog dialog(settings);
            dialog.edit_check->setChecked(true);
            // click() works on a dialog that was never shown, so no window is needed here.
            save_button(dialog)->click();
        }
        QVERIFY(settings.edit_after_capture);
        QVERIFY(Settings::load(settings.location).edit_after_capture);
        {
            SettingsDialog dialog(settings);
            QVERIFY(dialog.edit_check->isChecked());
            dialog.edit_check->setChecked(false);
            save_button(dialog)->click();
        }
        QVERIFY(!Settings::load(settings.location).edit_after_capture);
        QFile file(settings.location.config_path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched because a parsed value would read as false both for a missing
        // key and for a stored false.
        QVERIFY(!file.readAll().contains("edit_after_capture"));
    }

    void out_of_range_values_are_shown_and_saved_in_range_data()
    {
        QTest::addColumn<int>("stored_fps");
        QTest::addColumn<QString>("stored_format");
        QTest::addColumn<int>("shown_fps");
        QTest::addColumn<QString>("shown_format");
        // The first two rows go past either end of 15 to 60: 10 is raised to 15 and 90 is lowered
        // to 60.
        QTest::newRow("fps 10") << 10 << "PNG" << 15 << "PNG";
        QTest::newRow("fps 90") << 90 << "JPG" << 60 << "JPG";
        // The text "jpeg" matches neither entry of the list, PNG or JPG, so the dialog shows PNG,
        // the first one.
        QTest::newRow("format jpeg") << 30 << "jpeg" << 30 << "PNG";
    }
    void out_of_range_values_are_shown_and_saved_in_range()
    {
        QFETCH(int, stored_fps);
        QFETCH(QString, stored_format);
        QFETCH(int, shown_fps);
        QFETCH(QString, shown_format);
        SettingsFixture f;
        Settings settings = f.stored(stored_fps, stored_format);
        // Loading has left the value alone, so the correction checked below is the dialog's work.
        QCOMPARE(settings.fps, stored_fps);
        SettingsDialog dialog(settings);
        QCOMPARE(dialog.fps_spin->value(), shown_fps);
        QCOMPARE(dialog.format_combo->currentText(), shown_format);
        // No field is touched before saving: the corrected values on show are what goes into the
        // record and the file.
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(settings.fps, shown_fps);
        QCOMPARE(settings.image_format, shown_format);
        QCOMPARE(f.json().value(QStringLiteral("fps")).toInt(), shown_fps);
        QCOMPARE(f.json().value(QStringLiteral("image_format")).toString(), shown_format);
    }

    // The capture and tray choices are shown as stored and saved as chosen;
    // with the defaults the flows stay as they were.
    void capture_and_tray_choices()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("JPG"));
        SettingsDialog::tray_available_override = true;
        SettingsDialog dialog(settings);
        SettingsDialog::tray_available_override.reset();
        QCOMPARE(dialog.quality_spin->value(), 95);
        QCOMPARE(dialog.delay_combo->currentText(), QStringLiteral("없음"));
        QStringList delays;
        for (int i = 0; i < dialog.delay_combo->count(); ++i)
            delays << dialog.delay_combo->itemText(i);
        QCOMPARE(delays, QStringList({"없음", "3초", "5초", "10초"}));
        QVERIFY(!dialog.countdown_check->isChecked());
        // The seconds can be edited only while the countdown switch is on; the check after
        // switching it on below covers the other half.
        QVERIFY(!dialog.countdown_spin->isEnabled());
        QCOMPARE(dialog.countdown_spin->value(), 3);
        QCOMPARE(dialog.after_combo->currentText(), QStringLiteral("저장 후 클립보드 복사"));
        QVERIFY(dialog.tray_check->isEnabled());
        QVERIFY(!dialog.tray_check->isChecked());
        // The dialog is never shown, so isVisible() would be false for every field. isHidden()
        // still tells whether the note itself was hidden.
        QVERIFY(dialog.tray_note->isHidden());
        QVERIFY(dialog.notice_check->isChecked());

        // Each new value differs from the one shown before, such as 70 instead of 95 and 4 instead
        // of 3, so a field that save forgot would show up in the file.
        dialog.quality_spin->setValue(70);
        dialog.delay_combo->setCurrentText(QStringLiteral("5초"));
        dialog.countdown_check->setChecked(true);
        QVERIFY(dialog.countdown_spin->isEnabled());
        dialog.countdown_spin->setValue(4);
        dialog.after_combo->setCurrentText(QStringLiteral("클립보드에만 복사"));
        dialog.tray_check->setChecked(true);
        dialog.notice_check->setChecked(false);
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QJsonObject file = f.json();
        QCOMPARE(file.value("image_quality").toInt(), 70);
        // The list shows a text with a unit, while the file holds the bare number of seconds.
        QCOMPARE(file.value("capture_delay").toInt(), 5);
        QCOMPARE(file.value("countdown_enabled").toBool(), true);
        QCOMPARE(file.value("countdown").toInt(), 4);
        // The file stores a fixed key for the choice, not the text shown in the list.
        QCOMPARE(file.value("after_capture").toString(), QStringLiteral("copy_only"));
        QCOMPARE(file.value("close_to_tray").toBool(), true);
        QCOMPARE(file.value("save_notice").toBool(), false);
        // Comparing the whole reloaded record also covers the fields not checked one by one above.
        QVERIFY(Settings::load(f.location) == settings);
    }

    // Without a tray the switch is off and says why; a choice stored on a
    // desktop with one is kept.
    void without_a_tray_the_switch_says_why()
    {
        SettingsFixture f;
        // The record is built from the defaults by hand because stored() sets only the FPS and the
        // format.
        Settings settings = Settings::defaults(f.location);
        settings.close_to_tray = true;
        settings.capture_delay = 7; // written by hand: shown as it is
        settings.save();
        SettingsDialog::tray_available_override = false;
        SettingsDialog dialog(settings);
        SettingsDialog::tray_available_override.reset();
        QVERIFY(!dialog.tray_check->isEnabled());
        // The switch shows off although the record says on. Save must therefore not copy a
        // disabled switch into the record, which the check of the file below confirms.
        QVERIFY(!dialog.tray_check->isChecked());
        QVERIFY(!dialog.tray_note->isHidden());
        QVERIFY(dialog.tray_note->text().contains(QStringLiteral("시스템 트레이가 없어")));
        // 7 is not among the four usual delays (none, 3, 5 and 10), so the dialog has to offer it
        // as an entry of its own, and saving untouched keeps it.
        QCOMPARE(dialog.delay_combo->currentText(), QStringLiteral("7초"));
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(f.json().value("close_to_tray").toBool(), true);
        QCOMPARE(f.json().value("capture_delay").toInt(), 7);
    }

    // Each number field answers a number out of its range with the range.
    void numbers_out_of_range_say_what_is_allowed_data()
    {
        // The name in this column selects the spin box in the test; a name other than "quality" or
        // "countdown" selects the FPS field.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // 0 is one below the lowest quality, 1. The other rows try 30 above a highest of 10 and 5
        // below a lowest of 15.
        QTest::newRow("quality 0") << "quality"
                                   << "0"
                                   << "이미지 품질은 1에서 100 사이의 정수로 입력해주세요.";
        QTest::newRow("countdown 30") << "countdown"
                                      << "30"
                                      << "녹화 전 카운트다운은 1초에서 10초 사이의 정수로 입력해주세요.";
        QTest::newRow("fps 5") << "fps"
                               << "5"
                               << "녹화 FPS는 15에서 60 사이의 정수로 입력해주세요.";
    }
    void numbers_out_of_range_say_what_is_allowed()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        const QByteArray file_before = f.file();
        SettingsDialog dialog(settings);
        // Makes the countdown field editable for its row; the other two rows don't depend on it.
        dialog.countdown_check->setChecked(true);
        QSpinBox *spin = field == "quality"     ? dialog.quality_spin
                         : field == "countdown" ? dialog.countdown_spin
                                                : dialog.fps_spin;
        // setValue() would silently pull the number into range, 0 becoming 1, and nothing would be
        // refused. The text is therefore set in the inner line edit, found as a child because the
        // spin box's own accessor is protected. The suffix belongs to that text, so it is added
        // after the number.
        spin->findChild<QLineEdit *>()->setText(typed + spin->suffix());
        // Must exist before the click: the message box is modal, so the click returns only once
        // the box has been answered.
        BoxAnswerer answerer;
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].text, message);
        // A dialog's result is Rejected until it is accepted, so this shows that save did not go
        // through, not that the dialog closed.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(f.file(), file_before);
    }

    void cancel_changes_nothing()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        // A copy, since the dialog works on the original.
        const Settings before = settings;
        const QByteArray file_before = f.file();
        SettingsDialog dialog(settings);
        // Sets the label directly, without the folder chooser; save takes the folder from this
        // text.
        dialog.dir_label->setText(f.root.path() + QStringLiteral("/elsewhere"));
        dialog.format_combo->setCurrentText(QStringLiteral("JPG"));
        dialog.fps_spin->setValue(50);
        QTest::mouseClick(cancel_button(dialog), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(settings == before);
        QCOMPARE(f.file(), file_before);
        // A folder is created only on saving, so cancelling leaves no trace on the disk.
        QVERIFY(!QFileInfo::exists(f.root.path() + QStringLiteral("/elsewhere")));
    }

    void a_half_typed_fps_is_refused_with_the_allowed_range()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        const QByteArray file_before = f.file();
        SettingsDialog dialog(settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The form starts on its first field, not on "저장".
        QCOMPARE(QApplication::focusWidget(), dialog.dir_button);
        // The user types "5" and presses Enter.
        dialog.fps_spin->setFocus();
        // Selecting the "30" makes the typed digit replace it instead of being added to it.
        dialog.fps_spin->selectAll();
        // The spin box lets a lone 5 stand while typing, since it could still become 50, which is
        // in range. Only saving has to refuse it.
        QTest::keyClick(dialog.fps_spin, Qt::Key_5);
        BoxAnswerer answerer;
        // Enter in a field triggers the dialog's save, as the message that follows shows.
        QTest::keyClick(dialog.fps_spin, Qt::Key_Return);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].text, QStringLiteral("녹화 FPS는 15에서 60 사이의 정수로 입력해주세요."));
        QVERIFY(dialog.isVisible());
        QCOMPARE(f.file(), file_before);
        QCOMPARE(settings.fps, 30);
    }

    void chosen_folder_is_created_saved_and_listed()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        const QString chosen = f.root.path() + QStringLiteral("/Shots");
        // The chooser can show and return the folder only if it exists.
        QDir().mkpath(chosen);
        // This file disappears with the folder further down, so finding only new.png in the panel
        // shows that the folder was made afresh.
        QFile(chosen + QStringLiteral("/old.png")).open(QIODevice::WriteOnly);

        SettingsDialog dialog(settings);
        // The folder chooser: a cancelled chooser keeps the label, a chosen folder replaces it.
        const QString shown = dialog.dir_label->text();
        // The answer is arranged first because choose_dir() blocks until its chooser closes. An
        // empty name means cancel.
        answer_folder_chooser({});
        dialog.choose_dir();
        QCOMPARE(dialog.dir_label->text(), shown);
        answer_folder_chooser(chosen);
        dialog.choose_dir();
        // Comparing as QDir instead of as text lets two spellings of the same path count as equal.
        QCOMPARE(QDir(dialog.dir_label->text()), QDir(chosen));

        // The folder vanishes before Save: saving creates it again.
        QVERIFY(QDir(chosen).removeRecursively());
        dialog.format_combo->setCurrentText(QStringLiteral("JPG"));
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(QFileInfo(chosen).isDir());
        QCOMPARE(QDir(settings.save_dir), QDir(chosen));
        QCOMPARE(QDir(f.json().value(QStringLiteral("save_dir")).toString()), QDir(chosen));
        QCOMPARE(settings.image_format, QStringLiteral("JPG"));

        // The panel lists the new folder at the next refresh.
        QFile(chosen + QStringLiteral("/new.png")).open(QIODevice::WriteOnly);
        QWidget window;
        auto *panel = new RecentPanel(&window);
        // The folder is asked for through a function that refers to the live record, so the panel
        // follows the saved choice. The actions object is declared after the window and so is
        // destroyed before the window and the panel it uses.
        RecentFileActions actions(
            &window, panel, [&settings] { return settings.save_dir; }, RevealStyle::open_folder);
        actions.refresh_recent();
        QCOMPARE(panel->rows().size(), 1);
        QCOMPARE(QFileInfo(panel->rows().at(0)->path).fileName(), QStringLiteral("new.png"));
    }

    void unwritable_file_keeps_the_dialog_open_and_the_record_as_before()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        const Settings before = settings;
        // The settings file can't be replaced: a folder stands in its place.
        QVERIFY(QFile::remove(f.location.config_path));
        QVERIFY(QDir().mkpath(f.location.config_path));

        SettingsDialog dialog(settings);
        dialog.show();
        dialog.fps_spin->setValue(45);
        dialog.format_combo->setCurrentText(QStringLiteral("JPG"));
        // One answerer serves both failures below, so its list grows: one box after the first
        // click, two after the second.
        BoxAnswerer answerer;
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(1));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("설정 저장 실패"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
        QVERIFY(answerer.seen[0].text.contains(f.location.config_path));
        QVERIFY(dialog.isVisible());
        // The fields already hold 45 and JPG, but a failed write must not leave them in the
        // record.
        QVERIFY(settings == before);
        // What the user chose is still in the dialog, ready for another try.
        QCOMPARE(dialog.fps_spin->value(), 45);

        // A save folder that can't be created is reported the same way.
        QVERIFY(QDir(f.location.config_path).removeRecursively());
        // A plain file stands where a parent folder would be needed, so no folder can be made
        // below it.
        const QString blocker = f.root.path() + QStringLiteral("/a-file");
        QFile(blocker).open(QIODevice::WriteOnly);
        dialog.dir_label->setText(blocker + QStringLiteral("/Shots"));
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(answerer.seen.size(), std::size_t(2));
        QCOMPARE(answerer.seen[1].title, QStringLiteral("설정 저장 실패"));
        // This message names the folder path, while the first one named the settings file.
        QVERIFY(answerer.seen[1].text.contains(blocker));
        QVERIFY(settings == before);
        QVERIFY(dialog.isVisible());

        // Once the folder can be made, the same dialog saves.
        dialog.dir_label->setText(f.root.path() + QStringLiteral("/Shots"));
        QTest::mouseClick(save_button(dialog), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The 45 was entered before the first failure and has survived two refused saves in the
        // same dialog.
        QCOMPARE(settings.fps, 45);
        QCOMPARE(f.json().value(QStringLiteral("fps")).toInt(), 45);
    }

    void run_settings_dialog_reports_the_answer()
    {
        SettingsFixture f;
        Settings settings = f.stored(30, QStringLiteral("PNG"));
        // run_settings_dialog() doesn't return until the dialog closes. The timer is queued first
        // and fires inside the dialog's own event loop, where the dialog is the active modal
        // widget.
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->fps_spin->setValue(20);
            dialog->buttons->button(QDialogButtonBox::Save)->click();
        });
        // Saving gives true; the rejected dialog below gives false.
        QVERIFY(run_settings_dialog(nullptr, settings));
        QCOMPARE(settings.fps, 20);
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<SettingsDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->fps_spin->setValue(33);
            dialog->reject();
        });
        QVERIFY(!run_settings_dialog(nullptr, settings));
        // The 33 entered before rejecting is dropped, and the 20 from the first run stays.
        QCOMPARE(settings.fps, 20);
    }

    void help_and_about_boxes()
    {
        // Collects both boxes in the order they are opened, so index 0 is the help and index 1 the
        // information box.
        BoxAnswerer answerer;
        show_help_box(nullptr);
        show_info_box(nullptr);
        QCOMPARE(answerer.seen.size(), std::size_t(2));
        QCOMPARE(answerer.seen[0].title, QStringLiteral("도움말"));
        QCOMPARE(answerer.seen[0].icon, QMessageBox::Information);
        // Paragraphs are separated by a blank line, that is, by two line breaks in a row.
        const QStringList paragraphs = answerer.seen[0].text.split(QStringLiteral("\n\n"));
        QCOMPARE(paragraphs.size(), 3);
        QCOMPARE(paragraphs[0],
                 QStringLiteral("캡처한 이미지는 저장과 동시에 클립보드에 복사됩니다. "
                                "환경설정의 '캡처 후'에서 저장만 하거나 클립보드에만 복사하도록 "
                                "바꿀 수 있고, '캡처 지연'을 고르면 화면의 카운트다운이 끝난 뒤 "
                                "캡처합니다 (Esc로 취소)."));
        QCOMPARE(paragraphs[1],
                 QStringLiteral("창 캡처·녹화는 목록 대신 대상 창의 윗부분에 마우스를 올리세요. "
                                "빨간 테두리가 표시되면 클릭하면 됩니다."));
        // Only the start and the end of the third paragraph are compared; the text between them is
        // free to differ.
        QVERIFY(
            paragraphs[2].startsWith(QStringLiteral("녹화 중에는 선택 영역의 빨간 테두리가 유지됩니다. ")));
        QVERIFY(paragraphs[2].endsWith(
            QStringLiteral("녹화 중지 버튼을 누르거나 오른쪽 클릭 메뉴에서 종료하세요.")));
        QCOMPARE(answerer.seen[1].title, QStringLiteral("정보"));
        QCOMPARE(answerer.seen[1].text,
                 QStringLiteral("TarnwickLabQK\n버전: 1.4.2\n\n화면 캡처 · 녹화 프로그램"));
    }

private:
    // Answers the next folder chooser: picks `folder`, or cancels when it is empty.
    static void answer_folder_chooser(const QString &folder)
    {
        // Allocated on the heap because this function returns before the chooser opens; the timer
        // has to go on living until it has given its answer.
        auto *poll = new QTimer();
        QObject::connect(poll, &QTimer::timeout, [poll, folder] {
            auto *chooser = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            // The chooser may not exist yet, or may not be on the screen yet. Returning without
            // stopping leaves the timer to look again 10 ms later.
            if (!chooser || !chooser->isVisible())
                return;
            // Stopped before answering, so that no later tick can act on another dialog. Deletion
            // is deferred because the timer is still in the middle of emitting its own signal.
            poll->stop();
            poll->deleteLater();
            QCOMPARE(chooser->windowTitle(), QStringLiteral("저장 폴더"));
            if (folder.isEmpty()) {
                chooser->reject();
                return;
            }
            // A folder chooser's answer is the folder it shows when nothing is typed.
            chooser->setDirectory(folder);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The
            // function is virtual, so the file dialog's own version still runs.
            static_cast<QDialog *>(chooser)->accept();
        });
        poll->start(10);
    }
};

// The generated moc code is included after this because the Q_OBJECT class is defined in a source
// file instead of a header.
TKL_TEST_MAIN(TestSettingsDialog)
#include "test_settings_dialog.moc"
