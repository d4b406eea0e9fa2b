#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tkl::platform
{

// A rectangle of the desktop in Qt's global logical coordinates.
struct GrabRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline QRect as_qrect(const GrabRect &r)
{
    return QRect(r.left, r.top, r.width, r.height);
}
inline GrabRect as_grab_rect(const QRect &r)
{
    return {r.left(), r.top(), r.width(), r.height()};
}

// Where the 8-bit channels sit in a 32-bit pixel (bit shifts).
struct PixelLayout {
    int red_shift = 16;
    int green_shift = 8;
    int blue_shift = 0;
};

// Pixels of one grab, rows top to bottom: 8-bit RGB triples without padding
// in `rgb`, or (with `rgb` empty) the screen's own 32-bit pixels in `pixels`,
// `stride` bytes apart, their channels where `layout` says. Use rgb_bytes()
// where RGB triples are needed.
struct GrabbedImage {
    int width = 0;
    int height = 0;
    QByteArray rgb;
    std::shared_ptr<const uint8_t> pixels;
    std::ptrdiff_t stride = 0;
    PixelLayout layout;
};

// The RGB triples of `image`, converted from its 32-bit pixels when it holds those.
QByteArray rgb_bytes(const GrabbedImage &image);
// `image` as a QImage of 32-bit RGB pixels. 32-bit pixels already in Qt's
// order are shared, not copied: the QImage keeps them alive and copies them
// only when it is written to.
QImage to_qimage(const GrabbedImage &image);

// One use of the screen: opened, asked, closed. Failures throw tkl::Error.
class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;

    // Entry 0 bounds all monitors together; the monitors follow.
    virtual std::vector<GrabRect> monitors() = 0;
    virtual GrabbedImage grab(const GrabRect &rect) = 0;
};

// Helpers shared by the platform grabbers.

// The smallest rectangle holding every one of `rects` (empty when there are none).
GrabRect bounding_rect(const std::vector<GrabRect> &rects);

// The part of `rect` inside `screen`. Throws tkl::Error when they do not overlap.
GrabRect clip_to_screen(const GrabRect &rect, const GrabRect &screen);

// Converts `rows` rows of `width` 32-bit pixels (`stride` pixels apart) into
// RGB triples at `out`.
void pixels_to_rgb(const uint32_t *pixels, int width, int rows, std::ptrdiff_t stride, uint8_t *out,
                   PixelLayout layout = {});

// An opener of the screen for one grab.
using ScreenGrabberOpener = std::function<std::unique_ptr<ScreenGrabber>()>;

// Where the screen can't be grabbed: the opener throws tkl::Error with
// `message`, which says what the user can do instead.
ScreenGrabberOpener unavailable_screen_grabber(const QString &message);

// The systems' own grabbers, each defined only in the build of its system.
// Each throws tkl::Error when the screen can't be opened.

// The shared memory X11 grabs go through, kept from one to the next (a
// fresh segment costs the X server a page fault for every page it writes).
class X11SegmentKeeper;
std::shared_ptr<X11SegmentKeeper> make_x11_segment_keeper();

// What the X11 grabber is told of its display.
struct X11ScreenOptions {
    QByteArray display;        // the X display's name; empty: the X library's default
    bool shared_memory = true; // false: GetImage only, never MIT-SHM
    // Where grabs keep their segment; null: a fresh one each time.
    std::shared_ptr<X11SegmentKeeper> keeper;
};
std::unique_ptr<ScreenGrabber> open_x11_screen_grabber(const X11ScreenOptions &options);
// Readies what a whole-screen grab needs ahead of the first one (the X
// server's shared memory). Errors are left for the grabs themselves to
// report. It may take a tenth of a second: call it off the window's thread.
void prepare_x11_screen_grabs(const X11ScreenOptions &options);
std::unique_ptr<ScreenGrabber> open_mac_screen_grabber();
std::unique_ptr<ScreenGrabber> open_gdi_screen_grabber();

} // namespace tkl::platform
