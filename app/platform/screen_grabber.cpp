/*
 * Holds the geometry and pixel conversions around screen grabbing. Rectangles are combined or
 * clipped by their edges and turned back into position and size. A grabbed image carries either
 * shared 32-bit pixels or packed RGB bytes; rgb_bytes() and to_qimage() accept both and copy only
 * where the layout requires it.
 */
#include "platform/screen_grabber.h"

#include "platform/error.h"

#include <algorithm>

namespace tkl::platform
{

ScreenGrabberOpener unavailable_screen_grabber(const QString &message)
{
    // The error appears when the opener is called, not when it is made.
    return [message]() -> std::unique_ptr<ScreenGrabber> { throw Error(message); };
}

// Screens at (0, 0, 1920×1080) and (-1280, 0, 1280×1024) give left -1280 and right 1920, so the
// result is (-1280, 0, 3200×1080).
GrabRect bounding_rect(const std::vector<GrabRect> &rects)
{
    if (rects.empty())
        return {};
    int left = rects.front().left, top = rects.front().top;
    int right = left + rects.front().width, bottom = top + rects.front().height;
    for (const GrabRect &r : rects) {
        left = std::min(left, r.left);
        top = std::min(top, r.top);
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.top + r.height);
    }
    return {left, top, right - left, bottom - top};
}

// A rectangle (-10, 20, 100×50) on a 1920×1080 screen at the origin keeps the columns 0 to 90 and
// becomes (0, 20, 90×50). A negative size counts as 0 and ends in the error.
GrabRect clip_to_screen(const GrabRect &rect, const GrabRect &screen)
{
    const int left = std::max(rect.left, screen.left);
    const int top = std::max(rect.top, screen.top);
    const int right = std::min(rect.left + std::max(rect.width, 0), screen.left + screen.width);
    const int bottom = std::min(rect.top + std::max(rect.height, 0), screen.top + screen.height);
    if (right <= left || bottom <= top)
        throw Error(
            QStringLiteral(
                "화면을 캡처할 수 없습니다: 영역 (%1, %2, %3×%4)이 화면 (%5, %6, %7×%8) 밖에 있습니다")
                .arg(rect.left)
                .arg(rect.top)
                .arg(rect.width)
                .arg(rect.height)
                .arg(screen.left)
                .arg(screen.top)
                .arg(screen.width)
                .arg(screen.height));
    return {left, top, right - left, bottom - top};
}

void pixels_to_rgb(const uint32_t *pixels, int width, int rows, std::ptrdiff_t stride, uint8_t *out,
                   PixelLayout layout)
{
    const bool xrgb = layout.red_shift == 16 && layout.green_shift == 8 && layout.blue_shift == 0;
    for (int y = 0; y < rows; ++y) {
        // The stride counts pixels, not bytes, and may exceed the width; the output has no row
        // padding and needs width * rows * 3 bytes.
        const uint32_t *row = pixels + y * stride;
        if (xrgb) { // the common case, kept simple enough to vectorise
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                out[0] = uint8_t(p >> 16);
                out[1] = uint8_t(p >> 8);
                out[2] = uint8_t(p);
                out += 3;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint32_t p = row[x];
            out[0] = uint8_t(p >> layout.red_shift);
            out[1] = uint8_t(p >> layout.green_shift);
            out[2] = uint8_t(p >> layout.blue_shift);
            out += 3;
        }
    }
}

QByteArray rgb_bytes(const GrabbedImage &image)
{
    if (!image.pixels)
        return image.rgb;
    QByteArray rgb(qsizetype(image.width) * image.height * 3, Qt::Uninitialized);
    pixels_to_rgb(reinterpret_cast<const uint32_t *>(image.pixels.get()), image.width, image.height,
                  image.stride / 4, reinterpret_cast<uint8_t *>(rgb.data()), image.layout);
    return rgb;
}

QImage to_qimage(const GrabbedImage &image)
{
    if (image.pixels && image.width > 0 && image.height > 0 && image.layout.red_shift == 16 &&
        image.layout.green_shift == 8 && image.layout.blue_shift == 0) {
        // The image uses the grabbed pixels without copying them. This heap-held reference keeps
        // them alive until QImage calls the cleanup function, which deletes it.
        auto *held = new std::shared_ptr<const uint8_t>(image.pixels);
        return QImage(
            held->get(), image.width, image.height, image.stride, QImage::Format_RGB32,
            [](void *info) { delete static_cast<std::shared_ptr<const uint8_t> *>(info); }, held);
    }
    // The rows are packed, so their length is passed: 5 pixels take 15 bytes, where QImage would
    // otherwise assume 16. The conversion makes its own copy before rgb goes away.
    const QByteArray rgb = rgb_bytes(image);
    return QImage(reinterpret_cast<const uchar *>(rgb.constData()), image.width, image.height,
                  qsizetype(image.width) * 3, QImage::Format_RGB888)
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace tkl::platform
