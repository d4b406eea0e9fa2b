/*
 * Converts rectangles between Qt's logical coordinates and device pixels, scaling about the
 * top-left corner of a monitor. Both directions return their input unchanged when no monitor is
 * scaled or the rectangle is empty. Otherwise to_device() joins the parts converted by each
 * monitor, while to_logical() picks one monitor for the whole rectangle; both fall back on the
 * nearest monitor when nothing overlaps. The monitor list is a snapshot, so later screen changes
 * need a new object.
 */
#include "platform/screen_scale.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tkl::platform
{
namespace
{

// A coordinate scaled about `origin`, rounded to the nearest whole pixel.
int scaled(int value, int origin, double factor)
{
    // Halves round away from zero: 101 about origin 0 at 1.5 is 151.5 and gives 152.
    return origin + int(std::lround((value - origin) * factor));
}

QRect scaled_rect(const QRect &rect, const QPoint &origin, double factor)
{
    const int left = scaled(rect.left(), origin.x(), factor);
    const int top = scaled(rect.top(), origin.y(), factor);
    // The far edge is left + width, not QRect::right(), which is one less. Scaling edges rather
    // than sizes keeps neighbours touching: at 1.5, columns 0-1 and 1-2 become 0-2 and 2-3.
    const int right = scaled(rect.left() + rect.width(), origin.x(), factor);
    const int bottom = scaled(rect.top() + rect.height(), origin.y(), factor);
    return QRect(left, top, right - left, bottom - top);
}

// Squared distance between the centre of `rect` and the nearest point of `area`.
double distance_squared(const QRect &rect, const QRect &area)
{
    const double x = rect.x() + rect.width() / 2.0, y = rect.y() + rect.height() / 2.0;
    // Zero when the centre lies within the area's span, otherwise the gap to the nearer edge.
    const double dx = std::max({double(area.left()) - x, 0.0, x - (area.left() + area.width())});
    const double dy = std::max({double(area.top()) - y, 0.0, y - (area.top() + area.height())});
    return dx * dx + dy * dy;
}

} // namespace

ScreenScales::ScreenScales(std::vector<MonitorScale> monitors) : _monitors(std::move(monitors))
{
}

ScreenScales ScreenScales::from_application()
{
    std::vector<MonitorScale> monitors;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        for (const QScreen *screen : QGuiApplication::screens())
            monitors.push_back({screen->geometry(), screen->devicePixelRatio()});
    return ScreenScales(std::move(monitors));
}

// True for an empty list too, so code past this check can rely on at least one monitor, as
// _nearest() must for front().
bool ScreenScales::is_identity() const
{
    for (const MonitorScale &monitor : _monitors)
        if (monitor.ratio != 1.0)
            return false;
    return true;
}

QRect ScreenScales::_device_rect(const MonitorScale &monitor) const
{
    return scaled_rect(monitor.logical, monitor.logical.topLeft(), monitor.ratio);
}

const MonitorScale &ScreenScales::_nearest(const QRect &rect, bool device) const
{
    const MonitorScale *best = &_monitors.front();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const MonitorScale &monitor : _monitors) {
        const double distance = distance_squared(rect, device ? _device_rect(monitor) : monitor.logical);
        if (distance < best_distance) {
            best_distance = distance;
            best = &monitor;
        }
    }
    return *best;
}

QRect ScreenScales::to_device(const QRect &logical) const
{
    if (is_identity() || logical.isEmpty())
        return logical;
    QRect device;
    for (const MonitorScale &monitor : _monitors) {
        // With a 1.0 monitor ending at x 1920 and a 1.5 one starting there, logical 1900-2020
        // splits into 1900-1920, kept, and 1920-2020, which becomes 1920-2070; the union is
        // 1900-2070.
        const QRect part = logical.intersected(monitor.logical);
        if (!part.isEmpty())
            device |= scaled_rect(part, monitor.logical.topLeft(), monitor.ratio);
    }
    if (device.isEmpty()) {
        const MonitorScale &monitor = _nearest(logical, false);
        device = scaled_rect(logical, monitor.logical.topLeft(), monitor.ratio);
    }
    return device;
}

QRect ScreenScales::to_logical(const QRect &device) const
{
    if (is_identity() || device.isEmpty())
        return device;
    const MonitorScale *chosen = nullptr;
    qint64 most = 0;
    for (const MonitorScale &monitor : _monitors) {
        const QRect overlap = device.intersected(_device_rect(monitor));
        // 64-bit, so the product of two int sides can't overflow. On equal areas the earlier
        // monitor stays chosen.
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (!overlap.isEmpty() && area > most) {
            most = area;
            chosen = &monitor;
        }
    }
    if (!chosen)
        chosen = &_nearest(device, true);
    // The corner is shared by both spaces, so the logical one serves as origin: at 1.5 with the
    // corner at 1920, device x 2070 returns to 2020.
    return scaled_rect(device, chosen->logical.topLeft(), 1.0 / chosen->ratio);
}

} // namespace tkl::platform
