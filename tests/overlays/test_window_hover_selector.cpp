/*
 * Runs WindowHoverSelector on a 3840 x 1080 X display over a made-up list of windows and checks
 * which one it outlines, what it paints and what it reports on a pick or a cancel. Shown and the
 * StandInSource given to the selector share one Desktop, so a test can swap the windows while the
 * selector polls, and tell from the count of listings when it has polled again. Tests move the X
 * pointer, wait for the hovered window to change, then click or press a key and read the spies.
 * The geometry test calls the layout functions directly, with no selector.
 */
#include "overlays/window_hover_selector.h"

#include "support/fake_overlay_window_system.h"
#include "support/test_env.h"
#include "support/x_user.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using tkl::WindowHoverSelector;
using tkl::WindowInfo;
using tkl::test::near_colour;
using tkl::test::num;
using tkl::test::xdotool;

namespace
{

// The windows a stand-in source reports, front-most first, and how often it
// was asked. Shared with the test so it can change while the selector runs.
struct Desktop {
    std::vector<WindowInfo> windows;
    int listings = 0;
};

class StandInSource final : public tkl::WindowSource
{
public:
    explicit StandInSource(std::shared_ptr<Desktop> desktop) : _desktop(std::move(desktop)) {}

    std::vector<WindowInfo> list_windows() const override
    {
        // The method is const, but the count sits behind a pointer, so it can still change. The
        // list goes out as a copy: swapping the windows later does not alter what an earlier poll
        // received.
        ++_desktop->listings;
        return _desktop->windows;
    }
    std::optional<WindowInfo> window_by_handle(tkl::WindowHandle handle) const override
    {
        // The first match in front-to-back order wins, and a window without a handle is never
        // matched. This lookup does not add to listings.
        for (const WindowInfo &window : _desktop->windows)
            if (window.handle == handle)
                return window;
        return std::nullopt;
    }

private:
    std::shared_ptr<Desktop> _desktop;
};

// The default pid counts as another program's; passing this process's own makes the selector skip
// the window.
WindowInfo window(tkl::WindowHandle handle, const QString &title, QRect frame, qint64 pid = 4242)
{
    WindowInfo info;
    info.title = title;
    info.left = frame.x();
    info.top = frame.y();
    info.width = frame.width();
    info.height = frame.height();
    info.handle = handle;
    info.owner_name = title;
    info.owner_pid = pid;
    return info;
}

void move_to(int x, int y)
{
    tkl::test::move_pointer(QPoint(x, y));
}

void click(int button)
{
    xdotool({QStringLiteral("click"), num(button)});
}

const QColor DESKTOP(128, 128, 128);

// A translucent colour as it shows over the grey desktop.
QColor over_desktop(const QColor &colour)
{
    // Alpha blending in whole numbers over 128, the grey of DESKTOP, so the two have to change
    // together. Red 20 at alpha 205 gives 128 - 86 = 42.
    const auto blend = [&](int channel) { return 128 + (channel - 128) * colour.alpha() / 255; };
    return {blend(colour.red()), blend(colour.green()), blend(colour.blue())};
}

// A shown selector over a stand-in desktop, with spies on both signals.
struct Shown {
    std::shared_ptr<Desktop> desktop = std::make_shared<Desktop>();
    std::unique_ptr<WindowHoverSelector> selector;
    std::unique_ptr<QSignalSpy> selected;
    std::unique_ptr<QSignalSpy> cancelled;
    bool visible_at_signal = true;

    std::shared_ptr<tkl::test::FakeOverlayWindowSystem> window_system =
        std::make_shared<tkl::test::FakeOverlayWindowSystem>();

    explicit Shown(std::vector<WindowInfo> windows)
    {
        desktop->windows = std::move(windows);
        selector =
            std::make_unique<WindowHoverSelector>(std::make_unique<StandInSource>(desktop), window_system);
        selected = std::make_unique<QSignalSpy>(selector.get(), &WindowHoverSelector::selected);
        cancelled = std::make_unique<QSignalSpy>(selector.get(), &WindowHoverSelector::cancelled);
        const auto record = [this] { visible_at_signal = selector->isVisible(); };
        QObject::connect(selector.get(), &WindowHoverSelector::selected, selector.get(), record);
        QObject::connect(selector.get(), &WindowHoverSelector::cancelled, selector.get(), record);
        selector->show();
        if (!QTest::qWaitForWindowExposed(selector.get()))
            qFatal("window hover selector was not exposed");
    }

    std::optional<tkl::WindowHandle> hovered() const
    {
        // The window is optional and so is its handle: nullopt here means either no window or one
        // without a handle.
        const auto &current = selector->current_window();
        return current ? current->handle : std::nullopt;
    }

    // Waits until the selector has polled the window list `count` more times.
    bool wait_polls(int count = 3)
    {
        // Counts from the listings so far: at 7 with count 3, it waits for 10. Useful where
        // nothing is expected to change, so there is no other event to wait for.
        const int target = desktop->listings + count;
        return QTest::qWaitFor([&] { return desktop->listings >= target; }, 5000);
    }

    bool wait_hovered(std::optional<tkl::WindowHandle> handle)
    {
        return QTest::qWaitFor(
            [&] {
                // hovered() alone cannot tell no window from one without a handle, so presence is
                // compared as well.
                return selector->current_window().has_value() == handle.has_value() && hovered() == handle;
            },
            5000);
    }

    bool wait_for_signal()
    {
        return QTest::qWaitFor([&] { return !selected->isEmpty() || !cancelled->isEmpty(); }, 10000);
    }
};

} // namespace

class TestWindowHoverSelector : public QObject
{
    Q_OBJECT

private slots:
    void init() { move_to(3800, 1000); }

    void window_and_timer_set_up()
    {
        WindowHoverSelector selector(nullptr);
        QCOMPARE(selector.title_bar_height(), 72);
        QCOMPARE(selector.geometry(), QRect(0, 0, 3840, 1080));
        QVERIFY(selector.parent() == nullptr);
        const Qt::WindowFlags flags = selector.windowFlags();
        for (Qt::WindowType flag :
             {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool, Qt::BypassWindowManagerHint})
            QVERIFY(flags.testFlag(flag));
        QVERIFY(selector.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(selector.hasMouseTracking());
        QCOMPARE(selector.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(selector.focusPolicy(), Qt::StrongFocus);
        // Finds the poll timer by its type among the selector's children; it is created with the
        // selector but stays idle until show.
        const auto *timer = selector.findChild<QTimer *>();
        QVERIFY(timer != nullptr);
        QCOMPARE(timer->interval(), 45);
        QVERIFY(!timer->isSingleShot());
        QVERIFY(!timer->isActive());
    }

    void shown_it_polls_and_takes_the_keyboard()
    {
        Shown shown({});
        QVERIFY(QTest::qWaitForWindowActive(shown.selector.get()));
        QVERIFY(shown.wait_polls());
        const auto *timer = shown.selector->findChild<QTimer *>();
        QVERIFY(timer->isActive());
        shown.selector->close();
        QVERIFY(!timer->isActive());
    }

    void the_window_system_activates_it_on_show_and_twice_more()
    {
        Shown shown({});
        // One call comes with show and two follow later, so the count is awaited instead of read
        // at once.
        QTRY_COMPARE_WITH_TIMEOUT(shown.window_system->calls_of(QStringLiteral("activate")).size(), 3, 5000);
        for (const auto &call : shown.window_system->calls)
            QCOMPARE(call.widget.data(), shown.selector.get());
    }

    void the_strip_is_72_pixels_high()
    {
        Shown shown({window(1, QStringLiteral("Tall"), {100, 100, 400, 300}),
                     window(2, QStringLiteral("Low"), {700, 100, 400, 60})});
        // The strip covers y 100 to 171 (100 + 72 - 1), so 172 is the first row below it. Each
        // step changes the expected window, so no wait can pass on the state left by the one
        // before.
        move_to(200, 171);
        QVERIFY(shown.wait_hovered(1));
        move_to(200, 172);
        QVERIFY(shown.wait_hovered(std::nullopt));
        move_to(200, 100);
        QVERIFY(shown.wait_hovered(1));
        move_to(800, 159); // a window lower than the strip counts as a whole
        QVERIFY(shown.wait_hovered(2));
        // 100 + 60 = 160 is past the low window's end, though a full strip would reach 171.
        move_to(800, 160);
        QVERIFY(shown.wait_hovered(std::nullopt));
        move_to(499, 120); // the right edge is exclusive
        QVERIFY(shown.wait_hovered(1));
        move_to(500, 120);
        QVERIFY(shown.wait_hovered(std::nullopt));
    }

    void own_windows_are_never_outlined()
    {
        const qint64 own = QCoreApplication::applicationPid();
        // Front-most first: the first entry covers the whole desktop, so the last check below
        // passes only if own windows are passed over instead of blocking those behind.
        Shown shown({window(9, QStringLiteral("Ours"), {0, 0, 3840, 1080}, own),
                     window(10, QStringLiteral("Main window"), {1000, 300, 600, 400}, own),
                     window(1, QStringLiteral("Behind"), {1200, 300, 600, 400})});
        // x 1100 is left of the window behind, which starts at 1200, and y 320 is inside the main
        // window's strip (300 to 371).
        move_to(1100, 320); // only on our own windows
        QVERIFY(shown.wait_polls());
        QVERIFY(!shown.selector->current_window());
        move_to(1300, 320); // our main window covers it: the other window's strip counts
        QVERIFY(shown.wait_hovered(1));
    }

    void a_body_in_front_does_not_hide_a_strip_behind()
    {
        Shown shown({window(1, QStringLiteral("Front"), {100, 100, 800, 600}),
                     window(2, QStringLiteral("Back"), {300, 300, 800, 600})});
        // This point is in the front window's body, below its strip (100 to 171), and in the back
        // window's strip (300 to 371).
        move_to(400, 320);
        QVERIFY(shown.wait_hovered(2));
    }

    void hint_box_outline_and_label_geometry()
    {
        // Centred by (width - 580) / 2, which is 210 for 1000 and, rounded down, for 1001 as well;
        // for 500 it would be -40, so the left edge is held at 20.
        QCOMPARE(tkl::hover_hint_rect(1000), QRect(210, 24, 580, 44));
        QCOMPARE(tkl::hover_hint_rect(1001), QRect(210, 24, 580, 44));
        QCOMPARE(tkl::hover_hint_rect(500), QRect(20, 24, 580, 44));
        QCOMPARE(tkl::hover_hint_rect(3840), QRect(1630, 24, 580, 44));

        // The frame shrinks by 2 px on each side, so its size drops by 4; the second argument is
        // the desktop's corner, subtracted from the position.
        const QRect narrow = tkl::hover_outline_rect(window(1, {}, {100, 50, 300, 200}), {0, 0});
        QCOMPARE(narrow, QRect(102, 52, 296, 196));
        // 10 px in and 8 px down from the outline; the width is 296 - 2 * 10 = 276.
        QCOMPARE(tkl::hover_title_rect(narrow), QRect(112, 60, 276, 32));
        // The width stops at 420: a window of 444 gives 444 - 4 - 20 = 420 exactly and wider ones
        // gain nothing, while 443 below still gives 419.
        for (int width : {444, 445, 1200}) {
            const QRect wide = tkl::hover_outline_rect(window(1, {}, {0, 0, width, 200}), {0, 0});
            QCOMPARE(tkl::hover_title_rect(wide).width(), 420);
        }
        QCOMPARE(
            tkl::hover_title_rect(tkl::hover_outline_rect(window(1, {}, {0, 0, 443, 200}), {0, 0})).width(),
            419);
        // A desktop whose top-left corner is not at the origin.
        QCOMPARE(tkl::hover_outline_rect(window(1, {}, {-1920, -200, 300, 200}), {-1920, -200}),
                 QRect(2, 2, 296, 196));
    }

    void painting_on_the_desktop()
    {
        QVERIFY(tkl::test::compositor_running());
        // Long enough to overrun the label, whose text has 420 - 2 * 10 = 400 px; the cut-off
        // check at the end needs that.
        const QString long_title = QStringLiteral("아주 긴 제목 ").repeated(12);
        Shown shown({window(1, QStringLiteral("메모장"), {100, 200, 300, 200}),
                     window(2, long_title, {1000, 200, 900, 300})});
        const QColor hint_colour = over_desktop(QColor(20, 27, 31, 205));
        const QColor label_colour = over_desktop(QColor(239, 62, 62, 225));

        move_to(200, 210);
        QVERIFY(shown.wait_hovered(1));
        const QImage narrow = tkl::test::grab_root_when(
            [&](const QImage &i) { return near_colour(i.pixelColor(380, 226), label_colour, 6); });
        if (!qEnvironmentVariableIsEmpty("TKL_SHOT_DIR"))
            narrow.save(qEnvironmentVariable("TKL_SHOT_DIR") + QStringLiteral("/window_hover_narrow.png"));
        // Almost untouched desktop away from everything (alpha 1 of black).
        QVERIFY(near_colour(narrow.pixelColor(3000, 800), DESKTOP, 2));
        // The hint box centred on the whole desktop: x 1630 to 2210, y 24 to 68.
        QVERIFY(near_colour(narrow.pixelColor(1634, 46), hint_colour, 6));
        QVERIFY(near_colour(narrow.pixelColor(2205, 46), hint_colour, 6));
        QVERIFY(near_colour(narrow.pixelColor(1625, 46), DESKTOP, 2));
        QVERIFY(near_colour(narrow.pixelColor(2215, 46), DESKTOP, 2));
        // The outline 2 px inside the frame: its left edge at x 102, bottom at y 398.
        QVERIFY(near_colour(narrow.pixelColor(102, 300), QColor(0xEF, 0x3E, 0x3E), 6));
        // The outline's rectangle starts at y 202 and is 196 high, so its last row is 397; 398 is
        // the first row past it.
        QVERIFY(near_colour(narrow.pixelColor(250, 397), QColor(0xEF, 0x3E, 0x3E), 6));
        QVERIFY(near_colour(narrow.pixelColor(250, 300), DESKTOP, 2));
        // The title label from x 112, 276 wide (to 388), y 210 to 242.
        QVERIFY(near_colour(narrow.pixelColor(384, 226), label_colour, 6));
        QVERIFY(near_colour(narrow.pixelColor(392, 226), DESKTOP, 2));

        move_to(1100, 210);
        QVERIFY(shown.wait_hovered(2));
        const QImage wide = tkl::test::grab_root_when([&](const QImage &i) {
            return near_colour(i.pixelColor(1400, 202), QColor(0xEF, 0x3E, 0x3E), 6);
        });
        if (!qEnvironmentVariableIsEmpty("TKL_SHOT_DIR"))
            wide.save(qEnvironmentVariable("TKL_SHOT_DIR") + QStringLiteral("/window_hover_wide.png"));
        // The old outline is gone; the new label is 420 wide: x 1012 to 1432.
        QVERIFY(near_colour(wide.pixelColor(102, 300), DESKTOP, 2));
        QVERIFY(near_colour(wide.pixelColor(1428, 214), label_colour, 6));
        QVERIFY(near_colour(wide.pixelColor(1436, 226), DESKTOP, 2));
        // The long title is cut off at the label's inner edge (10 px in).
        bool text_in_inner_edge = false;
        // Guards the check on the edge: no white there means a cut only if there is white text
        // before it.
        bool text_before = false;
        for (int y = 210; y < 242; ++y) {
            // The text must stop at 1432 - 10 = 1422; the scan starts one column later and runs
            // past the label's end.
            for (int x = 1423; x < 1440; ++x)
                text_in_inner_edge |= near_colour(wide.pixelColor(x, y), Qt::white, 40);
            for (int x = 1300; x < 1422; ++x)
                text_before |= near_colour(wide.pixelColor(x, y), Qt::white, 40);
        }
        QVERIFY(text_before);
        QVERIFY(!text_in_inner_edge);
    }

    void a_pick_carries_the_record_outlined_at_the_time()
    {
        Shown shown({window(1, QStringLiteral("Editor"), {100, 100, 600, 400})});
        move_to(300, 130);
        QVERIFY(shown.wait_hovered(1));
        // The window moves and grows while the pointer stays on its strip.
        shown.desktop->windows = {window(1, QStringLiteral("Editor (moved)"), {150, 110, 700, 500})};
        // Several polls see the new list, yet the record stays the old one: while the same handle
        // is hovered it is not refreshed. (300, 130) is on the strip before and after the move.
        QVERIFY(shown.wait_polls());
        QCOMPARE(shown.selector->current_window()->left, 100);
        click(1);
        QVERIFY(shown.wait_for_signal());
        QCOMPARE(shown.cancelled->size(), 0);
        QCOMPARE(shown.selected->size(), 1);
        const auto picked = qvariant_cast<WindowInfo>(shown.selected->at(0).at(0));
        QCOMPARE(picked, window(1, QStringLiteral("Editor"), {100, 100, 600, 400}));
        QVERIFY(!shown.visible_at_signal);
        QVERIFY(!shown.selector->isVisible());
        QVERIFY(!shown.selector->findChild<QTimer *>()->isActive());
    }

    void a_window_that_moved_gets_its_new_frame_after_the_pointer_leaves()
    {
        Shown shown({window(1, QStringLiteral("Editor"), {100, 100, 600, 400})});
        move_to(300, 130);
        QVERIFY(shown.wait_hovered(1));
        shown.desktop->windows = {window(1, QStringLiteral("Editor"), {150, 110, 700, 500})};
        // y 900 is below the old frame and the new one, so the hover ends; coming back takes the
        // record from the current list, hence 150.
        move_to(300, 900);
        QVERIFY(shown.wait_hovered(std::nullopt));
        move_to(300, 130);
        QVERIFY(shown.wait_hovered(1));
        QCOMPARE(shown.selector->current_window()->left, 150);
    }

    void cancelling_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QPoint>("where");
        // A right click cancels with or without a window under the pointer, so there is a row for
        // each.
        QTest::newRow("right click on a window") << QStringLiteral("right") << QPoint(300, 130);
        QTest::newRow("right click on the desktop") << QStringLiteral("right") << QPoint(2500, 700);
        QTest::newRow("escape") << QStringLiteral("escape") << QPoint(300, 130);
    }
    void cancelling()
    {
        QFETCH(QString, how);
        QFETCH(QPoint, where);
        Shown shown({window(1, QStringLiteral("Editor"), {100, 100, 600, 400})});
        move_to(where.x(), where.y());
        QVERIFY(shown.wait_polls());
        if (how == QStringLiteral("right"))
            click(3);
        else
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QVERIFY(shown.wait_for_signal());
        QCOMPARE(shown.cancelled->size(), 1);
        QCOMPARE(shown.selected->size(), 0);
        QVERIFY(!shown.selector->isVisible());
    }

    void a_left_click_on_empty_desktop_does_nothing()
    {
        Shown shown({window(1, QStringLiteral("Editor"), {100, 100, 600, 400})});
        move_to(2500, 700);
        QVERIFY(shown.wait_polls());
        click(1);
        click(2);
        // The X server delivers the presses in order: when the right click has
        // cancelled, the left and middle clicks before it were handled already.
        click(3);
        QVERIFY(shown.wait_for_signal());
        QCOMPARE(shown.selected->size(), 0);
        QCOMPARE(shown.cancelled->size(), 1);
        // On a cancel the selector is still visible when the signal arrives, the reverse of a
        // pick; cancelling() checks that it is hidden afterwards.
        QVERIFY(shown.visible_at_signal);
    }
};

// The hint box, the probes and the parked pointer above assume this display size; the extra
// parentheses keep the macro from splitting the options at their commas.
TKL_TEST_MAIN_X11(TestWindowHoverSelector, (tkl::test::XDisplayOptions{3840, 1080, true, true}))
#include "test_window_hover_selector.moc"
