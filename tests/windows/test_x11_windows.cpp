// The X11 window listing against windows of other processes, first with no
// window manager (the root's children), then under openbox (EWMH).

#include "support/commands.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "windows/window_source.h"

#include <QWidget>

using tkl::WindowInfo;
using tkl::test::ClientWindows;

namespace
{

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

void xdotool(const QStringList &args)
{
    tkl::test::require_success(S("xdotool"), args);
}

QRect frame_of(const WindowInfo &info)
{
    return {info.left, info.top, info.width, info.height};
}

std::vector<qint64> handles(const std::vector<WindowInfo> &windows)
{
    std::vector<qint64> list;
    for (const WindowInfo &w : windows)
        list.push_back(w.handle.value_or(-1));
    return list;
}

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
        QVERIFY(!tkl::test::window_manager_running());
        const auto source = tkl::native_x11_window_source();
        QVERIFY(source);

        ClientWindows back({S("--geometry"), S("300x200+100+100"), S("--wm-name"), S("Caf\xc3\xa9")});
        ClientWindows korean({S("--geometry"), S("320x240+200+150"), S("--net-name"), S("한글 창 ✓")});
        ClientWindows untitled({S("--geometry"), S("200x150+700+100"), S("--no-pid")});
        ClientWindows small({S("--geometry"), S("120x300+900+100"), S("--net-name"), S("small")});
        QWidget own;
        own.setWindowTitle(S("own"));
        own.setGeometry(100, 500, 400, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        const std::vector<WindowInfo> windows = source->list_windows();
        // Front-most first; our own window and the 120 px wide one are left out.
        QCOMPARE(handles(windows), (std::vector<qint64>{untitled.id(), korean.id(), back.id()}));
        QCOMPARE(windows[0].title, S("창"));
        QCOMPARE(windows[0].owner_pid, std::nullopt);
        QCOMPARE(windows[1].title, S("한글 창 ✓"));
        QCOMPARE(windows[1].owner_pid, korean.pid());
        QCOMPARE(frame_of(windows[1]), QRect(200, 150, 320, 240));
        QCOMPARE(windows[2].title, S("Café")); // WM_NAME as STRING is Latin-1
        QCOMPARE(frame_of(windows[2]), QRect(100, 100, 300, 200));
        QCOMPARE(source->capture_handle(korean.id()), std::optional<qint64>(korean.id()));

        // The point lookup sees the front window where they overlap.
        QCOMPARE(tkl::window_at_point(*source, 250, 160)->handle, std::optional<qint64>(korean.id()));
        QCOMPARE(tkl::window_at_point(*source, 150, 110)->handle, std::optional<qint64>(back.id()));
    }

    void under_openbox_managed_windows_are_listed_with_their_frames()
    {
        tkl::test::WindowManager openbox;
        const auto source = tkl::native_x11_window_source();
        ClientWindows first({S("--geometry"), S("300x200+100+120"), S("--net-name"), S("첫째 창")});
        ClientWindows second({S("--geometry"), S("300x200+500+120"), S("--net-name"), S("둘째")});
        ClientWindows third({S("--geometry"), S("300x200+900+120"), S("--wm-name"), S("third")});
        ClientWindows dock({S("--geometry"), S("600x100+0+900"), S("--type"), S("dock")});
        ClientWindows splash({S("--geometry"), S("400x300+700+500"), S("--type"), S("splash")});
        QWidget own;
        own.setGeometry(300, 600, 400, 300);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));

        xdotool({S("windowactivate"), S("--sync"), QString::number(second.id())});
        std::vector<WindowInfo> windows = wait_listing(
            *source, [&](const auto &list) { return list.size() == 3 && list[0].handle == second.id(); });
        QCOMPARE(windows.size(), size_t(3)); // no dock, splash or own window
        QCOMPARE(windows[0].title, S("둘째"));
        QCOMPARE(find(windows, third.id())->title, S("third"));
        QCOMPARE(find(windows, first.id())->title, S("첫째 창"));
        for (const WindowInfo &w : windows) {
            // The frame is the decorated window that openbox put on the root.
            QCOMPARE(frame_of(w), tkl::test::frame_rect_on_root(*w.handle));
            QVERIFY(w.height > 200);
            QCOMPARE(source->capture_handle(*w.handle).has_value(), true);
            QVERIFY(*source->capture_handle(*w.handle) != *w.handle);
        }

        xdotool({S("windowactivate"), S("--sync"), QString::number(first.id())});
        windows = wait_listing(*source, [&](const auto &list) { return list.at(0).handle == first.id(); });
        QCOMPARE(handles(windows), (std::vector<qint64>{first.id(), second.id(), third.id()}));

        // Minimized, and moved to another desktop: both left out.
        xdotool({S("windowminimize"), S("--sync"), QString::number(second.id())});
        xdotool({S("set_desktop_for_window"), QString::number(third.id()), S("1")});
        windows = wait_listing(*source, [](const auto &list) { return list.size() == 1; });
        QCOMPARE(handles(windows), (std::vector<qint64>{first.id()}));

        // The handle lookup reads the live frame, hidden windows included.
        const QRect before = frame_of(*source->window_by_handle(first.id()));
        xdotool({S("windowmove"), S("--sync"), QString::number(first.id()), S("40"), S("300")});
        std::optional<WindowInfo> moved;
        for (int i = 0; i < 200; ++i) {
            moved = source->window_by_handle(first.id());
            if (moved && moved->top != before.top())
                break;
            QTest::qWait(25);
        }
        QVERIFY(moved);
        QCOMPARE(frame_of(*moved), tkl::test::frame_rect_on_root(first.id()));
        QCOMPARE(moved->title, S("첫째 창"));
        QCOMPARE(source->window_by_handle(second.id())->title, S("둘째"));
    }

    void a_closed_window_is_absent()
    {
        const auto source = tkl::native_x11_window_source();
        qint64 id = 0;
        {
            ClientWindows gone({S("--net-name"), S("gone")});
            id = gone.id();
            QVERIFY(source->window_by_handle(id));
        }
        bool absent = false;
        for (int i = 0; i < 200 && !absent; ++i) {
            absent = !source->window_by_handle(id) && !source->capture_handle(id);
            QTest::qWait(25);
        }
        QVERIFY(absent);
        QVERIFY(!source->window_by_handle(0));
    }
};

TKL_TEST_MAIN_X11(TestX11Windows, tkl::test::XDisplayOptions{})
#include "test_x11_windows.moc"
