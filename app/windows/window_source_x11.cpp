// The X11 window list: the window manager's managed windows through its EWMH
// hints, or the root's mapped top-level children when no EWMH window manager
// runs. Every request of one listing is sent before the first reply is read,
// so a listing costs a few round trips to the X server, whatever the number
// of windows.

#include "platform/freed.h"
#include "platform/logical_coordinates.h"
#include "windows/window_source.h"

#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <vector>

namespace tkl
{
namespace
{

using platform::Freed;

// Lists X11 windows and finds single ones over one XCB connection that the source object owns. A
// listing takes its candidates from the EWMH stacking list, or from the root's children when that
// can't be confirmed, then pairs _send and _receive for each candidate and filters the resulting
// facts. Titles missing from _NET_WM_NAME are fetched in a second batch, for the surviving windows
// only. window_by_handle uses the same request pair without the filters, while capture_handle
// walks up the window tree instead.
constexpr int MIN_WIDTH_EXCLUSIVE = 120;
// Both limits are exclusive and apply to the logical frame size, decorations included: a height of
// 80 is dropped, 81 is kept.
constexpr int MIN_HEIGHT_EXCLUSIVE = 80;
// The EWMH desktop value of a window shown on every desktop; such a window passes the desktop
// filter whichever desktop is current.
constexpr uint32_t ALL_DESKTOPS = 0xFFFFFFFF;
// The protocol counts property lengths in 32-bit units, so the limit is 1024 * 4 = 4096 bytes; a
// longer WM_NAME is cut there.
constexpr uint32_t MAX_TITLE_LONGS = 1024; // 4 KiB of title

// Collects a checked reply's error so that it never lands in the event queue.
struct ErrorSink {
    xcb_generic_error_t *error = nullptr;
    ~ErrorSink() { std::free(error); }
    // Frees the previous error first, so one sink can serve a whole series of replies. An error
    // obtained earlier is gone after the next call.
    xcb_generic_error_t **out()
    {
        std::free(error);
        error = nullptr;
        return &error;
    }
};

// The requests for one window, sent together.
struct WindowRequests {
    xcb_window_t window = XCB_NONE;
    xcb_get_geometry_cookie_t geometry{};
    xcb_translate_coordinates_cookie_t position{};
    xcb_get_property_cookie_t extents{};
    xcb_get_property_cookie_t net_name{};
    xcb_get_property_cookie_t pid{};
    xcb_get_property_cookie_t state{};
    xcb_get_property_cookie_t desktop{};
    xcb_get_property_cookie_t type{};
};

// What the replies say about one window.
struct WindowFacts {
    // Set only when both the geometry and the position reply arrived; device_frame means nothing
    // without it.
    bool exists = false;
    QRect device_frame;
    std::optional<QString> net_name; // _NET_WM_NAME, when set and not blank
    std::optional<qint64> pid;
    bool hidden = false;
    // Empty when the window carries no desktop property; list_windows then doesn't filter it by
    // desktop.
    std::optional<uint32_t> desktop;
    bool skipped_type = false;
};

class X11WindowSource final : public WindowSource
{
public:
    // Takes ownership of the connection, which the destructor closes. The EWMH atoms are fetched
    // here because the later property requests and comparisons use them, so a caller must check
    // usable() before using the object.
    X11WindowSource(xcb_connection_t *connection, int screen_number)
        : _connection(connection), _screen_number(screen_number)
    {
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_connection));
        // Steps to the root of the requested screen and stops early when the server has fewer
        // screens.
        for (int i = 0; i < screen_number && it.rem; ++i)
            xcb_screen_next(&it);
        _root = it.data ? it.data->root : XCB_NONE;
        xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(_connection, &_ewmh);
        _ewmh_ready = cookies && xcb_ewmh_init_atoms_replies(&_ewmh, cookies, nullptr);
    }

    ~X11WindowSource() override
    {
        // The EWMH data belongs to this connection, so it is released before the disconnect, and
        // only if its setup succeeded.
        if (_ewmh_ready)
            xcb_ewmh_connection_wipe(&_ewmh);
        xcb_disconnect(_connection);
    }

    // A copy would hold the same connection and disconnect it a second time.
    X11WindowSource(const X11WindowSource &) = delete;
    X11WindowSource &operator=(const X11WindowSource &) = delete;

    bool usable() const { return _root != XCB_NONE && _ewmh_ready; }

    std::vector<WindowInfo> list_windows() const override
    {
        std::optional<uint32_t> current_desktop;
        std::vector<xcb_window_t> candidates;
        // The assignment replaces whatever a failed attempt left in candidates. current_desktop
        // can still have been set by that attempt, and then the desktop filter applies to the
        // fallback list too.
        if (!_managed_windows(candidates, current_desktop))
            candidates = _mapped_top_level_windows();

        // All requests go out before the loop below reads its first reply. Calling _send and
        // _receive in one loop would cost a round trip per window.
        std::vector<WindowRequests> requests;
        requests.reserve(candidates.size());
        for (xcb_window_t window : candidates)
            requests.push_back(_send(window));

        const qint64 own_pid = QCoreApplication::applicationPid();
        std::vector<WindowInfo> windows;
        std::vector<std::pair<size_t, xcb_get_property_cookie_t>> untitled;
        for (WindowRequests &request : requests) {
            const WindowFacts facts = _receive(request);
            // A window without a pid never equals own_pid, so it stays in the list.
            if (!facts.exists || facts.hidden || facts.skipped_type || facts.pid == own_pid)
                continue;
            // Filters only when both desktops are known. With desktop 0 current, a window on
            // desktop 2 is skipped, while one on desktop 0, on all desktops or without the
            // property is kept.
            if (facts.desktop && current_desktop && *facts.desktop != ALL_DESKTOPS &&
                *facts.desktop != *current_desktop)
                continue;
            WindowInfo info = _info(request.window, facts);
            if (info.width <= MIN_WIDTH_EXCLUSIVE || info.height <= MIN_HEIGHT_EXCLUSIVE)
                continue;
            // Taken before the push_back, windows.size() is the index this record is about to get.
            // Only the request is sent here; the reply waits until the loop has ended, so that
            // untitled windows share the wait.
            if (!facts.net_name)
                untitled.emplace_back(windows.size(), _send_wm_name(request.window));
            windows.push_back(std::move(info));
        }
        for (const auto &[index, cookie] : untitled)
            windows[index].title = _receive_wm_name(cookie);
        return windows;
    }

    // The live rectangle and title; no filter applies, only the window must exist.
    std::optional<WindowInfo> window_by_handle(WindowHandle handle) const override
    {
        // X window ids have 32 bits and 0 means no window. Without the upper check the cast would
        // cut a larger handle down to some other window's id: 0x100000005 would become 5.
        if (handle <= 0 || handle > WindowHandle(UINT32_MAX))
            return std::nullopt;
        WindowRequests request = _send(xcb_window_t(handle));
        const WindowFacts facts = _receive(request);
        if (!facts.exists)
            return std::nullopt;
        WindowInfo info = _info(request.window, facts);
        if (!facts.net_name)
            info.title = _receive_wm_name(_send_wm_name(request.window));
        return info;
    }

    // The ancestor of the window that is a child of the root: the window
    // manager's frame, or the window itself when nothing reparented it.
    std::optional<WindowHandle> capture_handle(WindowHandle handle) const override
    {
        if (handle <= 0 || handle > WindowHandle(UINT32_MAX))
            return std::nullopt;
        xcb_window_t window = xcb_window_t(handle);
        // Each step needs the parent from the previous reply, so these requests can't be batched.
        // For a client inside a frame that is a child of the root, the first pass moves to the
        // frame and the second returns it. The root itself has no parent, so the query after it
        // fails and gives nothing. The depth limit bounds the number of round trips.
        for (int depth = 0; depth < 64; ++depth) {
            ErrorSink error;
            Freed<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(_connection, xcb_query_tree(_connection, window), error.out()));
            if (!tree)
                return std::nullopt;
            if (tree->parent == tree->root)
                return WindowHandle(window);
            window = tree->parent;
        }
        return std::nullopt;
    }

private:
    // The EWMH client list, front-most first, when a window manager that
    // follows EWMH runs; also reads the current desktop.
    bool _managed_windows(std::vector<xcb_window_t> &windows, std::optional<uint32_t> &current_desktop) const
    {
        // The requests below need a root window and the interned EWMH atoms.
        if (!usable())
            return false;
        // The three requests are independent, so they are sent together and wait for the server
        // once.
        const auto check_cookie = xcb_ewmh_get_supporting_wm_check(&_ewmh, _root);
        const auto stacking_cookie = xcb_ewmh_get_client_list_stacking(&_ewmh, _screen_number);
        const auto desktop_cookie = xcb_ewmh_get_current_desktop(&_ewmh, _screen_number);

        ErrorSink error;
        xcb_window_t check = XCB_NONE;
        const bool has_check =
            xcb_ewmh_get_supporting_wm_check_reply(&_ewmh, check_cookie, &check, error.out());
        xcb_ewmh_get_windows_reply_t stacking{};
        const bool has_stacking =
            xcb_ewmh_get_client_list_stacking_reply(&_ewmh, stacking_cookie, &stacking, error.out());
        uint32_t desktop = 0;
        if (xcb_ewmh_get_current_desktop_reply(&_ewmh, desktop_cookie, &desktop, error.out()))
            current_desktop = desktop;
        // Runs even when the check window is missing, because the reply's memory must be released
        // in either case. The ids are copied out before the wipe.
        if (has_stacking) {
            // The property lists bottom to top.
            for (uint32_t i = stacking.windows_len; i > 0; --i)
                windows.push_back(stacking.windows[i - 1]);
            xcb_ewmh_get_windows_reply_wipe(&stacking);
        }
        if (!has_check || !has_stacking)
            return false;
        // This check window has already pointed at itself once, so the extra round trip below is
        // saved on later listings.
        if (check == _confirmed_check)
            return true;
        // A window manager that has gone leaves its properties behind: its
        // check window must still exist and point at itself. (A new window
        // manager makes a new check window, so one confirmation per check
        // window is enough.)
        xcb_window_t confirmed = XCB_NONE;
        if (!xcb_ewmh_get_supporting_wm_check_reply(&_ewmh, xcb_ewmh_get_supporting_wm_check(&_ewmh, check),
                                                    &confirmed, error.out()) ||
            confirmed != check) {
            // The stacking list may be left over from a window manager that has gone, so it is
            // dropped and the caller falls back to the root's children.
            windows.clear();
            return false;
        }
        _confirmed_check = check;
        return true;
    }

    // The root's children that are mapped and viewable and not
    // override-redirect (menus, tooltips, overlays), front-most first.
    std::vector<xcb_window_t> _mapped_top_level_windows() const
    {
        std::vector<xcb_window_t> windows;
        if (_root == XCB_NONE)
            return windows;
        ErrorSink error;
        Freed<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(_connection, xcb_query_tree(_connection, _root), error.out()));
        if (!tree)
            return windows;
        const xcb_window_t *children = xcb_query_tree_children(tree.ptr);
        const int count = xcb_query_tree_children_length(tree.ptr);
        std::vector<xcb_get_window_attributes_cookie_t> cookies;
        cookies.reserve(size_t(count));
        // Sends one attribute request per child before reading any reply, so the number of
        // children doesn't multiply the round trips.
        for (int i = 0; i < count; ++i)
            cookies.push_back(xcb_get_window_attributes(_connection, children[i]));
        // The server returns children bottom to top, so walking backwards gives front-most first.
        // cookies and children share their indices, and children points into the tree reply, which
        // has to stay alive until the loop ends.
        for (int i = count; i > 0; --i) {
            Freed<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(_connection, cookies[size_t(i - 1)], error.out()));
            // The attributes are missing when the window was destroyed after the tree was read; it
            // is then left out.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                !attributes->override_redirect)
                windows.push_back(children[i - 1]);
        }
        return windows;
    }

    // Only queues requests and waits for nothing. Each result must go to _receive exactly once,
    // which collects the replies.
    WindowRequests _send(xcb_window_t window) const
    {
        WindowRequests r;
        r.window = window;
        r.geometry = xcb_get_geometry(_connection, window);
        // The geometry reply gives a position relative to the parent, which may be the window
        // manager's frame. Translating the window's own (0, 0) to the root gives its place on the
        // screen.
        r.position = xcb_translate_coordinates(_connection, window, _root, 0, 0);
        r.extents = xcb_ewmh_get_frame_extents(&_ewmh, window);
        r.net_name = xcb_ewmh_get_wm_name(&_ewmh, window);
        r.pid = xcb_ewmh_get_wm_pid(&_ewmh, window);
        r.state = xcb_ewmh_get_wm_state(&_ewmh, window);
        r.desktop = xcb_ewmh_get_wm_desktop(&_ewmh, window);
        r.type = xcb_ewmh_get_wm_window_type(&_ewmh, window);
        return r;
    }

    // Reads every reply of `r` (all of them, so none is left pending).
    WindowFacts _receive(WindowRequests &r) const
    {
        WindowFacts facts;
        ErrorSink error;
        Freed<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(_connection, r.geometry, error.out()));
        Freed<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(_connection, r.position, error.out()));

        xcb_ewmh_get_extents_reply_t extents{};
        // A window without the extents property counts as undecorated, with all four widths at
        // zero.
        if (!xcb_ewmh_get_frame_extents_reply(&_ewmh, r.extents, &extents, error.out()))
            extents = {};

        xcb_ewmh_get_utf8_strings_reply_t name{};
        // A blank name leaves net_name empty, which makes the callers ask for WM_NAME instead. The
        // text is copied into a QString before the wipe frees the reply.
        if (xcb_ewmh_get_wm_name_reply(&_ewmh, r.net_name, &name, error.out())) {
            const QString text = QString::fromUtf8(name.strings, qsizetype(name.strings_len)).trimmed();
            if (!text.isEmpty())
                facts.net_name = text;
            xcb_ewmh_get_utf8_strings_reply_wipe(&name);
        }

        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&_ewmh, r.pid, &pid, error.out()))
            facts.pid = pid;

        xcb_ewmh_get_atoms_reply_t state{};
        if (xcb_ewmh_get_wm_state_reply(&_ewmh, r.state, &state, error.out())) {
            // The state is a list of atoms in no particular order, so the whole list is searched.
            for (uint32_t i = 0; i < state.atoms_len; ++i)
                facts.hidden = facts.hidden || state.atoms[i] == _ewmh._NET_WM_STATE_HIDDEN;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }

        uint32_t desktop = 0;
        if (xcb_ewmh_get_wm_desktop_reply(&_ewmh, r.desktop, &desktop, error.out()))
            facts.desktop = desktop;

        xcb_ewmh_get_atoms_reply_t type{};
        if (xcb_ewmh_get_wm_window_type_reply(&_ewmh, r.type, &type, error.out())) {
            // A window may list several types; a single dock, desktop or splash entry among them
            // is enough to skip it.
            for (uint32_t i = 0; i < type.atoms_len; ++i) {
                const xcb_atom_t atom = type.atoms[i];
                facts.skipped_type = facts.skipped_type || atom == _ewmh._NET_WM_WINDOW_TYPE_DOCK ||
                                     atom == _ewmh._NET_WM_WINDOW_TYPE_DESKTOP ||
                                     atom == _ewmh._NET_WM_WINDOW_TYPE_SPLASH;
            }
            xcb_ewmh_get_atoms_reply_wipe(&type);
        }

        // Checked only after the last reply has been read: an earlier return would leave the
        // remaining cookies unread. A window destroyed after the listing ends up here, with exists
        // still false.
        if (!geometry || !position)
            return facts;
        facts.exists = true;
        // Widens the client area by the frame extents. A client at (105, 130) of 800x600 with
        // extents left 5, right 5, top 30, bottom 5 gives a frame at (100, 100) of 810x635.
        facts.device_frame = QRect(position->dst_x - int(extents.left), position->dst_y - int(extents.top),
                                   geometry->width + int(extents.left + extents.right),
                                   geometry->height + int(extents.top + extents.bottom));
        return facts;
    }

    // Expects facts with exists set. The title stays empty when net_name is missing, and the
    // caller has to fill it from WM_NAME.
    static WindowInfo _info(xcb_window_t window, const WindowFacts &facts)
    {
        const QRect frame = platform::device_to_logical(facts.device_frame);
        WindowInfo info;
        info.title = facts.net_name.value_or(QString());
        info.left = frame.x();
        info.top = frame.y();
        info.width = frame.width();
        info.height = frame.height();
        info.handle = WindowHandle(window);
        info.owner_pid = facts.pid;
        return info;
    }

    xcb_get_property_cookie_t _send_wm_name(xcb_window_t window) const
    {
        // Accepts any property type, because WM_NAME may be STRING or UTF8_STRING and the reader
        // decides by the type in the reply. The first 0 keeps the property in place, the second
        // reads from its start.
        return xcb_get_property(_connection, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                MAX_TITLE_LONGS);
    }

    // WM_NAME in UTF-8 when its type says so, else in Latin-1 (STRING);
    // "창" when it is missing or blank.
    QString _receive_wm_name(xcb_get_property_cookie_t cookie) const
    {
        ErrorSink error;
        Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(_connection, cookie, error.out()));
        QString title;
        // Text comes in 8-bit units; a missing property has format 0 and falls through to the
        // fallback title. The bytes aren't null-terminated, so the length is passed along.
        if (reply && reply->format == 8) {
            const auto *bytes = static_cast<const char *>(xcb_get_property_value(reply.ptr));
            const qsizetype length = xcb_get_property_value_length(reply.ptr);
            title = reply->type == _ewmh.UTF8_STRING ? QString::fromUtf8(bytes, length)
                                                     : QString::fromLatin1(bytes, length);
            title = title.trimmed();
        }
        return title.isEmpty() ? QStringLiteral("창") : title;
    }

    xcb_connection_t *_connection;
    int _screen_number = 0;
    xcb_window_t _root = XCB_NONE;
    // Mutable because the xcb_ewmh calls take a non-const pointer, while the listing methods are
    // const.
    mutable xcb_ewmh_connection_t _ewmh{};
    bool _ewmh_ready = false;
    // The last check window that was seen to point at itself; written by _managed_windows to skip
    // repeated confirmation.
    mutable xcb_window_t _confirmed_check = XCB_NONE;
};

} // namespace

// Connects to the default display. From make_unique on, the source owns the connection, so
// returning nullptr for an unusable one also disconnects.
std::unique_ptr<WindowSource> native_x11_window_source()
{
    int screen_number = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen_number);
    if (!connection)
        return nullptr;
    // A failed xcb_connect still returns a connection object, which has to be released with
    // xcb_disconnect.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    auto source = std::make_unique<X11WindowSource>(connection, screen_number);
    if (!source->usable())
        return nullptr;
    return source;
}

} // namespace tkl
