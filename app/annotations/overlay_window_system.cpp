#include "annotations/overlay_window_system.h"

#include <QWidget>

namespace tkl
{

namespace
{

// Lets the mouse through `widget` or not; `unmanaged`: kept from the window
// manager whatever the mouse does.
void pass_mouse_through(QWidget *widget, bool pass_through, bool unmanaged)
{
    if (widget == nullptr)
        return;
    const bool was_visible = widget->isVisible();
    widget->setWindowFlags(widget->windowFlags()
                               .setFlag(Qt::WindowTransparentForInput, pass_through)
                               .setFlag(Qt::BypassWindowManagerHint, pass_through || unmanaged));
    if (was_visible) {
        widget->show();
        widget->raise();
    }
}

} // namespace

void QtOverlayWindowSystem::set_mouse_pass_through(QWidget *widget, bool pass_through) const
{
    // An X11 window manager wraps the windows it manages in frames of its
    // own, and a frame takes the clicks that the window inside lets through:
    // while passing the mouse through, the window is not managed (it is
    // override-redirect). While it takes the mouse it is managed again, so
    // that the bars beside it stay above it in the window manager's stack.
    pass_mouse_through(widget, pass_through, false);
}

void UnmanagedOverlayWindowSystem::set_mouse_pass_through(QWidget *widget, bool pass_through) const
{
    pass_mouse_through(widget, pass_through, true);
}

void UnmanagedOverlayWindowSystem::prepare(QWidget *widget) const
{
    if (widget != nullptr)
        widget->setWindowFlag(Qt::BypassWindowManagerHint, true);
}

void QtOverlayWindowSystem::keep_in_front(QWidget *widget, bool) const
{
    if (widget != nullptr)
        widget->raise();
}

} // namespace tkl
