// Screen grabber for macOS over CoreGraphics. Display bounds are in global
// points with the origin at the top-left of the main display, the same space
// as Qt's global coordinates. A grab returns the displays' own pixels, so on a
// Retina display the image is larger than the rectangle in points.

#include "platform/screen_grabber.h"

#include "platform/error.h"

#include <CoreGraphics/CoreGraphics.h>

namespace tkl::platform
{
namespace
{

GrabRect to_grab_rect(CGRect r)
{
    return {int(CGRectGetMinX(r)), int(CGRectGetMinY(r)), int(CGRectGetWidth(r)), int(CGRectGetHeight(r))};
}

class CgScreenGrabber final : public ScreenGrabber
{
public:
    std::vector<GrabRect> monitors() override
    {
        CGDirectDisplayID ids[32];
        uint32_t count = 0;
        const CGError error = CGGetActiveDisplayList(32, ids, &count);
        if (error != kCGErrorSuccess || count == 0)
            throw Error(QStringLiteral("화면 목록을 읽을 수 없습니다: CoreGraphics 오류 %1").arg(int(error)));
        std::vector<GrabRect> list;
        for (uint32_t i = 0; i < count; ++i)
            list.push_back(to_grab_rect(CGDisplayBounds(ids[i])));
        list.insert(list.begin(), bounding_rect(list));
        return list;
    }

    GrabbedImage grab(const GrabRect &rect) override
    {
        const GrabRect r = clip_to_screen(rect, monitors().front());
        CGImageRef shot =
            CGWindowListCreateImage(CGRectMake(r.left, r.top, r.width, r.height),
                                    kCGWindowListOptionOnScreenOnly, kCGNullWindowID, kCGWindowImageDefault);
        if (!shot)
            throw Error(QStringLiteral("화면을 캡처할 수 없습니다: 화면 기록 권한이 없거나 "
                                       "CoreGraphics가 이미지를 만들지 못했습니다"));
        GrabbedImage image;
        image.width = int(CGImageGetWidth(shot));
        image.height = int(CGImageGetHeight(shot));
        // Drawn into our own XRGB bitmap (B G R X in memory), whatever the display's format is.
        std::vector<uint32_t> pixels(size_t(image.width) * size_t(image.height));
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGContextRef context = CGBitmapContextCreate(
            pixels.data(), size_t(image.width), size_t(image.height), 8, size_t(image.width) * 4, space,
            uint32_t(kCGImageAlphaNoneSkipFirst) | uint32_t(kCGBitmapByteOrder32Little));
        CGColorSpaceRelease(space);
        if (!context) {
            CGImageRelease(shot);
            throw Error(QStringLiteral("화면을 캡처할 수 없습니다: 비트맵을 만들 수 없습니다"));
        }
        CGContextDrawImage(context, CGRectMake(0, 0, image.width, image.height), shot);
        CGContextRelease(context);
        CGImageRelease(shot);
        image.rgb.resize(qsizetype(image.width) * image.height * 3);
        pixels_to_rgb(pixels.data(), image.width, image.height, image.width,
                      reinterpret_cast<uint8_t *>(image.rgb.data()));
        return image;
    }
};

} // namespace

std::unique_ptr<ScreenGrabber> open_screen_grabber()
{
    return std::make_unique<CgScreenGrabber>();
}

} // namespace tkl::platform
