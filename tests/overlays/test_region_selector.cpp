/*
 * Drives a real RegionSelector on a 3840 x 1080 X display with pointer and key input from xdotool,
 * and checks the rectangles it reports, how it cancels and what it paints. Most tests construct a
 * Shown, which connects its spies before showing the selector, then inject input, wait for a
 * signal and read the spies. The painting tests split a drag in two: they press and move, grab the
 * root window while the button is down, and release at the end. The last test calls the label and
 * size functions directly, with no window.
 */
#include "overlays/region_selector.h"

#include "support/test_env.h"
#include "support/x_user.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>

#include <memory>

using tkl::RegionSelector;
using tkl::test::move_pointer;
using tkl::test::num;
using tkl::test::xdotool;

namespace
{

// Left (or another button) pressed at `from`, moved to `to`, released there.
void drag(QPoint from, QPoint to, int button = 1)
{
    // The pointer is placed before the press, since a press lands wherever the pointer is. One
    // xdotool call then sends press, move and release in that order, and --sync holds the release
    // back until the pointer has moved.
    move_pointer(from);
    xdotool({QStringLiteral("mousedown"), num(button), QStringLiteral("mousemove"), QStringLiteral("--sync"),
             num(to.x()), num(to.y()), QStringLiteral("mouseup"), num(button)});
}

void click(QPoint at, int button = 1)
{
    move_pointer(at);
    xdotool({QStringLiteral("click"), num(button)});
}

// Presses the left button at `from` and moves to `to` without releasing.
void press_and_move(QPoint from, QPoint to)
{
    // The button stays down in the X server after this returns, so the caller must send the
    // mouseup itself; otherwise the next test would start with button 1 held.
    move_pointer(from);
    xdotool({QStringLiteral("mousedown"), num(1), QStringLiteral("mousemove"), QStringLiteral("--sync"),
             num(to.x()), num(to.y())});
}

// A shown selector with spies on both signals; records whether the selector
// was still visible when region_selected arrived.
struct Shown {
    // Declared before the spies, which take its raw pointer when they are built; members are
    // destroyed in reverse, so the spies go first.
    std::unique_ptr<RegionSelector> selector = std::make_unique<RegionSelector>();
    QSignalSpy selected{selector.get(), &RegionSelector::region_selected};
    QSignalSpy cancelled{selector.get(), &RegionSelector::cancelled};
    // Starts as true, so finding false proves that the slot ran and saw the selector already
    // hidden.
    bool visible_at_selected = true;

    Shown()
    {
        // The lambda holds this Shown's address, so a Shown must stay where it was constructed.
        QObject::connect(selector.get(), &RegionSelector::region_selected, selector.get(),
                         [this] { visible_at_selected = selector->isVisible(); });
        selector->show();
        // A failed QVERIFY would only return from the constructor and let the test run on, so the
        // whole program ends instead.
        if (!QTest::qWaitForWindowExposed(selector.get()))
            qFatal("region selector was not exposed");
    }

    // Waits for either signal.
    bool wait_for_result()
    {
        // Runs the event loop in 20 ms slices for up to 10 s, so X events can reach the selector.
        // A false result means a time-out; true does not tell which signal came.
        QDeadlineTimer deadline(10000);
        while (selected.isEmpty() && cancelled.isEmpty() && !deadline.hasExpired())
            QTest::qWait(20);
        return !selected.isEmpty() || !cancelled.isEmpty();
    }
};

} // namespace

class TestRegionSelector : public QObject
{
    Q_OBJECT

private slots:
    void covers_the_virtual_desktop()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        RegionSelector selector;
        QCOMPARE(selector.geometry(), QRect(0, 0, 3840, 1080));
        QVERIFY(selector.windowFlags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(selector.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(selector.windowFlags().testFlag(Qt::Tool));
        QVERIFY(selector.testAttribute(Qt::WA_TranslucentBackground));
        QCOMPARE(selector.cursor().shape(), Qt::CrossCursor);
    }

    void drags_give_global_rectangles_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected");
        // A drag of N pixels is N pixels, in every direction.
        QTest::newRow("right-down") << QPoint(100, 200) << QPoint(740, 680) << QRect(100, 200, 640, 480);
        // Dragging backwards gives the same rectangle: its corner is the smaller x and y, its size
        // the distance, 740 - 100 = 640 by 680 - 200 = 480.
        QTest::newRow("left-up") << QPoint(740, 680) << QPoint(100, 200) << QRect(100, 200, 640, 480);
        QTest::newRow("across monitors")
            << QPoint(1800, 100) << QPoint(2100, 900) << QRect(1800, 100, 300, 800);
        // (3839, 1079) is the last pixel of the desktop. The end point is not counted, so the size
        // is 3839 - 3000 = 839 by 1079 - 50 = 1029.
        QTest::newRow("on the right monitor")
            << QPoint(3000, 50) << QPoint(3839, 1079) << QRect(3000, 50, 839, 1029);
        // The smallest size still accepted; 9 in either direction cancels, as
        // small_drags_cancel_and_close shows.
        QTest::newRow("10 x 10") << QPoint(500, 500) << QPoint(510, 510) << QRect(500, 500, 10, 10);
    }
    void drags_give_global_rectangles()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        Shown shown;
        drag(from, to);
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.cancelled.size(), 0);
        QCOMPARE(shown.selected.size(), 1);
        QCOMPARE(shown.selected.at(0).at(0).toRect(), expected);
        // Hiding comes before the signal, so a receiver finds the selector no longer visible.
        QVERIFY(!shown.visible_at_selected);
        QVERIFY(shown.selector->isHidden());
    }

    void small_drags_cancel_and_close_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        // One short side is enough to cancel: 409 - 400 = 9 is below 10 although the height is 50.
        QTest::newRow("9 x 50") << QPoint(400, 300) << QPoint(409, 350);
        QTest::newRow("50 x 9 upward") << QPoint(450, 309) << QPoint(400, 300);
        QTest::newRow("click") << QPoint(400, 300) << QPoint(400, 300);
    }
    void small_drags_cancel_and_close()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        Shown shown;
        if (from == to)
            click(from);
        else
            drag(from, to);
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.selected.size(), 0);
        QCOMPARE(shown.cancelled.size(), 1);
        QVERIFY(!shown.selector->isVisible());
    }

    void other_buttons_change_nothing()
    {
        Shown shown;
        // A right-button drag alone: no signal; the next left drag is measured
        // from its own press only.
        drag(QPoint(300, 300), QPoint(700, 650), 3);
        // Had the right drag set the start point, the result would be 800 x 300 from (300, 300);
        // had it ended the selection, its signal would be counted as well.
        drag(QPoint(1000, 500), QPoint(1100, 600));
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.cancelled.size(), 0);
        QCOMPARE(shown.selected.size(), 1);
        QCOMPARE(shown.selected.at(0).at(0).toRect(), QRect(1000, 500, 100, 100));
    }

    void right_click_during_a_drag_does_not_end_it()
    {
        Shown shown;
        press_and_move(QPoint(1000, 500), QPoint(1050, 550));
        // The right click falls at (1050, 550) while button 1 is held. Ending there would report
        // 50 x 50; going on to (1200, 650) gives 200 x 150.
        xdotool({QStringLiteral("click"), num(3), QStringLiteral("mousemove"), QStringLiteral("--sync"),
                 num(1200), num(650), QStringLiteral("mouseup"), num(1)});
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.cancelled.size(), 0);
        QCOMPARE(shown.selected.size(), 1);
        QCOMPARE(shown.selected.at(0).at(0).toRect(), QRect(1000, 500, 200, 150));
    }

    void escape_cancels_data()
    {
        QTest::addColumn<bool>("dragging");
        QTest::newRow("idle") << false;
        QTest::newRow("dragging") << true;
    }
    void escape_cancels()
    {
        QFETCH(bool, dragging);
        Shown shown;
        if (dragging)
            press_and_move(QPoint(200, 200), QPoint(600, 600));
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(shown.wait_for_result());
        // Escape came first, so this release must not report a rectangle; it also frees the button
        // for the next test.
        if (dragging)
            xdotool({QStringLiteral("mouseup"), num(1)});
        QCOMPARE(shown.cancelled.size(), 1);
        QVERIFY(!shown.selector->isVisible());
        // That no signal comes can only be checked after giving the release time to arrive.
        QTest::qWait(100);
        QCOMPARE(shown.selected.size(), 0);
    }

    void the_hole_shows_the_desktop_undimmed()
    {
        // The selector is translucent, so the colours checked below need a compositor to blend it
        // with the desktop.
        QVERIFY(tkl::test::compositor_running());
        const QImage before = tkl::test::grab_root();
        const QColor desktop = before.pixelColor(500, 400);
        // Each channel keeps 160/255 of its value, as under black with alpha 95: 128 would become
        // 80.
        const QColor dimmed(desktop.red() * 160 / 255, desktop.green() * 160 / 255,
                            desktop.blue() * 160 / 255);

        Shown shown;
        const auto dimmed_at = [&](const QImage &image, QPoint p) {
            return tkl::test::near_colour(image.pixelColor(p), dimmed);
        };
        QImage idle = tkl::test::grab_root_when([&](const QImage &i) { return dimmed_at(i, {500, 400}); });
        QVERIFY(dimmed_at(idle, {500, 400}));
        QVERIFY(dimmed_at(idle, {3000, 900}));

        // This drag crosses from one monitor to the other. The grab's condition looks at (2100,
        // 600), close to the far corner (2200, 680), so the hole has to be near its full size.
        press_and_move(QPoint(200, 200), QPoint(2200, 680));
        const QImage during = tkl::test::grab_root_when(
            [&](const QImage &i) { return tkl::test::near_colour(i.pixelColor(2100, 600), desktop); });
        if (!qEnvironmentVariableIsEmpty("TKL_SHOT_DIR"))
            during.save(qEnvironmentVariable("TKL_SHOT_DIR") + QStringLiteral("/region_selector.png"));
        // Inside the hole, on both monitors: the desktop as it is.
        QVERIFY(tkl::test::near_colour(during.pixelColor(500, 400), desktop));
        QVERIFY(tkl::test::near_colour(during.pixelColor(2100, 600), desktop));
        // Outside it: dimmed, on both monitors.
        QVERIFY(dimmed_at(during, {100, 100}));
        QVERIFY(dimmed_at(during, {1000, 900}));
        QVERIFY(dimmed_at(during, {3000, 300}));
        // The green outline on the top edge and the right edge.
        QVERIFY(tkl::test::near_colour(during.pixelColor(1000, 200), QColor(0x10, 0xA4, 0x66)));
        // The hole spans x 200 to 2199 (200 + 2000 - 1), so this is its last column.
        QVERIFY(tkl::test::near_colour(during.pixelColor(2199, 400), QColor(0x10, 0xA4, 0x66)));
        // White label text in the top-left corner of the hole.
        bool white = false;
        // Scans 112 x 24 pixels, starting 8 px inside the hole's corner, and stops at the first
        // near-white one. The tolerance of 30 lets in softened glyph edges.
        for (int y = 208; y < 232 && !white; ++y)
            for (int x = 208; x < 320 && !white; ++x)
                white = tkl::test::near_colour(during.pixelColor(x, y), Qt::white, 30);
        QVERIFY(white);

        xdotool({QStringLiteral("mouseup"), num(1)});
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.selected.at(0).at(0).toRect(), QRect(200, 200, 2000, 480));
        const QImage after = tkl::test::grab_root_when(
            [&](const QImage &i) { return tkl::test::near_colour(i.pixelColor(100, 100), desktop); });
        QVERIFY(tkl::test::near_colour(after.pixelColor(100, 100), desktop));
    }

    void a_small_rectangle_has_its_label_below_it()
    {
        Shown shown;
        // 12 x 12 is large enough to be accepted but too small to hold the label.
        press_and_move(QPoint(600, 500), QPoint(612, 512));
        const auto white_in = [](const QImage &image, const QRect &area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (tkl::test::near_colour(image.pixelColor(x, y), Qt::white, 30))
                        return true;
            return false;
        };
        // The label starts 6 px under the rectangle: 500 + 12 + 6 = 518.
        const QRect below(600, 518, 60, 20);
        const QImage during = tkl::test::grab_root_when([&](const QImage &i) { return white_in(i, below); });
        if (!qEnvironmentVariableIsEmpty("TKL_SHOT_DIR"))
            during.copy(500, 420, 300, 160)
                .save(qEnvironmentVariable("TKL_SHOT_DIR") + QStringLiteral("/region_selector_small.png"));
        QVERIFY(white_in(during, below));
        QVERIFY(!white_in(during, QRect(600, 500, 12, 12)));
        xdotool({QStringLiteral("mouseup"), num(1)});
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.selected.at(0).at(0).toRect(), QRect(600, 500, 12, 12));
    }

    void the_size_label_reads_over_white_content()
    {
        // A white page under the selector.
        QWidget page;
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        page.setPalette(palette);
        page.setGeometry(0, 0, 3840, 1080);
        page.show();
        // The page must be on the screen before the selector opens over it. Being declared first,
        // it also outlives the Shown below.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        Shown shown;
        press_and_move(QPoint(200, 200), QPoint(800, 600));
        // The label's corner of the hole: white text needs a dark plate there.
        const QRect label_area(204, 204, 130, 32);
        // Gives the lowest grey value in the area, 255 if it is all white. Dimmed white would
        // still be 160, so a value under 100 cannot come from dimming alone.
        const auto darkest_in = [&](const QImage &image) {
            int darkest = 255;
            for (int y = label_area.top(); y <= label_area.bottom(); ++y)
                for (int x = label_area.left(); x <= label_area.right(); ++x)
                    darkest = std::min(darkest, qGray(image.pixel(x, y)));
            return darkest;
        };
        const QImage during = tkl::test::grab_root_when([&](const QImage &i) {
            return tkl::test::near_colour(i.pixelColor(500, 400), Qt::white) && darkest_in(i) < 100;
        });
        if (!qEnvironmentVariableIsEmpty("TKL_SHOT_DIR"))
            during.copy(150, 150, 400, 200)
                .save(qEnvironmentVariable("TKL_SHOT_DIR") + QStringLiteral("/region_selector_white.png"));
        // The hole shows the white desktop, and the label has a dark plate
        // behind its white text.
        QVERIFY(tkl::test::near_colour(during.pixelColor(500, 400), Qt::white));
        QVERIFY(darkest_in(during) < 100);
        xdotool({QStringLiteral("mouseup"), num(1)});
        QVERIFY(shown.wait_for_result());
        QCOMPARE(shown.selected.at(0).at(0).toRect(), QRect(200, 200, 600, 400));
    }

    void size_label_text_and_place()
    {
        QCOMPARE(tkl::size_label_text(QSize(640, 480)), QStringLiteral("640 \u00D7 480"));
        // The label tells the saved file's size: device pixels, even for a video.
        const tkl::platform::ScreenScales one({{QRect(0, 0, 1920, 1080), 1.0}});
        const tkl::platform::ScreenScales two({{QRect(0, 0, 1920, 1080), 2.0}});
        QCOMPARE(tkl::saved_size(QRect(10, 10, 501, 301), one, false), QSize(501, 301));
        // With the last argument true, for a video, odd sizes go down to even ones: 501 x 301
        // gives 500 x 300.
        QCOMPARE(tkl::saved_size(QRect(10, 10, 501, 301), one, true), QSize(500, 300));
        QCOMPARE(tkl::saved_size(QRect(10, 10, 201, 151), two, false), QSize(402, 302));
        const QRect bounds(0, 0, 1920, 1080);
        const QSize text(70, 17);
        // Room enough: inside, 8 px from the top-left corner.
        QCOMPARE(tkl::size_label_rect(QRect(100, 100, 640, 480), text, bounds), QRect(108, 108, 624, 464));
        // The tightest fit: 8 + 70 + 8 = 86 wide and 8 + 17 + 8 = 33 high leave exactly the text's
        // size.
        QCOMPARE(tkl::size_label_rect(QRect(100, 100, 86, 33), text, bounds), QRect(108, 108, 70, 17));
        // Too small: just below the rectangle, left edges aligned.
        QCOMPARE(tkl::size_label_rect(QRect(100, 100, 12, 12), text, bounds), QRect(100, 118, 70, 17));
        // One pixel short of 86, so the label goes below in spite of the height: 100 + 400 + 6 =
        // 506. In the next case it would end at 1060 + 12 + 6 + 17 = 1095, past 1080, so it goes
        // to 1060 - 6 - 17 = 1037. In the last, x is held at 1920 - 70 = 1850.
        QCOMPARE(tkl::size_label_rect(QRect(100, 100, 85, 400), text, bounds), QRect(100, 506, 70, 17));
        // No room below: above it.
        QCOMPARE(tkl::size_label_rect(QRect(100, 1060, 12, 12), text, bounds), QRect(100, 1037, 70, 17));
        // At the right edge: pulled back onto the desktop.
        QCOMPARE(tkl::size_label_rect(QRect(1915, 500, 5, 5), text, bounds), QRect(1850, 511, 70, 17));
    }
};

// The coordinates above rely on this display size. The parentheses around the options keep the
// macro from splitting them at the commas; the .moc include is needed because a Q_OBJECT class is
// defined in a .cpp file.
TKL_TEST_MAIN_X11(TestRegionSelector, (tkl::test::XDisplayOptions{3840, 1080, true, true}))
#include "test_region_selector.moc"
