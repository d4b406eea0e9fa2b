#pragma once

#include "windows/window_info.h"

#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

namespace tkl
{

// Where window information comes from. One implementation per platform; the
// platform bundle picks the running system's.
// Tests inject their own implementation wherever a WindowSource is taken.
// No operation raises: failures give an empty list or no window.
class WindowSource
{
public:
    virtual ~WindowSource() = default;

    // Top-level windows of every process, front-most first.
    virtual std::vector<WindowInfo> list_windows() const = 0;

    // A fresh record of one window, or nothing when it can't be found.
    virtual std::optional<WindowInfo> window_by_handle(WindowHandle handle) const = 0;

    // The window whose picture a capture that follows this window records,
    // decorations included (on X11 the window manager's frame around it).
    // Nothing where captures go by rectangle or title.
    virtual std::optional<WindowHandle> capture_handle(WindowHandle) const { return std::nullopt; }
};

// Finds no windows (Linux and every system without a window service).
class NullWindowSource final : public WindowSource
{
public:
    std::vector<WindowInfo> list_windows() const override { return {}; }
    std::optional<WindowInfo> window_by_handle(WindowHandle) const override { return std::nullopt; }
};

// The macOS window list: a thin native reader returns the window server's
// dictionaries as neutral values (numbers, strings, nested maps), and this
// class converts and filters them.
struct MacWindowQuery {
    // false: on-screen windows without desktop elements, relative to no window.
    // true: only the window `window_number`.
    bool including_window = false;
    WindowHandle window_number = 0;
};
using MacWindowListReader = std::function<QVariantList(const MacWindowQuery &)>;

class MacWindowSource final : public WindowSource
{
public:
    // An empty reader (no framework bridge) lists nothing.
    explicit MacWindowSource(MacWindowListReader reader);

    std::vector<WindowInfo> list_windows() const override;
    std::optional<WindowInfo> window_by_handle(WindowHandle handle) const override;

private:
    QVariantList _read(const MacWindowQuery &query) const;

    MacWindowListReader _reader;
};

// Rounds to the nearest integer, ties to the even neighbour (2.5 -> 2, 3.5 -> 4).
// Nothing for values that are not finite or do not fit an int.
std::optional<int> round_half_even(double value);

// One window-server dictionary (keys "kCGWindowLayer", "kCGWindowAlpha",
// "kCGWindowBounds" with "X", "Y", "Width", "Height", "kCGWindowOwnerName",
// "kCGWindowName", "kCGWindowNumber", "kCGWindowOwnerPID") as a WindowInfo;
// nothing when the window is filtered out or a value can't be converted.
std::optional<WindowInfo> window_info_from_mac_dictionary(const QVariantMap &dictionary);

// The system's own window lists, each defined only in the build of its
// system (the platform bundle's native services pick them up).
MacWindowListReader native_mac_window_reader();
std::unique_ptr<WindowSource> native_win32_window_source();
// The X11 window list (XCB and the window manager's EWMH hints); nullptr when
// no X display can be opened.
std::unique_ptr<WindowSource> native_x11_window_source();

// The front-most window of another process (owner pid != own_pid) holding the
// point: by its title strip with title_bar_only, else anywhere in its frame.
std::optional<WindowInfo> window_at_point(const WindowSource &source, int x, int y,
                                          bool title_bar_only = true,
                                          int title_bar_height = WindowInfo::DEFAULT_TITLE_BAR_HEIGHT,
                                          std::optional<qint64> own_pid = std::nullopt);

// The window with that handle, looked up afresh; nothing for an absent handle.
std::optional<WindowInfo> get_window_by_handle(const WindowSource &source,
                                               std::optional<WindowHandle> handle);

} // namespace tkl
