#pragma once

#include <functional>
#include <memory>

class QWidget;

namespace tkl
{

// What the window system does for overlay windows (the canvas, the recording
// frame, its bars, the window selector). The portable version uses Qt alone;
// on macOS the AppKit version keeps the windows floating in front of other
// applications. The platform bundle picks one; tests inject their own.
class OverlayWindowSystem
{
public:
    virtual ~OverlayWindowSystem() = default;

    // Lets the mouse through `widget` to the applications below, or not.
    virtual void set_mouse_pass_through(QWidget *widget, bool pass_through) const = 0;
    // Keeps `widget` in front of other windows (run again and again while a
    // recording shows its overlay); `ignores_mouse` as for the pass-through.
    virtual void keep_in_front(QWidget *widget, bool ignores_mouse) const = 0;
    // Brings the program and `widget` to the front so that the widget takes the
    // mouse and the keyboard at once. True when native steps ran.
    virtual bool activate_selector_window(QWidget *widget) const = 0;
    // Calls `on_right_click` for right mouse-downs that go to other
    // applications. Returns a token for remove_right_click_monitor, or null
    // when the system has no such monitor.
    virtual void *install_right_click_monitor(std::function<void()> on_right_click) const = 0;
    virtual void remove_right_click_monitor(void *token) const = 0;
    // Readies one window of the overlay (the border, bars and canvas around
    // a recording) before it is first shown; nothing by default.
    virtual void prepare(QWidget * /*widget*/) const {}
};

// Qt alone: pass-through by window flag (shown again when it was visible),
// a window that lets the mouse through kept out of the window manager's
// frames, raising for staying in front, no activation steps, no right-click
// monitor.
class QtOverlayWindowSystem : public OverlayWindowSystem
{
public:
    void set_mouse_pass_through(QWidget *widget, bool pass_through) const override;
    void keep_in_front(QWidget *widget, bool ignores_mouse) const override;
    bool activate_selector_window(QWidget *) const override { return false; }
    void *install_right_click_monitor(std::function<void()>) const override { return nullptr; }
    void remove_right_click_monitor(void *) const override {}
};

// A desktop whose window manager places windows as it likes (a Wayland
// compositor managing XWayland's windows tiles them or centres them): the
// overlay's windows are kept out of its hands altogether (override-redirect),
// so that each stands exactly where it is put, always above the managed
// windows, and shows in the desktop's own picture of the screen.
class UnmanagedOverlayWindowSystem : public QtOverlayWindowSystem
{
public:
    void set_mouse_pass_through(QWidget *widget, bool pass_through) const override;
    void prepare(QWidget *widget) const override;
};

} // namespace tkl
