// A user takes a full-screen screenshot from a shell with --edit under a
// window manager: the editor opens with the picture, a rectangle dragged
// with the mouse and Enter save the file, whose path the command prints and
// whose picture holds the rectangle; Esc in the editor saves nothing. With
// --no-clipboard or --clipboard-only, Enter saves only or copies only, and the
// command answers as without --edit.
#include "e2e_driver.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_display.h"
#include "support/x_user.h"

#include <QFileInfo>
#include <QProcess>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);

// The editor: the program's window that is neither the main window nor small.
std::optional<AppWindow> editor_window()
{
    for (const AppWindow &window : app_windows())
        if (window.rect.width() > 1200 && window.rect.height() > 700 &&
            window.rect.size() != QSize(1480, 980))
            return window;
    return std::nullopt;
}

bool is_red(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// The bounds of the red pixels of `image`.
QRect red_bounds(const QImage &image)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (is_red(image.pixel(x, y)))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Draws a rectangle in the open editor and presses Enter in it; false when
// the editor did not come or the rectangle did not show.
bool draw_and_press_enter()
{
    std::optional<AppWindow> editor;
    if (!wait_for([&] { return (editor = editor_window()).has_value(); }, 30000))
        return false;
    const QPoint centre = editor->rect.center();
    const QPoint from = centre - QPoint(200, 120);
    const QPoint to = centre + QPoint(200, 120);
    drag(from, to);
    if (!wait_for([&] { return red_bounds(grab_root(QRect(from, to).adjusted(-8, -8, 8, 8))).isValid(); },
                  10000))
        return false;
    press_keys_in(editor->id, QStringLiteral("Return"));
    return true;
}

} // namespace

class TestE2eEditor : public QObject
{
    Q_OBJECT
private slots:
    void a_rectangle_drawn_in_the_editor_is_in_the_saved_file()
    {
        QVERIFY(window_manager_running());
        const QString save_dir = fresh_save_dir();
        QImage desktop(SCREEN.size(), QImage::Format_RGB32);
        desktop.fill(QColor(90, 110, 130));
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        Command shot({QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--edit")});
        std::optional<AppWindow> editor;
        QVERIFY(wait_for([&] { return (editor = editor_window()).has_value(); }, 30000));
        // Nothing is saved while the editor is open.
        QTest::qWait(1000);
        QVERIFY(files_in(save_dir).isEmpty());
        // The rectangle tool is chosen when the editor opens.
        const QPoint centre = editor->rect.center();
        const QPoint from = centre - QPoint(200, 120);
        const QPoint to = centre + QPoint(200, 120);
        drag(from, to);
        const bool drawn = wait_for(
            [&] { return red_bounds(grab_root(QRect(from, to).adjusted(-8, -8, 8, 8))).isValid(); }, 10000);
        QVERIFY2(drawn, qPrintable(QStringLiteral("editor at %1,%2 %3x%4")
                                       .arg(editor->rect.x())
                                       .arg(editor->rect.y())
                                       .arg(editor->rect.width())
                                       .arg(editor->rect.height())));
        press_keys_in(editor->id, QStringLiteral("Return"));
        QVERIFY(shot.finish());
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        const QString path = shot.out.trimmed();
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(shot.out));
        QCOMPARE(QFileInfo(path).absolutePath(), save_dir);
        QCOMPARE(files_in(save_dir).size(), 1);
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), SCREEN.size());
        // The editor shows the picture fitted, a little smaller than the
        // screen: the rectangle is a little larger in the file than dragged.
        const QRect bounds = red_bounds(saved);
        QVERIFY2(bounds.width() >= 400 && bounds.width() <= 480 && bounds.height() >= 240 &&
                     bounds.height() <= 300,
                 qPrintable(QStringLiteral("%1x%2").arg(bounds.width()).arg(bounds.height())));
        // A frame: red along its sides, the desktop inside it.
        const QPoint middle = bounds.center();
        QVERIFY(is_red(saved.pixel(middle.x(), bounds.top() + 1)));
        QVERIFY(is_red(saved.pixel(middle.x(), bounds.bottom() - 1)));
        QVERIFY(is_red(saved.pixel(bounds.left() + 1, middle.y())));
        QVERIFY(is_red(saved.pixel(bounds.right() - 1, middle.y())));
        QCOMPARE(saved.pixel(middle), qRgb(90, 110, 130));
        // The editor is gone and the main window is back.
        QVERIFY(wait_for([&] { return !editor_window() && main_window(); }, 10000));

        // Esc without marks: nothing saved, the command says it was cancelled.
        Command dropped({QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--edit")});
        QVERIFY(wait_for([&] { return (editor = editor_window()).has_value(); }, 30000));
        press_keys_in(editor->id, QStringLiteral("Escape"));
        QVERIFY(dropped.finish());
        QCOMPARE(dropped.status, 3);
        QCOMPARE(dropped.out, QString());
        QCOMPARE(files_in(save_dir).size(), 1);
        QVERIFY(wait_for([&] { return !editor_window(); }, 10000));
    }

    void enter_follows_the_clipboard_choice_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("file");
        QTest::addColumn<bool>("copied");
        QTest::newRow("saved and copied") << QString() << true << true;
        QTest::newRow("--no-clipboard") << QStringLiteral("--no-clipboard") << true << false;
        QTest::newRow("--clipboard-only") << QStringLiteral("--clipboard-only") << false << true;
    }

    void enter_follows_the_clipboard_choice()
    {
        QFETCH(QString, option);
        QFETCH(bool, file);
        QFETCH(bool, copied);
        QVERIFY(window_manager_running());
        const QString save_dir = fresh_save_dir();
        QImage desktop(SCREEN.size(), QImage::Format_RGB32);
        desktop.fill(QColor(90, 110, 130));
        paint_root(desktop);
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(put_text_on_clipboard("keep me"));

        QStringList arguments{QStringLiteral("--capture"), QStringLiteral("full"), QStringLiteral("--edit")};
        if (!option.isEmpty())
            arguments << option;
        Command shot(arguments);
        QVERIFY(draw_and_press_enter());
        QVERIFY(shot.finish());
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        // The path of the file, or nothing printed and no file.
        const QString path = shot.out.trimmed();
        if (file) {
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(shot.out));
            QCOMPARE(files_in(save_dir), QStringList{QFileInfo(path).fileName()});
        } else {
            QCOMPARE(shot.out, QString());
            QVERIFY(files_in(save_dir).isEmpty());
        }
        // The edited picture on the clipboard, or the clipboard as it was.
        if (copied) {
            QImage on_clipboard;
            QVERIFY(on_clipboard.loadFromData(read_clipboard(QStringLiteral("image/png")), "PNG"));
            on_clipboard = on_clipboard.convertToFormat(QImage::Format_RGB32);
            QCOMPARE(on_clipboard.size(), SCREEN.size());
            QVERIFY(red_bounds(on_clipboard).width() >= 400);
            if (file)
                QCOMPARE(on_clipboard, QImage(path).convertToFormat(QImage::Format_RGB32));
        } else {
            QCOMPARE(read_clipboard(QStringLiteral("UTF8_STRING")), QByteArray("keep me"));
            QVERIFY(red_bounds(QImage(path).convertToFormat(QImage::Format_RGB32)).width() >= 400);
        }
        QVERIFY(wait_for([&] { return !editor_window() && main_window(); }, 10000));
        QVERIFY(app.close_when_idle());
    }
};

TKL_TEST_MAIN_X11(TestE2eEditor, (tkl::test::XDisplayOptions{1920, 1080, false, false, true}))
#include "test_e2e_editor.moc"
