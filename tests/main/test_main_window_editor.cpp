// The main window with the screenshot editor on a real X display: a capture
// asked with --edit opens the editor and saves nothing until Enter; then the
// file, the clipboard, the status line and the recent files are as after a
// plain capture. Ctrl+C copies without a file; Esc saves nothing. A recent
// image is pinned to the screen. A plain capture's status line keeps its
// short text and names the saved file in its tooltip until it resets. Enter
// follows the after-capture choice of the capture: the setting, or the
// command line's option over it.
#include "config/settings.h"
#include "editor/pin_window.h"
#include "editor/screenshot_editor.h"
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "support/box_answerer.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "support/x_display.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace tkl;

namespace
{

// What `--edit` asks of a capture.
const CaptureOptions EDIT{std::nullopt, {}, true};

// Draws one mark with whatever tool the editor has active. The points are picture coordinates;
// to_view turns them into the view's, and toPoint rounds to whole view pixels, so in a scaled view
// a mark can sit a fraction off the point asked for.
void drag(ScreenshotEditor &editor, const QPointF &from, const QPointF &to)
{
    EditorView *view = editor.view();
    const QPoint a = view->to_view(from).toPoint();
    const QPoint b = view->to_view(to).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, a);
    // The move comes between press and release, so the view gets the far corner while the drag is
    // still going on.
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, {}, b);
}

// Hidden files count too, so a leftover dot-file would show up. A folder that does not exist gives
// an empty list, which lets the tests call this right after removing the save folder.
QStringList files(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestMainWindowEditor : public QObject
{
    Q_OBJECT
private slots:
    // One window goes through the steps in turn and they build on each other: the folder holds 1
    // file after Enter, still 1 after Ctrl+C and Esc, 2 after the plain capture, and the pin at
    // the end shows the file of the first step.
    void a_capture_is_edited_saved_copied_and_dropped()
    {
        // One flat colour at the size of the test display, so the value of a pixel outside a mark
        // is known in advance.
        QImage desktop(1920, 1080, QImage::Format_RGB32);
        desktop.fill(QColor(40, 90, 140));
        tkl::test::paint_root(desktop);
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // This removes the folder itself, not just its files: the counts below start from zero,
        // and the first save has to cope with a missing folder.
        QDir(window.save_dir()).removeRecursively();
        QSignalSpy reports(&window, &MainWindow::command_finished);

        // Enter saves the marked picture under the usual name.
        QVERIFY(!window.perform_action(QStringLiteral("capture_full"), std::nullopt, EDIT));
        // perform_action returns before the editor is up, so the test polls; the pointer is tested
        // first because it is null while no editor is open.
        QTRY_VERIFY_WITH_TIMEOUT(window.screenshot_editor() && window.screenshot_editor()->isVisible(),
                                 15000);
        ScreenshotEditor *editor = window.screenshot_editor();
        QVERIFY(files(window.save_dir()).isEmpty());
        drag(*editor, {100, 100}, {500, 300});
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 15000);
        // takeFirst also takes the report out of the spy, so the next step can wait for a count of
        // 1 again.
        const CommandReport saved = reports.takeFirst().front().value<CommandReport>();
        QCOMPARE(saved.status, CommandReport::Status::ok);
        QVERIFY(QFileInfo(saved.path).fileName().startsWith(QStringLiteral("TarnwickLabQK_")));
        // QImage's equality takes the format into account, so the pictures are brought to RGB32
        // before they are compared.
        const QImage file = QImage(saved.path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(file.size(), QSize(1920, 1080));
        // On the top edge of the dragged rectangle. The desktop there has red 40 and blue 140, so
        // an unmarked pixel fails both halves.
        QVERIFY(qRed(file.pixel(300, 100)) > 200 && qBlue(file.pixel(300, 100)) < 90);
        // The midpoint of (100, 100) and (500, 300): a filled shape or a straight line between the
        // corners would cover it, an outline leaves it alone.
        QCOMPARE(file.pixel(300, 200), qRgb(40, 90, 140));
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), file);
        QCOMPARE(window.view().status->text(), QStringLiteral("● 저장 · 클립보드 복사 완료"));
        QCOMPARE(window.view().recent_panel->rows().size(), 1);
        QCOMPARE(window.view().recent_panel->rows().front()->path, saved.path);
        // The report may come before the window lets go of the editor, so this is polled; the next
        // capture starts once it is gone.
        QTRY_VERIFY(!window.screenshot_editor());
        QVERIFY(window.isVisible());

        // Ctrl+C: the picture on the clipboard, no file.
        QVERIFY(!window.perform_action(QStringLiteral("capture_full"), std::nullopt, EDIT));
        QTRY_VERIFY_WITH_TIMEOUT(window.screenshot_editor() && window.screenshot_editor()->isVisible(),
                                 15000);
        editor = window.screenshot_editor();
        drag(*editor, {700, 700}, {900, 900});
        // Read before the key press, because Ctrl+C ends the editor.
        const QImage copied = editor->result();
        QTest::keyClick(editor, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(reports.size(), 1);
        // A copy without a file is reported as cancelled, the same status as a dropped picture;
        // the clipboard tells the two apart.
        QCOMPARE(reports.takeFirst().front().value<CommandReport>().status, CommandReport::Status::cancelled);
        QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), copied);
        QCOMPARE(files(window.save_dir()).size(), 1);
        QTRY_VERIFY(!window.screenshot_editor());

        // Esc after a mark asks; "버리기" drops the picture.
        QVERIFY(!window.perform_action(QStringLiteral("capture_full"), std::nullopt, EDIT));
        QTRY_VERIFY_WITH_TIMEOUT(window.screenshot_editor() && window.screenshot_editor()->isVisible(),
                                 15000);
        editor = window.screenshot_editor();
        drag(*editor, {700, 700}, {900, 900});
        {
            // Set up before Esc so that it is there when the question opens; the block ends its
            // life before the next step.
            tkl::test::BoxAnswerer drop(QStringLiteral("버리기"));
            QTest::keyClick(editor, Qt::Key_Escape);
            QTRY_COMPARE(reports.size(), 1);
            QCOMPARE(drop.seen.size(), size_t(1));
        }
        QCOMPARE(reports.takeFirst().front().value<CommandReport>().status, CommandReport::Status::cancelled);
        QCOMPARE(files(window.save_dir()).size(), 1);
        QCOMPARE(window.view().status->text(), QStringLiteral("● 캡처를 저장하지 않았습니다"));

        // Without --edit a capture is saved at once, as always.
        QVERIFY(!window.perform_action(QStringLiteral("capture_full")));
        // No key press is needed here: the report comes straight from the capture, and the folder
        // goes from 1 file to 2.
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 15000);
        QVERIFY(!window.screenshot_editor());
        QCOMPARE(files(window.save_dir()).size(), 2);

        // A recent image pinned to the screen.
        window.pin_file(saved.path);
        // The list of pins is reached through the class, not the window, so the pin is closed
        // below rather than left for a later test to find.
        QTRY_COMPARE(PinWindow::open_pins().size(), 1);
        PinWindow *pin = PinWindow::open_pins().front();
        QCOMPARE(pin->picture().convertToFormat(QImage::Format_RGB32), file);
        QTest::keyClick(pin, Qt::Key_Escape);
        QTRY_VERIFY(PinWindow::open_pins().isEmpty());
    }

    // `after` is passed as the capture's option, `status` is the text expected right after it, and
    // `file` says whether a path, a tooltip and a new recent row are expected.
    void a_saved_capture_names_its_file_in_the_status_tooltip_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("file");
        QTest::newRow("save and copy") << QString::fromLatin1(AFTER_CAPTURE_SAVE_AND_COPY)
                                       << QStringLiteral("● 저장 · 클립보드 복사 완료") << true;
        QTest::newRow("save only") << QString::fromLatin1(AFTER_CAPTURE_SAVE_ONLY)
                                   << QStringLiteral("● 저장 완료") << true;
        QTest::newRow("copy only") << QString::fromLatin1(AFTER_CAPTURE_COPY_ONLY)
                                   << QStringLiteral("● 클립보드 복사 완료") << false;
    }
    void a_saved_capture_names_its_file_in_the_status_tooltip()
    {
        QFETCH(QString, after);
        QFETCH(QString, status);
        QFETCH(bool, file);
        QImage desktop(1920, 1080, QImage::Format_RGB32);
        desktop.fill(QColor(200, 120, 40));
        tkl::test::paint_root(desktop);
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDir(window.save_dir()).removeRecursively();
        // QFile does not create folders, so the one just removed has to be back before the older
        // file is written.
        QVERIFY(QDir().mkpath(window.save_dir()));
        // An earlier file, whose name sorts after the new one.
        const QString older = QDir(window.save_dir()).filePath(QStringLiteral("zz_older.png"));
        {
            QFile older_file(older);
            QVERIFY(older_file.open(QIODevice::WriteOnly));
            // Set a minute back so that the order by time is certain. An order by name,
            // descending, would put zz_older.png first and fail the check on the front row.
            QVERIFY(older_file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                                           QFileDevice::FileModificationTime));
        }
        // The older file was written after the window was built, so the panel has to read the
        // folder again to list it.
        window.refresh_recent();
        QSignalSpy reports(&window, &MainWindow::command_finished);

        // The edit flag that EDIT sets is left out here, so the report follows without an editor.
        QVERIFY(!window.perform_action(QStringLiteral("capture_full"), std::nullopt, {std::nullopt, after}));
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 15000);
        const CommandReport report = reports.takeFirst().front().value<CommandReport>();
        QCOMPARE(report.status, CommandReport::Status::ok);
        const QLabel *line = window.view().status;
        QCOMPARE(line->text(), status);
        QCOMPARE(report.path.isEmpty(), !file);
        if (file) {
            QVERIFY(QFileInfo(report.path).isFile());
            QCOMPARE(line->toolTip(), QDir::toNativeSeparators(report.path));
            // The new file heads the recent files.
            QCOMPARE(window.view().recent_panel->rows().size(), 2);
            QCOMPARE(window.view().recent_panel->rows().front()->path, report.path);
        } else {
            QCOMPARE(line->toolTip(), QString());
            QCOMPARE(window.view().recent_panel->rows().size(), 1);
        }
        // Back to the ready text: the tooltip goes with the saved text.
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("● 준비 완료"), 10000);
        // Checked without waiting: the tooltip has to be gone by the time the ready text shows.
        QCOMPARE(line->toolTip(), QString());
    }

    // An empty `option` leaves the choice to `setting`; otherwise the option wins. In the last row
    // the setting is save_only and the option copy_only, so no file and a filled clipboard are
    // expected.
    void enter_follows_the_after_capture_choice_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("copied");
        QTest::addColumn<QString>("status");
        const QString both = QStringLiteral("save_and_copy");
        const QString save = QStringLiteral("save_only");
        const QString copy = QStringLiteral("copy_only");
        QTest::newRow("saved and copied")
            << both << QString() << true << true << QString::fromUtf8(STATUS_SAVED);
        QTest::newRow("--no-clipboard")
            << both << save << true << false << QString::fromUtf8(STATUS_SAVED_ONLY);
        QTest::newRow("--clipboard-only")
            << both << copy << false << true << QString::fromUtf8(STATUS_COPIED);
        QTest::newRow("setting: clipboard only")
            << copy << QString() << false << true << QString::fromUtf8(STATUS_COPIED);
        QTest::newRow("setting: saved only")
            << save << QString() << true << false << QString::fromUtf8(STATUS_SAVED_ONLY);
        QTest::newRow("--clipboard-only over saved only")
            << save << copy << false << true << QString::fromUtf8(STATUS_COPIED);
    }

    void enter_follows_the_after_capture_choice()
    {
        QFETCH(QString, setting);
        QFETCH(QString, option);
        QFETCH(bool, file);
        QFETCH(bool, copied);
        QFETCH(QString, status);
        QImage desktop(1920, 1080, QImage::Format_RGB32);
        desktop.fill(QColor(40, 90, 140));
        tkl::test::paint_root(desktop);
        // Saved before the window is built, so the value is in place whenever the window reads it.
        // Each row writes its own choice and does not lean on the row before.
        Settings settings = Settings::load();
        settings.after_capture = setting;
        settings.save();
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QDir(window.save_dir()).removeRecursively();
        QSignalSpy reports(&window, &MainWindow::command_finished);
        // Text, not a picture, so that an untouched clipboard can be told from a filled one. It
        // also clears out the picture an earlier row may have left.
        QGuiApplication::clipboard()->setText(QStringLiteral("keep me"));

        QVERIFY(!window.perform_action(QStringLiteral("capture_full"), std::nullopt,
                                       CaptureOptions{std::nullopt, option, true}));
        QTRY_VERIFY_WITH_TIMEOUT(window.screenshot_editor() && window.screenshot_editor()->isVisible(),
                                 15000);
        ScreenshotEditor *editor = window.screenshot_editor();
        drag(*editor, {100, 100}, {500, 300});
        // Taken while the editor is still open, as the reference for both the file and the
        // clipboard.
        const QImage edited = editor->result().convertToFormat(QImage::Format_RGB32);
        // Makes sure the drag left a mark; without one, the comparisons below would also pass for
        // a picture that lost its edits.
        QCOMPARE_NE(edited.pixel(300, 100), qRgb(40, 90, 140));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(reports.size(), 1, 15000);
        const CommandReport report = reports.takeFirst().front().value<CommandReport>();
        QCOMPARE(report.status, CommandReport::Status::ok);
        QTRY_VERIFY(!window.screenshot_editor());

        // The file, or none and no path.
        QCOMPARE(files(window.save_dir()).size(), file ? 1 : 0);
        QCOMPARE(report.path.isEmpty(), !file);
        if (file)
            QCOMPARE(QImage(report.path).convertToFormat(QImage::Format_RGB32), edited);
        // The edited picture on the clipboard, or the clipboard as it was.
        const QClipboard *clipboard = QGuiApplication::clipboard();
        if (copied) {
            QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32), edited);
        } else {
            // A null image means no picture was put there; the text check then shows that nothing
            // else replaced the content either.
            QVERIFY(clipboard->image().isNull());
            QCOMPARE(clipboard->text(), QStringLiteral("keep me"));
        }
        QCOMPARE(window.view().status->text(), status);
        QVERIFY(window.isVisible());
    }
};

// The size matches the desktop images painted above. The parentheses keep the commas inside the
// braces from splitting the macro's arguments.
TKL_TEST_MAIN_X11(TestMainWindowEditor, (tkl::test::XDisplayOptions{1920, 1080, false, false, true}))
#include "test_main_window_editor.moc"
