#pragma once

#include <QByteArray>

#include <memory>
#include <vector>

namespace tkl::platform {

// A rectangle of the desktop in Qt's global logical coordinates.
struct GrabRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Pixels of one grab: 8-bit RGB triples, rows top to bottom, no padding.
struct GrabbedImage {
    int width = 0;
    int height = 0;
    QByteArray rgb;
};

// One use of the screen: opened, asked, closed. Failures throw tkl::Error.
class ScreenGrabber {
public:
    virtual ~ScreenGrabber() = default;

    // Entry 0 bounds all monitors together; the monitors follow.
    virtual std::vector<GrabRect> monitors() = 0;
    virtual GrabbedImage grab(const GrabRect &rect) = 0;
};

// The grabber of the running platform. Throws tkl::Error when the screen can't
// be opened.
std::unique_ptr<ScreenGrabber> open_screen_grabber();

} // namespace tkl::platform
