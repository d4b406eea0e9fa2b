// A user records an area on a 1366 x 768 screen with Qt scaling by 2 (683 x 384
// of Qt's pixels), under a window manager and a compositor: the drawing
// toolbar fits on the screen whole, and the red frame is closed at its corners.
#include "e2e_driver.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"

#include <QScopeGuard>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1366, 768);

} // namespace

class TestE2eSmallScreen : public QObject
{
    Q_OBJECT
private slots:
    void the_toolbar_fits_and_the_frame_is_closed()
    {
        QVERIFY(window_manager_running());
        QVERIFY(compositor_running());
        fresh_save_dir();
        move_pointer(QPoint(1360, 760));
        QProcess program;
        start_scaled(program, 2);
        const auto end_program = qScopeGuard([&] {
            program.kill();
            program.waitForFinished(10000);
        });
        QVERIFY(wait_for([] { return !app_windows().isEmpty(); }, 60000));

        QProcess command;
        command.start(QStringLiteral(TKL_APP_EXE), {QStringLiteral("--record"), QStringLiteral("area")});
        QVERIFY(wait_for([] { return window_covering(SCREEN).has_value(); }, 60000));
        QTest::qWait(500);
        // 400,200 to 1000,600 of the screen's pixels: 200,100 300 x 200 for
        // Qt, with room for the toolbar on its left.
        const QRect area(400, 200, 600, 400);
        drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));
        QVERIFY(wait_for([&] { return command.state() == QProcess::NotRunning; }, 60000));
        QCOMPARE(command.exitCode(), 0);

        // The toolbar: the tall window beside the area (the control bar is
        // narrower, the canvas is the area itself).
        std::optional<AppWindow> toolbar;
        QVERIFY(wait_for(
            [&] {
                toolbar.reset();
                for (const AppWindow &window : app_windows())
                    if (window.rect != area && window.rect.width() > 250 && window.rect.height() > 250 &&
                        !window.rect.intersects(area))
                        toolbar = window;
                return toolbar.has_value();
            },
            30000));
        QTest::qWait(1000);
        const QRect frame = frame_rect_on_root(toolbar->id.toLongLong());
        QVERIFY2(SCREEN.contains(frame), qPrintable(QStringLiteral("toolbar at %1,%2 %3x%4")
                                                        .arg(frame.left())
                                                        .arg(frame.top())
                                                        .arg(frame.width())
                                                        .arg(frame.height())));
        // Its bottom row of buttons is painted on the screen.
        const QImage panel = grab_root(toolbar->rect);
        bool bottom_button = false;
        for (int x = 0; x < panel.width() && !bottom_button; ++x)
            bottom_button =
                near_colour(panel.pixelColor(x, panel.height() - 24), QColor(0x35, 0x3B, 0x40), 6);
        QVERIFY(bottom_button);

        // The red frame closes at the corners (8 px thick at scale 2).
        const QImage screen = grab_root();
        const QColor red(0xEF, 0x3E, 0x3E);
        for (const QPoint corner :
             {area.topLeft() + QPoint(-4, -4), QPoint(area.right() + 5, area.top() - 4),
              QPoint(area.left() - 4, area.bottom() + 5), area.bottomRight() + QPoint(5, 5)})
            QVERIFY2(near_colour(screen.pixelColor(corner), red, 6),
                     qPrintable(QStringLiteral("%1,%2: %3")
                                    .arg(corner.x())
                                    .arg(corner.y())
                                    .arg(screen.pixelColor(corner).name())));
    }
};

TKL_TEST_MAIN_X11(TestE2eSmallScreen, (tkl::test::XDisplayOptions{1366, 768, false, true, true}))
#include "test_e2e_small_screen.moc"
