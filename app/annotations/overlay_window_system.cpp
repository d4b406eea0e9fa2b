#include "annotations/overlay_window_system.h"

#include <QWidget>

namespace tkl
{

void QtOverlayWindowSystem::set_mouse_pass_through(QWidget *widget, bool pass_through) const
{
    if (widget == nullptr)
        return;
    const bool was_visible = widget->isVisible();
    widget->setWindowFlag(Qt::WindowTransparentForInput, pass_through);
    if (was_visible) {
        widget->show();
        widget->raise();
    }
}

void QtOverlayWindowSystem::keep_in_front(QWidget *widget, bool) const
{
    if (widget != nullptr)
        widget->raise();
}

} // namespace tkl
