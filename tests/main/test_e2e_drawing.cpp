// A user records an area under a window manager and a compositor, with
// another program (xev) inside it: with the select tool that program gets the
// clicks and Ctrl+Z; with a drawing tool Ctrl+Z undoes the drawing; erasing
// and clearing are undone like drawing; the colour dialog opens beside the
// area; the eraser's ring is not in the video.
#include "e2e_driver.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"

#include <QRegularExpression>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);
// Room on its left for the toolbar and the colour dialog.
const QRect AREA(700, 200, 1000, 650);
// The two pen strokes, inside the area and away from xev's window.
const QPoint STROKE_1_FROM(750, 250);
const QPoint STROKE_1_TO(950, 320);
const QPoint STROKE_2_FROM(750, 780);
const QPoint STROKE_2_TO(950, 830);
const QRect STROKE_1_BOX(740, 240, 220, 90);
const QRect STROKE_2_BOX(740, 770, 220, 70);
// Where the eraser is dragged, across the first stroke.
const QPoint ERASE_FROM(840, 250);
const QPoint ERASE_TO(860, 330);

int red_in(const QRect &box)
{
    return red_pixels(grab_root(box));
}

// Nearly white pixels: the eraser ring's rim on the grey desktop.
int white_pixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qGray(image.pixel(x, y)) > 200 ? 1 : 0;
    return count;
}

// xev, reporting the buttons and keys its window gets.
class Xev
{
public:
    explicit Xev(const QRect &geometry)
    {
        _process.start(QStringLiteral("xev"), {QStringLiteral("-geometry"),
                                               QStringLiteral("%1x%2+%3+%4")
                                                   .arg(geometry.width())
                                                   .arg(geometry.height())
                                                   .arg(geometry.left())
                                                   .arg(geometry.top()),
                                               QStringLiteral("-event"), QStringLiteral("button"),
                                               QStringLiteral("-event"), QStringLiteral("keyboard")});
        _process.waitForStarted();
    }
    ~Xev()
    {
        _process.kill();
        _process.waitForFinished(5000);
    }
    // Its window once it is on the screen.
    std::optional<qint64> window()
    {
        const QRegularExpression outer(QStringLiteral("Outer window is (0x[0-9a-f]+)"));
        std::optional<qint64> id;
        wait_for(
            [&] {
                const QRegularExpressionMatch match = outer.match(output());
                if (match.hasMatch())
                    id = match.captured(1).toLongLong(nullptr, 16);
                return id && !window_rect_on_root(*id).isEmpty();
            },
            20000);
        return id;
    }
    QString output()
    {
        _output += QString::fromUtf8(_process.readAllStandardOutput());
        return _output;
    }
    int button_presses() { return int(output().count(QStringLiteral("ButtonPress event"))); }
    // Presses of Z with Control held.
    int ctrl_z_presses()
    {
        static const QRegularExpression ctrl_z(
            QStringLiteral("KeyPress event[^\\n]*\\n[^\\n]*\\n[^\\n]*state 0x[0-9a-f]*[4567cdef], keycode "
                           "\\d+ \\(keysym 0x7a, z\\)"));
        return int(output().count(ctrl_z));
    }

private:
    QProcess _process;
    QString _output;
};

// The centre of the toolbar's tool button `row` (0 for "선택").
QPoint tool_button(const AppWindow &toolbar, int row)
{
    return QPoint(toolbar.rect.center().x(), toolbar.rect.top() + 8 + 35 * row + 15);
}

// "↶ 되돌리기" and "전체 지우기", the last two rows.
QPoint undo_button(const AppWindow &toolbar)
{
    return QPoint(toolbar.rect.center().x(), toolbar.rect.bottom() - 8 - 30 - 5 - 14);
}
QPoint clear_button(const AppWindow &toolbar)
{
    return QPoint(toolbar.rect.center().x(), toolbar.rect.bottom() - 8 - 14);
}

// "색상": the button painted in the pen's red.
std::optional<QPoint> colour_button(const AppWindow &toolbar)
{
    const QImage image = grab_root(toolbar.rect);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) > 240 && qGreen(pixel) < 80 && qBlue(pixel) < 80)
                return toolbar.rect.topLeft() + QPoint(image.width() / 2, y + 12);
        }
    return std::nullopt;
}

} // namespace

class TestE2eDrawing : public QObject
{
    Q_OBJECT
private slots:
    void drawing_over_another_program()
    {
        QVERIFY(window_manager_running());
        QVERIFY(compositor_running());
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // The program the user works in, inside the area to be recorded.
        Xev xev(QRect(800, 450, 500, 300));
        const std::optional<qint64> xev_window = xev.window();
        QVERIFY(xev_window);
        const QRect xev_rect = window_rect_on_root(*xev_window);
        QVERIFY2(AREA.contains(xev_rect),
                 qPrintable(QStringLiteral("xev at %1,%2").arg(xev_rect.left()).arg(xev_rect.top())));
        QVERIFY(!xev_rect.intersects(STROKE_1_BOX) && !xev_rect.intersects(STROKE_2_BOX));

        // Record the area from the shortcut.
        const QRect corner(1900, 1060, 1, 1);
        const QImage desktop = grab_root(corner);
        press_keys_in(app.window.id, QStringLiteral("ctrl+alt+4"));
        QVERIFY(wait_for([&] { return !main_window() && grab_root(corner) != desktop; }, 30000));
        drag(AREA.topLeft(), AREA.topLeft() + QPoint(AREA.width(), AREA.height()));
        std::optional<AppWindow> bar;
        std::optional<AppWindow> toolbar;
        QVERIFY(wait_for([&] { return (bar = control_bar()) && (toolbar = drawing_toolbar()); }, 60000));
        QVERIFY(wait_for([&] { return grab_root(corner) == desktop; }, 10000));

        // Select mode: a click inside the area reaches xev.
        const QPoint in_xev = xev_rect.center();
        const int presses = xev.button_presses();
        click_at(in_xev);
        QVERIFY2(wait_for([&] { return xev.button_presses() > presses; }, 10000), qPrintable(xev.output()));

        // ... and so does Ctrl+Z, typed into it.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*xev_window)});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        QVERIFY2(wait_for([&] { return xev.ctrl_z_presses() == 1; }, 10000), qPrintable(xev.output()));

        // The pen: two strokes; Ctrl+Z now takes the newest back, and xev
        // gets no Ctrl+Z.
        click_at(tool_button(*toolbar, 1));
        QTest::qWait(300);
        drag(STROKE_1_FROM, STROKE_1_TO);
        drag(STROKE_2_FROM, STROKE_2_TO);
        QVERIFY(wait_for([&] { return red_in(STROKE_1_BOX) > 150 && red_in(STROKE_2_BOX) > 150; }, 10000));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        QVERIFY(wait_for([&] { return red_in(STROKE_2_BOX) == 0; }, 10000));
        QVERIFY(red_in(STROKE_1_BOX) > 150);
        QTest::qWait(500);
        QCOMPARE(xev.ctrl_z_presses(), 1);

        // The colour dialog opens beside the area, not over it.
        const std::optional<QPoint> colour = colour_button(*toolbar);
        QVERIFY(colour);
        const QList<AppWindow> before_dialog = app_windows();
        click_at(*colour);
        std::optional<AppWindow> dialog;
        QVERIFY(wait_for(
            [&] {
                for (const AppWindow &window : app_windows()) {
                    const bool known = std::any_of(before_dialog.begin(), before_dialog.end(),
                                                   [&](const AppWindow &old) { return old.id == window.id; });
                    if (!known && window.rect.width() > 300 && window.rect.height() > 300)
                        dialog = window;
                }
                return dialog.has_value();
            },
            20000));
        QTest::qWait(500);
        const QRect dialog_frame = frame_rect_on_root(dialog->id.toLongLong());
        QVERIFY2(!dialog_frame.intersects(AREA) && SCREEN.contains(dialog_frame),
                 qPrintable(QStringLiteral("dialog at %1,%2 %3x%4")
                                .arg(dialog_frame.left())
                                .arg(dialog_frame.top())
                                .arg(dialog_frame.width())
                                .arg(dialog_frame.height())));
        press_keys_in(dialog->id, QStringLiteral("Escape"));
        QVERIFY(wait_for([&] { return window_rect_on_root(dialog->id.toLongLong()).isEmpty(); }, 10000));

        // The eraser takes the first stroke; undo brings it back; clear takes
        // it again, and Ctrl+Z undoes the clear.
        click_at(tool_button(*toolbar, 6));
        QTest::qWait(300);
        drag(ERASE_FROM, ERASE_TO);
        QVERIFY(wait_for([&] { return red_in(STROKE_1_BOX) == 0; }, 10000));
        move_pointer(QPoint(200, 1000)); // off the area, onto the desktop
        click_at(undo_button(*toolbar));
        QVERIFY(wait_for([&] { return red_in(STROKE_1_BOX) > 150; }, 10000));
        click_at(clear_button(*toolbar));
        QVERIFY(wait_for([&] { return red_in(STROKE_1_BOX) == 0; }, 10000));
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")});
        QVERIFY(wait_for([&] { return red_in(STROKE_1_BOX) > 150; }, 10000));
        move_pointer(QPoint(200, 1000));
        QTest::qWait(1500);

        // Stop; the video shows the stroke and no ring where the eraser was.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+q")});
        QVERIFY(wait_for([&] { return main_window() && !control_bar(); }, 120000));
        SavedVideo saved;
        wait_for([&] { return (saved = only_h264_mp4(save_dir)).problem.isEmpty(); }, 120000);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
        const QImage frame = last_frame(QDir(save_dir).filePath(saved.name));
        QCOMPARE(frame.size(), AREA.size());
        QVERIFY(red_pixels(frame.copy(STROKE_1_BOX.translated(-AREA.topLeft()))) > 150);
        QCOMPARE(red_pixels(frame.copy(STROKE_2_BOX.translated(-AREA.topLeft()))), 0);
        const QRect ring_zone = QRect(ERASE_FROM, ERASE_TO).normalized().adjusted(-20, -20, 20, 20);
        QCOMPARE(white_pixels(frame.copy(ring_zone.translated(-AREA.topLeft()))), 0);
    }
};

TKL_TEST_MAIN_X11(TestE2eDrawing, (tkl::test::XDisplayOptions{1920, 1080, false, true, true}))
#include "test_e2e_drawing.moc"
