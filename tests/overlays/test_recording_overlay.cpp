#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "overlays/global_right_click_monitor.h"
#include "overlays/macos_overlay_window_system.h"
#include "overlays/overlay_placement.h"
#include "overlays/recording_border_overlay.h"
#include "overlays/recording_control.h"
#include "overlays/shown_overlay.h"
#include "support/fake_overlay_window_system.h"
#include "support/test_env.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTimer>

using tkl::RecordingBorderOverlay;
using tkl::RecordingControl;

namespace
{

// A window list that reports whatever frame the test gives it, and counts lookups.
struct StandInWindow {
    std::optional<QRect> frame; // nothing: the window is gone
    // Lets a test wait for a poll instead of a fixed time: read the count, then wait until it is
    // higher.
    int lookups = 0;
};

// Shares the window with the test, because the source itself is handed over to the overlay. The
// test keeps its own shared_ptr and can change the frame or read the count while the overlay runs.
class StandInSource final : public tkl::WindowSource
{
public:
    explicit StandInSource(std::shared_ptr<StandInWindow> window) : _window(std::move(window)) {}
    std::vector<tkl::WindowInfo> list_windows() const override { return {}; }
    std::optional<tkl::WindowInfo> window_by_handle(tkl::WindowHandle handle) const override
    {
        // Counted before the frame is examined, so a poll that finds the window gone counts too;
        // following_a_window waits for just such a poll. The method is const, but only the pointer
        // is, not what it points to.
        ++_window->lookups;
        if (!_window->frame)
            return std::nullopt;
        tkl::WindowInfo info;
        // Width and height are passed on, not right and bottom: QRect's right() is left + width -
        // 1, one less than the edge a size implies.
        info.left = _window->frame->left();
        info.top = _window->frame->top();
        info.width = _window->frame->width();
        info.height = _window->frame->height();
        info.handle = handle;
        return info;
    }

private:
    std::shared_ptr<StandInWindow> _window;
};

// Chooses the menu entry with `text` in the next popup menu, or dismisses it when empty.
void answer_menu(const QString &text, QStringList *entries = nullptr)
{
    // Must be called before the menu opens: the menu holds its caller, and this timer fires inside
    // the menu's own event loop 50 ms later. `text` is copied because this function has returned
    // by then; `entries` is only a pointer and must outlive the timer.
    QTimer::singleShot(50, [text, entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // A failing QVERIFY marks the test as failed but returns only from this lambda, not from
        // the test that queued it.
        QVERIFY(menu);
        if (entries) {
            // Collected before anything is chosen, since the choice ends the menu.
            for (QAction *action : menu->actions())
                *entries << action->text();
        }
        for (QAction *action : menu->actions()) {
            // An empty `text` means dismiss. Without the first condition it could match an action
            // that has no text, such as a separator.
            if (!text.isEmpty() && action->text() == text) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        // Also reached when no entry has the wanted text. Closing lets the blocked caller go on,
        // and the missing choice then shows in the signal counts the test compares.
        menu->close();
    });
}

// Where placement must put everything for rectangle r.
tkl::OverlayPlacement expected_placement(RecordingBorderOverlay &overlay, const QRect &r)
{
    // screenAt gives null when the centre lies on no screen; the primary screen then supplies the
    // available area.
    QScreen *screen = QGuiApplication::screenAt(r.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // The expected values come from the placement function itself, so these tests show that the
    // windows are put where it says, not that its arithmetic is right. The toolbar goes in with
    // its current size, the control bar with its size hint.
    return tkl::compute_overlay_placement(r, screen->availableGeometry(), overlay.toolbar()->size(),
                                          overlay.control()->sizeHint());
}

// QCOMPARE returns from this helper alone, so a mismatch marks the test as failed while the
// calling test runs on.
void verify_placed(RecordingBorderOverlay &overlay, const QRect &r)
{
    const tkl::OverlayPlacement expected = expected_placement(overlay, r);
    QCOMPARE(overlay.rect(), r);
    QCOMPARE(overlay.canvas()->geometry(), r);
    // Edge i of the overlay must correspond to edge i of the placement; a different order in
    // either list fails here.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(overlay.edges()[i]->geometry(), expected.edges[size_t(i)]);
    QCOMPARE(overlay.toolbar()->pos(), expected.toolbar);
    QCOMPARE(overlay.control()->pos(), expected.control);
}

std::unique_ptr<StandInSource> stand_in(const std::shared_ptr<StandInWindow> &window)
{
    return std::make_unique<StandInSource>(window);
}

} // namespace

class TestRecordingOverlay : public QObject
{
    Q_OBJECT

private slots:
    void construction_leaves_everything_hidden_and_idle()
    {
        RecordingBorderOverlay overlay(QRect(100, 100, 300, 200));
        QCOMPARE(overlay.edges().size(), 4);
        for (QFrame *edge : overlay.edges()) {
            QVERIFY(!edge->isVisible());
            // Without a parent each edge is a window of its own, so it can lie around the recorded
            // rectangle rather than inside another widget.
            QVERIFY(!edge->parent());
            QCOMPARE(edge->styleSheet(), QStringLiteral("background:#EF3E3E;border:none;"));
            // The frame must not catch clicks meant for what lies beneath it.
            QVERIFY(edge->testAttribute(Qt::WA_TransparentForMouseEvents));
            for (Qt::WindowType flag :
                 {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::Tool, Qt::WindowDoesNotAcceptFocus})
                QVERIFY(edge->windowFlags().testFlag(flag));
        }
        QVERIFY(!overlay.canvas()->isVisible() && !overlay.toolbar()->isVisible());
        QVERIFY(!overlay.control()->isVisible());
        QVERIFY(!overlay.canvas()->parent() && !overlay.toolbar()->parent() && !overlay.control()->parent());
        // Qt deletes children with their parent, so the monitor needs no separate clean-up.
        QCOMPARE(overlay.monitor()->parent(), &overlay);
        QVERIFY(!overlay.follow_timer()->isActive() && !overlay.keep_alive_timer()->isActive());
        // In milliseconds. close_ends_everything waits 400 ms, which has to stay longer than both
        // intervals.
        QCOMPARE(overlay.follow_timer()->interval(), 180);
        QCOMPARE(overlay.keep_alive_timer()->interval(), 300);
        QCOMPARE(overlay.canvas()->record_rect(), QRect(100, 100, 300, 200));
    }

    void show_places_and_starts()
    {
        // No frame is set, so a lookup would report the window as gone. That does not matter here:
        // only the state of the timers is examined.
        auto window = std::make_shared<StandInWindow>();
        RecordingBorderOverlay area(QRect(150, 120, 400, 300), std::nullopt, stand_in(window));
        QVERIFY(tkl::test::show_overlay(area));
        QVERIFY(area.canvas()->isVisible() && area.toolbar()->isVisible() && area.control()->isVisible());
        for (QFrame *edge : area.edges())
            QVERIFY(edge->isVisible());
        verify_placed(area, QRect(150, 120, 400, 300));
        QVERIFY(area.keep_alive_timer()->isActive());
        // No handle was given, so there is no window to follow; the keep-in-front timer runs
        // regardless.
        QVERIFY(!area.follow_timer()->isActive());
        // Not macOS: no desktop-wide right-click monitor.
        QVERIFY(!area.monitor()->running());

        // Handle 0 is a handle like any other.
        RecordingBorderOverlay zero(QRect(150, 120, 400, 300), 0, stand_in(window));
        QVERIFY(tkl::test::show_overlay(zero));
        // An optional holding 0 still has a value. Deciding by the number instead of by
        // has_value() would leave this timer off.
        QVERIFY(zero.follow_timer()->isActive());
    }

    // A recording whose place is not known (a window the desktop picked):
    // the control bar alone, in the top right corner of the main screen;
    // no frame or canvas, and drawing tools do nothing.
    void an_unknown_place_shows_the_control_bar_only()
    {
        // The braces matter: with parentheses, overlay(QRect()) would declare a function instead
        // of creating an object. The null rectangle is what makes the place unknown.
        RecordingBorderOverlay overlay{QRect()};
        QVERIFY(!overlay.place_known());
        QSignalSpy drawing(&overlay, &RecordingBorderOverlay::drawing_changed);
        QVERIFY(tkl::test::show_overlay(overlay));
        QVERIFY(overlay.control()->isVisible());
        QVERIFY(!overlay.canvas()->isVisible() && !overlay.toolbar()->isVisible());
        for (QFrame *edge : overlay.edges())
            QVERIFY(!edge->isVisible());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect control = overlay.control()->frameGeometry();
        QVERIFY2(available.contains(control), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                             .arg(control.x())
                                                             .arg(control.y())
                                                             .arg(control.width())
                                                             .arg(control.height())));
        // Compares centres only, so the bar may keep a margin from the corner as long as it lies
        // in the top right quarter of the available area.
        QVERIFY(control.center().x() > available.center().x() &&
                control.center().y() < available.center().y());
        QVERIFY(overlay.keep_alive_timer()->isActive());

        // With no canvas to draw on, choosing the pen must neither switch drawing on nor announce
        // a change.
        overlay.set_annotation_tool(tkl::TOOL_PEN);
        QVERIFY(!overlay.drawing());
        QCOMPARE(drawing.size(), 0);
        QVERIFY(!overlay.canvas()->isVisible());

        QSignalSpy stop(&overlay, &RecordingBorderOverlay::stop_requested);
        // A Qt signal is an ordinary public method, so calling it emits it. This checks the
        // forwarding from the bar to the overlay without a click.
        overlay.control()->stop_requested();
        QCOMPARE(stop.size(), 1);
    }

    void following_a_window()
    {
        const QRect start(100, 80, 400, 300);
        auto window = std::make_shared<StandInWindow>();
        window->frame = start;
        RecordingBorderOverlay overlay(start, 42, stand_in(window));
        // A drawing tool is chosen before the overlay is shown, so that the drag further down
        // leaves an item on the canvas.
        overlay.set_annotation_tool(tkl::TOOL_RECT);
        QVERIFY(tkl::test::show_overlay(overlay));
        QTRY_VERIFY(window->lookups >= 1);

        // An unchanged frame causes no placement: a window moved by hand stays put.
        overlay.toolbar()->move(3, 3);
        // Read after the toolbar was moved, so the higher count awaited next proves a poll that
        // ran with the toolbar already at (3, 3).
        const int before = window->lookups;
        QTRY_VERIFY(window->lookups > before);
        QCOMPARE(overlay.toolbar()->pos(), QPoint(3, 3));

        // A frame moved by 1 px moves everything within one poll, drawing included.
        QTest::mousePress(overlay.canvas(), Qt::LeftButton, {}, QPoint(10, 10));
        // Built by hand so that the move reports the left button as held: a move has NoButton as
        // its own button, and the buttons down are a separate argument.
        QMouseEvent drag(QEvent::MouseMove, QPointF(60, 50), overlay.canvas()->mapToGlobal(QPointF(60, 50)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(overlay.canvas(), &drag);
        QTest::mouseRelease(overlay.canvas(), Qt::LeftButton, {}, QPoint(60, 50));
        QCOMPARE(int(overlay.canvas()->model().items().size()), 1);
        const QRect moved = start.translated(1, 0);
        window->frame = moved;
        // The poll runs on this same thread, so the wait can see the higher count only after the
        // timer's handler has returned. A placement made in that handler is finished when
        // verify_placed looks.
        const int polls = window->lookups;
        QTRY_VERIFY(window->lookups > polls);
        verify_placed(overlay, moved);
        // Item positions are relative to the canvas, so the drawing follows without being changed:
        // the start stays (10, 10), while on the screen it goes from (110, 90) to (111, 90).
        QCOMPARE(overlay.canvas()->model().items()[0].start, QPointF(10, 10));

        // A resized window too.
        const QRect resized(300, 200, 250, 150);
        window->frame = resized;
        const int polls_before_resize = window->lookups;
        QTRY_VERIFY(window->lookups > polls_before_resize);
        verify_placed(overlay, resized);

        // A window that is gone leaves the overlay where it was.
        window->frame.reset();
        const int polls_before_gone = window->lookups;
        QTRY_VERIFY(window->lookups > polls_before_gone);
        verify_placed(overlay, resized);
    }

    void tools_from_hotkeys_and_the_toolbar()
    {
        RecordingBorderOverlay overlay(QRect(100, 100, 300, 200));
        QVERIFY(tkl::test::show_overlay(overlay));
        tkl::AnnotationCanvas *canvas = overlay.canvas();
        // Watches for an echo: a tool set through the overlay checks the toolbar's button but must
        // not come back as if the user had picked it there.
        QSignalSpy toolbar_tools(overlay.toolbar(), &tkl::AnnotationToolbar::tool_selected);
        QVERIFY(canvas->testAttribute(Qt::WA_TransparentForMouseEvents));

        overlay.set_annotation_tool(tkl::TOOL_ERASER);
        QVERIFY(overlay.toolbar()->tool_buttons().value(tkl::TOOL_ERASER)->isChecked());
        QCOMPARE(canvas->tool(), tkl::TOOL_ERASER);
        // Two things let the mouse through, the widget attribute inside Qt and the window flag for
        // the window system. Both must be off for drawing and both on for "select".
        QVERIFY(!canvas->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!canvas->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QCOMPARE(toolbar_tools.size(), 0);

        overlay.set_annotation_tool(tkl::TOOL_SELECT);
        QVERIFY(overlay.toolbar()->tool_buttons().value(tkl::TOOL_SELECT)->isChecked());
        QVERIFY(canvas->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(canvas->windowFlags().testFlag(Qt::WindowTransparentForInput));
        // Qt hides a shown widget when setWindowFlags changes its flags, so a switch of tool must
        // leave the canvas visible again.
        QVERIFY(canvas->isVisible());

        // The toolbar's choices reach the canvas.
        overlay.toolbar()->tool_buttons().value(tkl::TOOL_PEN)->click();
        QCOMPARE(canvas->tool(), tkl::TOOL_PEN);
        overlay.toolbar()->width_combo()->setCurrentText(QStringLiteral("10"));
        QCOMPARE(canvas->model().line_width(), 10);
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(10, 10));
        QMouseEvent drag(QEvent::MouseMove, QPointF(60, 50), canvas->mapToGlobal(QPointF(60, 50)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(canvas, &drag);
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(60, 50));
        QCOMPARE(int(canvas->model().items().size()), 1);
        // The undo button is found by its label. If the label changes, nothing is clicked and the
        // item left over fails the last check.
        for (QPushButton *button : overlay.toolbar()->findChildren<QPushButton *>()) {
            if (button->text() == QStringLiteral("↶ 되돌리기"))
                button->click();
        }
        QVERIFY(canvas->model().items().empty());
    }

    void control_bar()
    {
        RecordingControl control;
        QCOMPARE(control.objectName(), QStringLiteral("RecordingControl"));
        QCOMPARE(control.time_label()->text(), QStringLiteral("● REC\n00:00"));
        QCOMPARE(control.pause_button()->text(), QStringLiteral("Ⅱ\n일시정지"));
        QCOMPARE(control.stop_button()->text(), QStringLiteral("■\n녹화 중지"));
        QVERIFY(control.pause_button()->minimumSize() == QSize(72, 54));
        QVERIFY(control.stop_button()->minimumSize() == QSize(72, 58));
        // The bar takes exactly the size its labels ask for. The same check is repeated after the
        // texts change, together with the position, which must not jump.
        QCOMPARE(control.size(), control.sizeHint());

        control.move(200, 150);
        control.set_paused(true);
        // The label's text is written by set_elapsed, so the paused state has to be set first to
        // show in it. 65 seconds become 01:05.
        control.set_elapsed(65);
        QCOMPARE(control.time_label()->text(), QStringLiteral("● PAUSE\n01:05"));
        QVERIFY(control.time_label()->styleSheet().startsWith("color:#FFC857;"));
        QCOMPARE(control.pause_button()->text(), QStringLiteral("▶\n계속 녹화"));
        QCOMPARE(control.pos(), QPoint(200, 150));
        QCOMPARE(control.size(), control.sizeHint());

        // Resuming changes the colour at once, but the text still says PAUSE until set_elapsed
        // runs again.
        control.set_paused(false);
        QCOMPARE(control.time_label()->text(), QStringLiteral("● PAUSE\n01:05")); // until the next tick
        QVERIFY(control.time_label()->styleSheet().startsWith("color:#FF6262;"));
        // Minutes are not carried into hours: 6000 / 60 = 100, which takes three digits.
        control.set_elapsed(6000);
        QCOMPARE(control.time_label()->text(), QStringLiteral("● REC\n100:00"));
    }

    void control_bar_menu_and_buttons()
    {
        RecordingBorderOverlay overlay(QRect(100, 100, 300, 200));
        QVERIFY(tkl::test::show_overlay(overlay));
        QSignalSpy stops(&overlay, &RecordingBorderOverlay::stop_requested);
        QSignalSpy pauses(&overlay, &RecordingBorderOverlay::pause_requested);
        overlay.control()->pause_button()->click();
        overlay.control()->stop_button()->click();
        QCOMPARE(pauses.size(), 1);
        QCOMPARE(stops.size(), 1);

        overlay.set_paused(true);
        overlay.set_elapsed(65);
        QStringList entries;
        // The menu opened by the event below holds sendEvent until it ends, so the answer is
        // queued first.
        answer_menu(QStringLiteral("계속 녹화"), &entries);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                overlay.control()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(overlay.control(), &event);
        QCOMPARE(entries, (QStringList{"계속 녹화", "녹화 중지"}));
        // Resuming has no signal of its own: the entry emits pause_requested again, which takes
        // the count from 1 to 2.
        QCOMPARE(pauses.size(), 2);
        QCOMPARE(stops.size(), 1);
    }

    void overlay_menu()
    {
        RecordingBorderOverlay overlay(QRect(100, 100, 300, 200));
        QVERIFY(tkl::test::show_overlay(overlay));
        QSignalSpy stops(&overlay, &RecordingBorderOverlay::stop_requested);
        QSignalSpy pauses(&overlay, &RecordingBorderOverlay::pause_requested);
        QStringList entries;
        answer_menu(QStringLiteral("녹화 중지"), &entries);
        overlay.show_context_menu(QPoint(200, 200));
        // Unlike the control bar's menu, the first entry here names both pausing and resuming.
        QCOMPARE(entries, (QStringList{"일시정지 / 계속 녹화", "녹화 중지"}));
        QCOMPARE(stops.size(), 1);
        answer_menu(QStringLiteral("일시정지 / 계속 녹화"));
        overlay.show_context_menu(QPoint(200, 200));
        QCOMPARE(pauses.size(), 1);
        // Dismissing the menu must emit nothing, so both counts stay at 1.
        answer_menu(QString());
        overlay.show_context_menu(QPoint(200, 200));
        QCOMPARE(stops.size(), 1);
        QCOMPARE(pauses.size(), 1);
    }

    void close_ends_everything()
    {
        auto window = std::make_shared<StandInWindow>();
        window->frame = QRect(100, 100, 300, 200);
        RecordingBorderOverlay overlay(*window->frame, 7, stand_in(window));
        QVERIFY(tkl::test::show_overlay(overlay));
        // Taken before close(), because the getters return null afterwards. A QPointer turns null
        // when its object is deleted, which is how the test sees the windows really go.
        QPointer<QWidget> canvas = overlay.canvas();
        QPointer<QWidget> toolbar = overlay.toolbar();
        QPointer<QWidget> control = overlay.control();
        QPointer<QWidget> edge = overlay.edges().front();
        overlay.close();
        QVERIFY(overlay.is_closed());
        QVERIFY(!overlay.follow_timer()->isActive() && !overlay.keep_alive_timer()->isActive());
        QVERIFY(overlay.edges().isEmpty());
        QVERIFY(!overlay.canvas() && !overlay.toolbar() && !overlay.control());
        // The getters are cleared inside close(), but the deletion may need the event loop, hence
        // the wait.
        QTRY_VERIFY(!canvas && !toolbar && !control && !edge);

        // Nothing runs afterwards, and the calls of a late tick are harmless.
        const int lookups = window->lookups;
        overlay.set_elapsed(3);
        overlay.set_paused(true);
        overlay.set_annotation_tool(tkl::TOOL_PEN);
        overlay.undo_annotation();
        overlay.clear_annotations();
        overlay.show();
        // Longer than both the 180 ms and the 300 ms interval, so a timer still running, or
        // restarted by show(), would have fired and raised the lookup count.
        QTest::qWait(400);
        QCOMPARE(window->lookups, lookups);
        QVERIFY(!overlay.follow_timer()->isActive());
    }

    void right_click_monitor()
    {
        // Qt alone has no monitor of clicks in other applications.
        tkl::GlobalRightClickMonitor none(std::make_shared<tkl::QtOverlayWindowSystem>());
        QVERIFY(!none.start());
        QVERIFY(!none.running());
        // Stopping a monitor that never started must do nothing.
        none.stop();

        const auto windows = std::make_shared<tkl::test::FakeOverlayWindowSystem>();
        tkl::GlobalRightClickMonitor monitor(windows);
        QSignalSpy clicks(&monitor, &tkl::GlobalRightClickMonitor::right_clicked);
        QVERIFY(monitor.start());
        QVERIFY(monitor.running());
        // The fake keeps the callback installed by start(); calling it plays a click. It carries
        // no position, so the expected point is the cursor's.
        windows->right_click();
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.at(0).at(0).toPoint(), QCursor::pos());
        monitor.stop();
        QVERIFY(!monitor.running());
        // stop() must also take the callback out of the window system, or a later click would
        // still reach this monitor.
        QVERIFY(!windows->right_click);
    }

    void the_window_system_keeps_every_overlay_window_in_front()
    {
        const auto windows = std::make_shared<tkl::test::FakeOverlayWindowSystem>();
        RecordingBorderOverlay overlay(QRect(100, 100, 300, 200), std::nullopt, nullptr, windows);
        QVERIFY(tkl::test::show_overlay(overlay));
        // The canvas lets the mouse through with "select", the edges always,
        // the two bars never.
        const auto flag_of = [&](const QWidget *widget) {
            // Reads the latest call for this widget: 1 when the mouse passes through, 0 when it
            // does not, and -1 when no call was recorded, so a window never kept in front matches
            // neither expected value.
            const auto calls = windows->calls_of(QStringLiteral("keep_in_front"), widget);
            return calls.isEmpty() ? -1 : int(calls.last().flag);
        };
        QCOMPARE(flag_of(overlay.canvas()), 1);
        for (QFrame *edge : overlay.edges())
            QCOMPARE(flag_of(edge), 1);
        QCOMPARE(flag_of(overlay.toolbar()), 0);
        QCOMPARE(flag_of(overlay.control()), 0);
        overlay.set_annotation_tool(tkl::TOOL_PEN);
        // Emptied after the tool change, so flag_of gives -1 until the next tick. The 0 awaited
        // below can then only come from a fresh call that knows the new tool.
        windows->calls.clear();
        QTRY_VERIFY_WITH_TIMEOUT(flag_of(overlay.canvas()) == 0, 5000); // the next keep-alive tick
        // A right click in another application opens the overlay's menu.
        QVERIFY(overlay.monitor()->running());
        // Queued before the click, since the menu it opens would otherwise wait for a choice.
        answer_menu(QString());
        windows->right_click();
        overlay.close();
        QVERIFY(!windows->right_click);
    }

    void macos_window_system_through_its_bridge()
    {
        // Declared before the bridge because the lambdas hold it by reference. Its address also
        // serves as the monitor token, a pointer the window system should hand back unchanged.
        QStringList log;
        tkl::MacOverlayBridge bridge;
        bridge.configure_window = [&](QWidget *, bool ignores_mouse) {
            log << QStringLiteral("configure %1").arg(ignores_mouse);
            return true;
        };
        // The exception must not leave the window system; activate_selector_window reports it as
        // false.
        bridge.activate_selector = [&](QWidget *) -> bool { throw std::runtime_error("no NSApp"); };
        bridge.install_right_click_monitor = [&](std::function<void()>) -> void * { return &log; };
        bridge.remove_right_click_monitor = [&](void *token) {
            log << (token == &log ? "removed" : "other");
        };
        const tkl::MacOverlayWindowSystem mac(bridge);
        QWidget widget;
        // Both calls end in configure_window and pass their flag on, which gives "configure 1" and
        // then "configure 0". The call with a null widget adds no entry, as the full comparison of
        // the log shows.
        mac.set_mouse_pass_through(&widget, true);
        mac.keep_in_front(&widget, false);
        mac.keep_in_front(nullptr, true);                // no widget: nothing asked
        QVERIFY(!mac.activate_selector_window(&widget)); // a failing call is not done
        void *token = mac.install_right_click_monitor([] {});
        QCOMPARE(token, static_cast<void *>(&log));
        mac.remove_right_click_monitor(token);
        QCOMPARE(log, (QStringList{"configure 1", "configure 0", "removed"}));
        // The Qt flag is the window system's business: untouched here.
        QVERIFY(!widget.windowFlags().testFlag(Qt::WindowTransparentForInput));

        // Without AppKit (this build's own bridge) nothing happens.
        const tkl::MacOverlayWindowSystem empty(tkl::MacOverlayBridge{});
        // Calling an empty std::function throws, so each missing bridge function must be noticed
        // beforehand or the exception caught. The callers get false or null instead.
        empty.set_mouse_pass_through(&widget, true);
        QVERIFY(!empty.activate_selector_window(&widget));
        QVERIFY(!empty.install_right_click_monitor([] {}));
    }
};

TKL_TEST_MAIN(TestRecordingOverlay)
#include "test_recording_overlay.moc"
