#include "platform/logical_coordinates.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace tkl::platform
{
namespace
{

struct ScreenScale {
    QPoint origin; // the same in both spaces
    double ratio = 1.0;
};

QRect device_area(const QScreen *screen)
{
    const QRect logical = screen->geometry();
    const double ratio = screen->devicePixelRatio();
    return {logical.topLeft(),
            QSize(int(std::lround(logical.width() * ratio)), int(std::lround(logical.height() * ratio)))};
}

// The scale of the screen holding `point` (in device pixels when `device`,
// else in logical coordinates); the primary screen's when none holds it.
ScreenScale scale_at(const QPoint &point, bool device)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QScreen *found = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens()) {
        if ((device ? device_area(screen) : screen->geometry()).contains(point)) {
            found = screen;
            break;
        }
    }
    if (!found)
        return {};
    return {found->geometry().topLeft(), found->devicePixelRatio()};
}

// Maps the edges [from, to) by `factor` around `origin`, keeping every pixel.
QRect map_edges(const QRect &rect, const ScreenScale &scale, double factor)
{
    const auto low = [&](int value, int origin) {
        return origin + int(std::floor((value - origin) * factor + 1e-9));
    };
    const auto high = [&](int value, int origin) {
        return origin + int(std::ceil((value - origin) * factor - 1e-9));
    };
    const int left = low(rect.x(), scale.origin.x());
    const int top = low(rect.y(), scale.origin.y());
    const int right = high(rect.x() + rect.width(), scale.origin.x());
    const int bottom = high(rect.y() + rect.height(), scale.origin.y());
    return {left, top, right - left, bottom - top};
}

} // namespace

QRect device_to_logical(const QRect &device)
{
    const ScreenScale scale = scale_at(device.topLeft(), true);
    if (scale.ratio == 1.0)
        return device;
    return map_edges(device, scale, 1.0 / scale.ratio);
}

QRect logical_to_device(const QRect &logical)
{
    const ScreenScale scale = scale_at(logical.topLeft(), false);
    if (scale.ratio == 1.0)
        return logical;
    return map_edges(logical, scale, scale.ratio);
}

} // namespace tkl::platform
