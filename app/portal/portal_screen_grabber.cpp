/*
 * Turns one finished picture of the desktop into a grabber that cuts rectangles out of memory. The
 * opener asks the portal for a screenshot, blocks in a local event loop until the answer is there,
 * and pairs the picture with the logical geometry of Qt's screens. Each grab clips the logical
 * rectangle to the bounds of all monitors, scales it to the picture's pixels and copies those
 * rows. The picture and the monitor list are set in the constructor and only read afterwards, so
 * later grabs show the same moment.
 */
#include "portal/portal_screen_grabber.h"

#include "platform/error.h"
#include "portal/log.h"
#include "portal/portal_screenshot.h"

#include <QDBusConnection>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace tkl::portal
{

PictureScreenGrabber::PictureScreenGrabber(QImage picture, std::vector<QRect> screens)
    : _picture(std::move(picture).convertToFormat(QImage::Format_RGB888))
{
    std::vector<platform::GrabRect> rects;
    for (const QRect &screen : screens)
        rects.push_back(platform::as_grab_rect(screen));
    // With no screens given, the picture itself is the one monitor, which makes the scale 1 and
    // leaves entry 0 for monitors() and grab().
    if (rects.empty())
        rects.push_back({0, 0, _picture.width(), _picture.height()});
    _monitors.push_back(platform::bounding_rect(rects));
    _monitors.insert(_monitors.end(), rects.begin(), rects.end());
}

std::vector<platform::GrabRect> PictureScreenGrabber::monitors()
{
    return _monitors;
}

platform::GrabbedImage PictureScreenGrabber::grab(const platform::GrabRect &rect)
{
    const platform::GrabRect bounds = _monitors.front();
    const platform::GrabRect part = platform::clip_to_screen(rect, bounds);
    // The picture's pixels for each logical one, across and down.
    const double scale_x = double(_picture.width()) / bounds.width;
    const double scale_y = double(_picture.height()) / bounds.height;
    // Edges are rounded rather than widths, so neighbouring rectangles meet without a gap or
    // overlap. At scale 1.5, left 0 and width 1 covers pixels 0 to 1, and left 1 and width 1
    // covers pixel 2. The -1 is there because QRect's corner points are inclusive.
    const QRect device = QRect(QPoint(int(std::lround((part.left - bounds.left) * scale_x)),
                                      int(std::lround((part.top - bounds.top) * scale_y))),
                               QPoint(int(std::lround((part.left - bounds.left + part.width) * scale_x)) - 1,
                                      int(std::lround((part.top - bounds.top + part.height) * scale_y)) - 1))
                             .intersected(_picture.rect());
    if (device.isEmpty())
        throw Error(QStringLiteral("선택한 영역이 화면 밖에 있습니다."));
    platform::GrabbedImage image;
    image.width = device.width();
    image.height = device.height();
    const int row_bytes = image.width * 3;
    image.rgb.resize(qsizetype(row_bytes) * image.height);
    // Rows are copied one at a time because QImage pads its lines to 4 bytes and the result is
    // packed: 5 pixels take 15 bytes here but 16 in the picture.
    for (int y = 0; y < image.height; ++y)
        std::memcpy(image.rgb.data() + qsizetype(y) * row_bytes,
                    _picture.constScanLine(device.top() + y) + qsizetype(device.left()) * 3,
                    size_t(row_bytes));
    return image;
}

platform::ScreenGrabberOpener portal_screen_grabber_opener(const Timeouts &timeouts)
{
    return [timeouts]() -> std::unique_ptr<platform::ScreenGrabber> {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus there is no portal to wait for.
        if (!bus.isConnected())
            throw Error(failure_message(Feature::screenshot, Response{Outcome::no_portal, {}, {}}));
        PortalClient client(bus, timeouts);
        std::optional<ScreenshotResult> result;
        QEventLoop loop;
        take_screenshot(client, &loop, [&](const ScreenshotResult &answer) {
            result = answer;
            loop.quit();
        });
        // An answer that is already there must skip the loop, because a quit() before exec() has
        // no effect and the wait would not end.
        if (!result)
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        // The loop can also end without an answer, for instance when the application quits; that
        // is reported as timed_out.
        if (!result || !result->response.done()) {
            const Response response = result ? result->response : Response{Outcome::timed_out, {}, {}};
            qCWarning(portal_log).noquote() << "screenshot:" << response.detail;
            if (response.outcome == Outcome::refused)
                throw Declined(failure_message(Feature::screenshot, response));
            throw Error(failure_message(Feature::screenshot, response));
        }
        std::vector<QRect> screens;
        for (const QScreen *screen : QGuiApplication::screens())
            screens.push_back(screen->geometry());
        return std::make_unique<PictureScreenGrabber>(std::move(result->image), std::move(screens));
    };
}

} // namespace tkl::portal
