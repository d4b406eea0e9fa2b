#pragma once

#include <QPoint>
#include <QRect>

#include <vector>

namespace tkl::platform
{

// One monitor as Qt sees it: its rectangle in Qt's global logical coordinates
// and how many device pixels one logical pixel holds there. Where Qt scales
// the coordinates itself (Windows per-monitor DPI, Linux with a scale factor),
// a monitor's top-left corner is the same point in both spaces and everything
// inside it is scaled about that corner.
struct MonitorScale {
    QRect logical;
    double ratio = 1.0;
};

// The conversion between Qt's logical desktop coordinates and the device
// pixels of the screen, monitor by monitor. Edges are converted, so rectangles
// that touch in one space touch in the other. With no monitor scaled it is
// the identity.
class ScreenScales
{
public:
    ScreenScales() = default;
    explicit ScreenScales(std::vector<MonitorScale> monitors);

    // The monitors of the running Qt application (QScreen geometry and device
    // pixel ratio); the identity without a GUI application. Only for systems
    // where Qt scales coordinates itself: on macOS the system does, and Qt's
    // coordinates are already the window server's points.
    static ScreenScales from_application();

    bool is_identity() const;

    // The device pixels covering a logical rectangle: each monitor converts
    // its own part, and the result bounds them. A rectangle on no monitor is
    // converted with the nearest one.
    QRect to_device(const QRect &logical) const;

    // A device rectangle (a window frame) in logical coordinates, converted
    // with the monitor it overlaps most, else the nearest.
    QRect to_logical(const QRect &device) const;

private:
    QRect _device_rect(const MonitorScale &monitor) const;
    const MonitorScale &_nearest(const QRect &rect, bool device) const;

    std::vector<MonitorScale> _monitors;
};

} // namespace tkl::platform
