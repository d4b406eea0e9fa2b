#pragma once

#include <QRect>

namespace tkl::platform
{

// Converts a rectangle of the display server's pixels (X11 root coordinates)
// into Qt's global logical coordinates, those of QScreen::virtualGeometry.
// The screen that holds the rectangle's top-left corner gives the scale
// (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS); screens keep their top-left
// corner in both spaces. The result covers every pixel of `device`: left and
// top round down, right and bottom up. Without a Qt GUI application, or at a
// scale of 1, the rectangle is returned as it is.
QRect device_to_logical(const QRect &device);

// The other way: the device pixels that a logical rectangle covers.
QRect logical_to_device(const QRect &logical);

} // namespace tkl::platform
