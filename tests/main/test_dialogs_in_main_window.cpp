// The dialogs and the recent-files panel as the running main window uses them.
#include "config/paths.h"
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/settings_dialog.h"
#include "main/shortcut_settings_dialog.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/test_platform.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace tkl;

namespace
{

// Presses keys on the X server, as the user does: on X11 the program's
// shortcuts are the system's, not the focused widget's.
void press(const char *keys)
{
    tkl::test::require_success(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)});
}

// Runs `act` on the dialog of type D once it is the active modal widget.
template <typename D> void when_dialog_opens(std::function<void(D *)> act)
{
    auto *poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        auto *dialog = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(dialog);
    });
    poll->start(10);
}

QStringList row_names(const RecentPanel *panel)
{
    QStringList names;
    for (const RecentRow *row : panel->rows())
        names.append(QFileInfo(row->path).fileName());
    return names;
}

void show_active(MainWindow &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class TestDialogsInMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void saved_shortcut_works_at_once()
    {
        MainWindow window(tkl::test::platform_bundle());
        show_active(window);
        const QString save_dir = window.save_dir();
        QVERIFY(QDir(save_dir).isEmpty());

        // Not a shortcut yet: nothing happens.
        press("ctrl+shift+F8");
        QTest::qWait(500);
        QVERIFY(window.isVisible());

        when_dialog_opens<ShortcutSettingsDialog>([](ShortcutSettingsDialog *dialog) {
            ShortcutSequenceEdit *field = dialog->editor(QStringLiteral("capture_full"));
            field->setFocus();
            QTest::keyClick(field, Qt::Key_F8, Qt::ControlModifier | Qt::ShiftModifier);
            dialog->findChild<QPushButton *>(QStringLiteral("Save"))->click();
        });
        window.show_shortcuts();
        QCOMPARE(window.view().settings.shortcuts.value(QStringLiteral("capture_full")),
                 QStringLiteral("Ctrl+Shift+F8"));
        QCOMPARE(Settings::load().shortcuts.value(QStringLiteral("capture_full")),
                 QStringLiteral("Ctrl+Shift+F8"));

        // The new combination runs the full-screen screenshot: the window hides,
        // a file is saved, and the panel lists it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        press("ctrl+shift+F8");
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 20000);
        const QStringList saved = QDir(save_dir).entryList(QDir::Files);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(row_names(window.view().recent_panel), saved);

        // The old combination no longer does anything.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        press("ctrl+alt+2");
        QTest::qWait(1000);
        QVERIFY(window.isVisible());
    }

    void accepted_settings_list_the_new_folder_at_once()
    {
        MainWindow window(tkl::test::platform_bundle());
        show_active(window);
        const QString folder = QDir::home().filePath(QStringLiteral("Other"));
        QDir().mkpath(folder);
        QFile(folder + QStringLiteral("/there.mp4")).open(QIODevice::WriteOnly);

        // Cancel: the panel and the record stay as they were.
        const QStringList before = row_names(window.view().recent_panel);
        when_dialog_opens<SettingsDialog>([&](SettingsDialog *dialog) {
            dialog->dir_label->setText(folder);
            dialog->reject();
        });
        window.open_settings();
        QVERIFY(QDir(window.save_dir()) != QDir(folder));
        QCOMPARE(row_names(window.view().recent_panel), before);

        when_dialog_opens<SettingsDialog>([&](SettingsDialog *dialog) {
            dialog->dir_label->setText(folder);
            dialog->fps_spin->setValue(24);
            dialog->buttons->button(QDialogButtonBox::Save)->click();
        });
        window.open_settings();
        QCOMPARE(QDir(window.save_dir()), QDir(folder));
        QCOMPARE(row_names(window.view().recent_panel), QStringList({"there.mp4"}));
        const Settings stored = Settings::load();
        QCOMPARE(QDir(stored.save_dir), QDir(folder));
        QCOMPARE(stored.fps, 24);
    }
};

TKL_TEST_MAIN_X11(TestDialogsInMainWindow, (tkl::test::XDisplayOptions{1920, 1080, false, false}))
#include "test_dialogs_in_main_window.moc"
