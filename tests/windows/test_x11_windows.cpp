// The X11 window listing against windows of other processes, first with no
// window manager (the root's children), then under openbox (EWMH).

#include "support/commands.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"
#include "windows/window_source.h"

#include <QWidget>

using tkl::WindowInfo;
using tkl::test::ClientWindows;
using tkl::test::u8;
using tkl::test::xdotool;

namespace
{

QRect frame_of(const WindowInfo &info)
{
    return {info.left, info.top, info.width, info.height};
}

// A window without a handle becomes -1 instead of being skipped, so it shows up as a mismatch in
// the comparison.
std::vector<qint64> handles(const std::vector<WindowInfo> &windows)
{
    std::vector<qint64> list;
    for (const WindowInfo &w : windows)
        list.push_back(w.handle.value_or(-1));
    return list;
}

// The pointer leads into the caller's vector and is valid only until that vector is reassigned or
// destroyed. It is null when no window has the handle.
const WindowInfo *find(const std::vector<WindowInfo> &windows, qint64 handle)
{
    for (const WindowInfo &w : windows)
        if (w.handle == handle)
            return &w;
    return nullptr;
}

// Waits until the listing satisfies `condition` (the window manager acts
// asynchronously); returns the last listing.
template <typename Condition>
std::vector<WindowInfo> wait_listing(const tkl::WindowSource &source, Condition condition)
{
    std::vector<WindowInfo> windows = source.list_windows();
    // Up to 200 rounds of 25 ms give the window manager about five seconds. Running out of time is
    // not reported here, so callers must check the returned listing again.
    for (int i = 0; i < 200 && !condition(windows); ++i) {
        QTest::qWait(25);
        windows = source.list_windows();
    }
    return windows;
}

} // namespace

class TestX11Windows : public QObject
{
    Q_OBJECT

private slots:
    void without_a_window_manager_the_root_children_are_listed()
    {
        // The expected order and frames below hold only without a window manager. Qt Test runs the
        // slots in the order they are declared, so this one comes before the test that starts
        // openbox.
        QVERIFY(!tkl::test::window_manager_running());
        const auto source = tkl::native_x11_window_source();
        QVERIFY(source);

        // The clients open from back to front, so the listing is expected in reverse order of
        // creation.
        ClientWindows back({u8("--geometry"), u8("300x200+100+100"), u8("--wm-name"), u8("Caf\xc3\xa9")});
        ClientWindows korean({u8("--geometry"), u8("320x240+200+150"), u8("--net-name"), u8("한글 창 ✓")});
        // This client sets neither a title nor a pid. It must still be listed, with the fallback
        // title and an empty owner.
        ClientWindows untitled({u8("--geometry"), u8("200x150+700+100"), u8("--no-pid")});
        ClientWindows small({u8("--geometry"), u8("120x300+900+100"), u8("--net-name"), u8("small")});
        QWidget own;
        own.setWindowTitle(u8("own"));
        own.setGeometry(100, 500, 400, 300);
        own.show();
        // The own window has to be on screen before the listing, or its absence from the result
        // would prove nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        const std::vector<WindowInfo> windows = source->list_windows();
        // Front-most first; our own window and the 120 px wide one are left out.
        QCOMPARE(handles(windows), (std::vector<qint64>{untitled.id(), korean.id(), back.id()}));
        QCOMPARE(windows[0].title, u8("창"));
        QCOMPARE(windows[0].owner_pid, std::nullopt);
        QCOMPARE(windows[1].title, u8("한글 창 ✓"));
        QCOMPARE(windows[1].owner_pid, korean.pid());
        QCOMPARE(frame_of(windows[1]), QRect(200, 150, 320, 240));
        QCOMPARE(windows[2].title, u8("Café")); // WM_NAME as STRING is Latin-1
        QCOMPARE(frame_of(windows[2]), QRect(100, 100, 300, 200));
        // Nothing decorates the window here, so the handle to capture is the client window itself.
        QCOMPARE(source->capture_handle(korean.id()), std::optional<qint64>(korean.id()));

        // The point lookup sees the front window where they overlap.
        QCOMPARE(tkl::window_at_point(*source, 250, 160)->handle, std::optional<qint64>(korean.id()));
        // Column 150 is left of the Korean window, which starts at 200, so only the back window
        // contains this point.
        QCOMPARE(tkl::window_at_point(*source, 150, 110)->handle, std::optional<qint64>(back.id()));
    }

    void under_openbox_managed_windows_are_listed_with_their_frames()
    {
        // Declared before the client windows, so it is destroyed after them and manages them for
        // their whole life.
        tkl::test::WindowManager openbox;
        const auto source = tkl::native_x11_window_source();
        ClientWindows first({u8("--geometry"), u8("300x200+100+120"), u8("--net-name"), u8("첫째 창")});
        ClientWindows second({u8("--geometry"), u8("300x200+500+120"), u8("--net-name"), u8("둘째")});
        ClientWindows third({u8("--geometry"), u8("300x200+900+120"), u8("--wm-name"), u8("third")});
        ClientWindows dock({u8("--geometry"), u8("600x100+0+900"), u8("--type"), u8("dock")});
        ClientWindows splash({u8("--geometry"), u8("400x300+700+500"), u8("--type"), u8("splash")});
        QWidget own;
        own.setGeometry(300, 600, 400, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        // Activating the window brings it to the front. The wait then checks both the count and
        // the first handle, since openbox may still be taking over the new windows.
        xdotool({u8("windowactivate"), u8("--sync"), QString::number(second.id())});
        std::vector<WindowInfo> windows = wait_listing(
            *source, [&](const auto &list) { return list.size() == 3 && list[0].handle == second.id(); });
        QCOMPARE(windows.size(), size_t(3)); // no dock, splash or own window
        QCOMPARE(windows[0].title, u8("둘째"));
        // Looked up by handle because only the front position has been settled at this point.
        QCOMPARE(find(windows, third.id())->title, u8("third"));
        QCOMPARE(find(windows, first.id())->title, u8("첫째 창"));
        for (const WindowInfo &w : windows) {
            // The frame is the decorated window that openbox put on the root.
            QCOMPARE(frame_of(w), tkl::test::frame_rect_on_root(*w.handle));
            // The client asked for a height of 200; anything above that is the decoration, which
            // shows that the frame is reported and not the bare client.
            QVERIFY(w.height > 200);
            QCOMPARE(source->capture_handle(*w.handle).has_value(), true);
            // Under openbox the handle to capture differs from the client's own, unlike in the
            // test without a window manager.
            QVERIFY(*source->capture_handle(*w.handle) != *w.handle);
        }

        xdotool({u8("windowactivate"), u8("--sync"), QString::number(first.id())});
        windows = wait_listing(*source, [&](const auto &list) { return list.at(0).handle == first.id(); });
        // The first window now lies over the second, which was raised before it, and the third
        // stays behind both. The listing follows the stacking order, not the order of creation.
        QCOMPARE(handles(windows), (std::vector<qint64>{first.id(), second.id(), third.id()}));

        // Minimized, and moved to another desktop: both left out.
        xdotool({u8("windowminimize"), u8("--sync"), QString::number(second.id())});
        // Desktops count from 0, so 1 is the second one. This command is not given --sync; the
        // wait below covers the delay.
        xdotool({u8("set_desktop_for_window"), QString::number(third.id()), u8("1")});
        windows = wait_listing(*source, [](const auto &list) { return list.size() == 1; });
        QCOMPARE(handles(windows), (std::vector<qint64>{first.id()}));

        // The handle lookup reads the live frame, hidden windows included.
        const QRect before = frame_of(*source->window_by_handle(first.id()));
        xdotool({u8("windowmove"), u8("--sync"), QString::number(first.id()), u8("40"), u8("300")});
        std::optional<WindowInfo> moved;
        for (int i = 0; i < 200; ++i) {
            moved = source->window_by_handle(first.id());
            // Comparing the top edge is enough, as the window goes from about 120 down to 300.
            if (moved && moved->top != before.top())
                break;
            QTest::qWait(25);
        }
        QVERIFY(moved);
        QCOMPARE(frame_of(*moved), tkl::test::frame_rect_on_root(first.id()));
        QCOMPARE(moved->title, u8("첫째 창"));
        // This window is minimized and no longer listed, yet its handle still finds it with its
        // title.
        QCOMPARE(source->window_by_handle(second.id())->title, u8("둘째"));
    }

    void a_closed_window_is_absent()
    {
        const auto source = tkl::native_x11_window_source();
        qint64 id = 0;
        {
            // The inner scope ends the client while the test goes on. Its id is copied out first
            // because the object is gone afterwards.
            ClientWindows gone({u8("--net-name"), u8("gone")});
            id = gone.id();
            QVERIFY(source->window_by_handle(id));
        }
        bool absent = false;
        for (int i = 0; i < 200 && !absent; ++i) {
            // Both lookups must come back empty in the same round. The window may linger briefly
            // after its client ends, hence the retries.
            absent = !source->window_by_handle(id) && !source->capture_handle(id);
            QTest::qWait(25);
        }
        QVERIFY(absent);
        // In X11 the id 0 means no window, so it must find nothing.
        QVERIFY(!source->window_by_handle(0));
    }
};

TKL_TEST_MAIN_X11(TestX11Windows, tkl::test::XDisplayOptions{})
#include "test_x11_windows.moc"
