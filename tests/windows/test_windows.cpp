/*
 * Checks window geometry, rounding, the conversion of macOS window dictionaries and the lookup of
 * a window at a point, all on made-up data instead of a live desktop. The dictionary tests start
 * from one plain window and change or remove keys to reach each rule. The listing and handle tests
 * pass such dictionaries through a reader lambda that also records its queries, so they check what
 * was asked as well as what came back. Point lookup runs on a fake source whose vector order is
 * the stacking order, front first. Each test builds its own data, so they don't depend on each
 * other's order.
 */
#include "support/test_env.h"
#include "windows/window_source.h"

#include <QScopeGuard>

#include <cmath>
#include <limits>

using tkl::WindowInfo;

// Lets a test table hold the optional as a column and QFETCH read it back. The macro has to stay
// at global scope, outside the namespace below.
Q_DECLARE_METATYPE(std::optional<int>)

namespace
{

// The title is made from the handle, so handle 2 gives "w2". The default pid 100 stands for
// another process: the point lookup test passes 555 as its own.
WindowInfo window(int left, int top, int width, int height, qint64 handle = 1, qint64 pid = 100)
{
    WindowInfo info;
    info.title = QStringLiteral("w%1").arg(handle);
    info.left = left;
    info.top = top;
    info.width = width;
    info.height = height;
    info.handle = handle;
    info.owner_pid = pid;
    return info;
}

// Serves `windows` exactly as the test filled it, without sorting or filtering, so whatever a
// lookup leaves out was left out by the lookup itself.
class FakeSource final : public tkl::WindowSource
{
public:
    std::vector<WindowInfo> windows;
    std::vector<WindowInfo> list_windows() const override { return windows; }
    std::optional<WindowInfo> window_by_handle(tkl::WindowHandle handle) const override
    {
        // The first match is returned, as a copy, so later changes to `windows` don't reach the
        // caller.
        for (const WindowInfo &w : windows)
            if (w.handle == handle)
                return w;
        return std::nullopt;
    }
};

// The parameters are QVariant so that a case can put a fraction, a text or a list where a number
// belongs.
QVariantMap bounds(QVariant x, QVariant y, QVariant w, QVariant h)
{
    return {{"X", x}, {"Y", y}, {"Width", w}, {"Height", h}};
}

// A plain on-screen macOS window; each case changes or removes keys.
QVariantMap mac_window(qint64 number = 7)
{
    // The blanks and the tab around the names are deliberate: the conversion test expects "Finder"
    // and "Documents", which shows that both are trimmed.
    return {{"kCGWindowLayer", 0},
            {"kCGWindowAlpha", 1.0},
            {"kCGWindowBounds", bounds(10, 20, 300, 200)},
            {"kCGWindowOwnerName", "  Finder "},
            {"kCGWindowName", " Documents\t"},
            {"kCGWindowNumber", number},
            {"kCGWindowOwnerPID", 4242}};
}

} // namespace

class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void edges_are_exclusive_on_the_right_and_bottom()
    {
        // The right edge is 100 + 200 = 300 and the bottom 50 + 100 = 150. Column 299 and row 149
        // are the last ones inside, so two windows that touch never both contain the same pixel.
        const WindowInfo w = window(100, 50, 200, 100);
        QCOMPARE(w.right(), 300);
        QCOMPARE(w.bottom(), 150);
        QVERIFY(w.contains(100, 50));
        QVERIFY(w.contains(299, 149));
        QVERIFY(!w.contains(300, 60));
        QVERIFY(!w.contains(150, 150));
        QVERIFY(!w.contains(99, 60));
        QVERIFY(!w.contains(150, 49));
    }

    void title_strip()
    {
        const WindowInfo w = window(0, 100, 400, 300);
        // A strip of 72 starting at the top edge 100 covers rows 100 to 171.
        QVERIFY(w.contains_title_bar(10, 100 + 71, 72));
        QVERIFY(!w.contains_title_bar(10, 100 + 72, 72));
        // Without a third argument the strip is 64 high, so row 163 is the last one inside.
        QVERIFY(w.contains_title_bar(10, 100 + 63));
        QVERIFY(!w.contains_title_bar(10, 100 + 64));
        // Row 110 is within the strip, but column 400 is the exclusive right edge, so the
        // horizontal bounds count here too.
        QVERIFY(!w.contains_title_bar(400, 110, 72));
        // A strip taller than the window covers the window and stops at its bottom.
        const WindowInfo low = window(0, 0, 400, 90);
        QVERIFY(low.contains_title_bar(5, 89, 100));
        QVERIFY(!low.contains_title_bar(5, 90, 100));
    }

    void rounding_half_to_even_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<std::optional<int>>("expected");
        // Ties go to the even neighbour, so 0.5 and 2.5 go down while 1.5 goes up. Rounding halves
        // away from zero would give 1 and 3 for the first two.
        QTest::newRow("0.5") << 0.5 << std::optional<int>(0);
        QTest::newRow("1.5") << 1.5 << std::optional<int>(2);
        QTest::newRow("2.5") << 2.5 << std::optional<int>(2);
        QTest::newRow("120.5") << 120.5 << std::optional<int>(120);
        QTest::newRow("121.5") << 121.5 << std::optional<int>(122);
        QTest::newRow("80.49") << 80.49 << std::optional<int>(80);
        QTest::newRow("80.51") << 80.51 << std::optional<int>(81);
        QTest::newRow("-0.5") << -0.5 << std::optional<int>(0);
        QTest::newRow("-1.5") << -1.5 << std::optional<int>(-2);
        QTest::newRow("-2.7") << -2.7 << std::optional<int>(-3);
        // Values that no int can hold give an empty optional. 1e12 is far above the int maximum of
        // 2147483647 and must not wrap or be clamped.
        QTest::newRow("nan") << std::nan("") << std::optional<int>();
        QTest::newRow("inf") << std::numeric_limits<double>::infinity() << std::optional<int>();
        QTest::newRow("huge") << 1e12 << std::optional<int>();
    }
    void rounding_half_to_even()
    {
        QFETCH(double, value);
        QFETCH(std::optional<int>, expected);
        QCOMPARE(tkl::round_half_even(value), expected);
    }

    void mac_dictionary_conversion()
    {
        const std::optional<WindowInfo> info = tkl::window_info_from_mac_dictionary(mac_window());
        QVERIFY(info);
        QCOMPARE(info->title, QStringLiteral("Documents"));
        QCOMPARE(info->owner_name, QStringLiteral("Finder"));
        QCOMPARE(info->left, 10);
        QCOMPARE(info->top, 20);
        QCOMPARE(info->width, 300);
        QCOMPARE(info->height, 200);
        QCOMPARE(info->handle, std::optional<qint64>(7));
        QCOMPARE(info->owner_pid, std::optional<qint64>(4242));
        QCOMPARE(info->layer, 0);
    }

    // Each row changes the plain window; "title" is the expected title, or
    // empty when the window must be dropped.
    void mac_dictionary_cases_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QRect>("frame");
        const QRect plain(10, 20, 300, 200);
        // The default frame equals that of the plain window. Rows that expect a dropped window can
        // leave it out, because the test returns before comparing frames.
        auto row = [&](const char *name, QVariantMap changes, QStringList removed, QString title,
                       QRect frame = QRect(10, 20, 300, 200)) {
            QTest::newRow(name) << changes << removed << title << frame;
        };
        // A name of blanks counts as no name once trimmed, so the owner's name takes its place.
        row("no window name: owner name", {{"kCGWindowName", "   "}}, {}, "Finder");
        row("window name missing", {}, {"kCGWindowName"}, "Finder");
        // With neither name usable the window is still kept, under a fixed fallback title.
        row("no names at all", {{"kCGWindowName", ""}}, {"kCGWindowOwnerName"}, "창");
        // The minimum size is exclusive: 120 wide is dropped even at 300 high, and 121 x 81 is the
        // smallest size kept.
        row("120 wide", {{"kCGWindowBounds", bounds(0, 0, 120, 300)}}, {}, "");
        row("80 high", {{"kCGWindowBounds", bounds(0, 0, 300, 80)}}, {}, "");
        row("121 x 81", {{"kCGWindowBounds", bounds(0, 0, 121, 81)}}, {}, "Documents", QRect(0, 0, 121, 81));
        // Rounding comes before the size check. A width of 120.5 becomes 120 and is dropped, while
        // 121.5 becomes 122 and passes. In the next row the origin 2.5, 3.5 becomes 2, 4 by the
        // same rule.
        row("120.5 rounds down to even", {{"kCGWindowBounds", bounds(0, 0, 120.5, 300)}}, {}, "");
        row("121.5 rounds up to even", {{"kCGWindowBounds", bounds(2.5, 3.5, 121.5, 81.5)}}, {}, "Documents",
            QRect(2, 4, 122, 82));
        row("bounds missing", {}, {"kCGWindowBounds"}, "");
        row("bounds not a dictionary", {{"kCGWindowBounds", "0,0,300,200"}}, {}, "");
        // A missing coordinate counts as 0, unlike one that is present but not a number, which
        // drops the window further down.
        row("X missing is 0", {{"kCGWindowBounds", QVariantMap{{"Y", 5}, {"Width", 300}, {"Height", 200}}}},
            {}, "Documents", QRect(0, 5, 300, 200));
        row("layer 25", {{"kCGWindowLayer", 25}}, {}, "");
        row("layer missing is 0", {}, {"kCGWindowLayer"}, "Documents", plain);
        row("layer not a number", {{"kCGWindowLayer", "top"}}, {}, "");
        row("alpha missing is opaque", {}, {"kCGWindowAlpha"}, "Documents", plain);
        // The limit lies between these two rows: 0.01 is already treated as invisible, 0.02 is
        // kept.
        row("alpha 0.01", {{"kCGWindowAlpha", 0.01}}, {}, "");
        row("alpha 0.02", {{"kCGWindowAlpha", 0.02}}, {}, "Documents", plain);
        row("alpha zero", {{"kCGWindowAlpha", 0}}, {}, "");
        // Only an absent alpha means opaque. A key that is present with an empty, null or
        // non-numeric value drops the window.
        row("alpha empty", {{"kCGWindowAlpha", ""}}, {}, "");
        row("alpha null", {{"kCGWindowAlpha", QVariant()}}, {}, "");
        row("alpha not a number", {{"kCGWindowAlpha", "opaque"}}, {}, "");
        row("width not a number", {{"kCGWindowBounds", bounds(0, 0, "wide", 200)}}, {}, "");
        row("X not a number", {{"kCGWindowBounds", bounds(QVariantList{}, 0, 300, 200)}}, {}, "");
        // A name of the wrong type drops the window; it does not fall back to the owner's name as
        // a missing one does.
        row("name not text", {{"kCGWindowName", QByteArray("x")}}, {}, "");
        row("pid not a number", {{"kCGWindowOwnerPID", "me"}}, {}, "");
    }
    void mac_dictionary_cases()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, removed);
        QFETCH(QString, title);
        QFETCH(QRect, frame);
        QVariantMap dictionary = mac_window();
        // The changes go in first and the removals follow, so a key named in both would end up
        // absent.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            dictionary.insert(it.key(), it.value());
        for (const QString &key : removed)
            dictionary.remove(key);
        const std::optional<WindowInfo> info = tkl::window_info_from_mac_dictionary(dictionary);
        if (title.isEmpty()) {
            QVERIFY(!info);
            return;
        }
        QVERIFY(info);
        QCOMPARE(info->title, title);
        QCOMPARE(QRect(info->left, info->top, info->width, info->height), frame);
    }

    void mac_missing_number_and_pid_are_zero()
    {
        QVariantMap dictionary = mac_window();
        dictionary.remove("kCGWindowNumber");
        dictionary.remove("kCGWindowOwnerPID");
        const std::optional<WindowInfo> info = tkl::window_info_from_mac_dictionary(dictionary);
        QVERIFY(info);
        // An absent number or pid becomes a stored 0, not an empty optional. A pid that is present
        // but not numeric drops the window instead, as the case table shows.
        QCOMPARE(info->handle, std::optional<qint64>(0));
        QCOMPARE(info->owner_pid, std::optional<qint64>(0));
    }

    void mac_listing_keeps_order_and_drops_bad_windows()
    {
        QList<tkl::MacWindowQuery> queries;
        QVariantMap small = mac_window(2);
        small["kCGWindowBounds"] = bounds(0, 0, 100, 100);
        // Only windows 3 and 1 are valid: the second is 100 x 100, below the minimum, and the
        // third is no dictionary at all. A bad element must not end the listing. Having 3 before 1
        // would expose any sorting by number.
        const QVariantList answer{mac_window(3), small, QVariant("not a dictionary"), mac_window(1)};
        tkl::MacWindowSource source([&](const tkl::MacWindowQuery &query) {
            queries.append(query);
            return answer;
        });
        const std::vector<WindowInfo> windows = source.list_windows();
        QCOMPARE(windows.size(), size_t(2));
        QCOMPARE(windows[0].handle, std::optional<qint64>(3));
        QCOMPARE(windows[1].handle, std::optional<qint64>(1));
        // The whole listing takes a single query, and that query does not ask for one particular
        // window.
        QCOMPARE(queries.size(), 1);
        QVERIFY(!queries[0].including_window);
    }

    void mac_handle_lookup()
    {
        QVariantMap shrunk = mac_window(9);
        shrunk["kCGWindowBounds"] = bounds(0, 0, 300, 80);
        QList<tkl::MacWindowQuery> queries;
        tkl::MacWindowSource source([&](const tkl::MacWindowQuery &query) {
            queries.append(query);
            if (query.window_number == 9)
                return QVariantList{shrunk};
            // Window 8 comes first in the answer, so the lookup has to match the number and cannot
            // just take the first element.
            return QVariantList{mac_window(8), mac_window(query.window_number)};
        });
        const std::optional<WindowInfo> found = tkl::get_window_by_handle(source, 5);
        QVERIFY(found);
        QCOMPARE(found->handle, std::optional<qint64>(5));
        QCOMPARE(queries.size(), 1);
        QVERIFY(queries[0].including_window);
        QCOMPARE(queries[0].window_number, 5);
        // A window that shrank below the minimum size is no longer found.
        QVERIFY(!tkl::get_window_by_handle(source, 9));
        QVERIFY(!tkl::get_window_by_handle(source, std::nullopt));
        // Only the lookups of 5 and 9 reached the reader. An empty handle is answered without a
        // query.
        QCOMPARE(queries.size(), 2);
    }

    void mac_reader_failures_find_nothing()
    {
        // A default-constructed reader must yield empty results, just like the throwing one below.
        const tkl::MacWindowSource missing_bridge{tkl::MacWindowListReader()};
        QVERIFY(missing_bridge.list_windows().empty());
        QVERIFY(!missing_bridge.window_by_handle(1));
        // The exception must stay inside the source: callers get an empty list or an empty
        // optional, never the throw.
        const tkl::MacWindowSource throwing(
            [](const tkl::MacWindowQuery &) -> QVariantList { throw std::runtime_error("bridge failed"); });
        QVERIFY(throwing.list_windows().empty());
        QVERIFY(!throwing.window_by_handle(1));
    }

    void point_lookup_takes_the_front_window_of_another_process()
    {
        FakeSource source;
        // The overlay covers each point tested against this list, so every result relies on pid
        // 555 being skipped.
        source.windows = {window(0, 0, 1920, 1080, 1, 555), // own full-screen overlay, front-most
                          window(100, 100, 400, 300, 2), window(50, 50, 800, 600, 3)};
        // Inside both others: the front one wins.
        QCOMPARE(tkl::window_at_point(source, 150, 120, true, 64, 555)->handle, std::optional<qint64>(2));
        // Below the front window's strip but in the back window's frame.
        QCOMPARE(tkl::window_at_point(source, 150, 200, false, 64, 555)->handle, std::optional<qint64>(2));
        // Row 200 is below both strips, which cover rows 100 to 163 and 50 to 113, so nothing is
        // found although both frames contain the point.
        QVERIFY(!tkl::window_at_point(source, 150, 200, true, 64, 555));
        // Column 60 is left of window 2, which starts at 100, and row 60 is in the 72 px strip of
        // window 3.
        QCOMPARE(tkl::window_at_point(source, 60, 60, true, 72, 555)->handle, std::optional<qint64>(3));
        // Without another process's window there is nothing.
        QVERIFY(!tkl::window_at_point(source, 10, 10, false, 64, 555));
        // The own process id is read when none is given.
        source.windows = {window(0, 0, 400, 300, 4, QCoreApplication::applicationPid())};
        QVERIFY(!tkl::window_at_point(source, 10, 10, false));
    }
};

TKL_TEST_MAIN(TestWindows)
#include "test_windows.moc"
