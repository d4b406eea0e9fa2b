// Screen grabber for macOS. Display bounds are in global points with the
// origin at the top-left of the main display, the same space as Qt's global
// coordinates. A grab returns the displays' own pixels, so on a Retina
// display the image is larger than the rectangle in points.
//
// From macOS 14 ScreenCaptureKit's SCScreenshotManager takes one picture per
// display the rectangle touches; they are drawn into one bitmap at the
// highest pixel scale among those displays. Before macOS 14, CoreGraphics'
// window image, which SDKs drop from macOS 15 on: it is only compiled while
// the deployment target is older than that.

#include "platform/screen_grabber.h"

#include "platform/error.h"

#include <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <algorithm>
#include <cmath>

namespace tkl::platform
{
namespace
{

// How long a ScreenCaptureKit answer may take before the grab fails.
constexpr int64_t ANSWER_WAIT_NS = 10'000'000'000;

GrabRect to_grab_rect(CGRect r)
{
    return {int(CGRectGetMinX(r)), int(CGRectGetMinY(r)), int(CGRectGetWidth(r)), int(CGRectGetHeight(r))};
}

[[noreturn]] void fail(const QString &cause)
{
    throw Error(QStringLiteral("화면을 캡처할 수 없습니다: ") + cause);
}

QString describe(NSError *error)
{
    return error ? QString::fromNSString(error.localizedDescription) : QStringLiteral("응답이 없습니다");
}

// One picture drawn into a bitmap of our own (B G R X in memory), then RGB.
class Canvas
{
public:
    Canvas(int width, int height) : _width(width), _height(height), _pixels(size_t(width) * size_t(height))
    {
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        _context = CGBitmapContextCreate(
            _pixels.data(), size_t(width), size_t(height), 8, size_t(width) * 4, space,
            uint32_t(kCGImageAlphaNoneSkipFirst) | uint32_t(kCGBitmapByteOrder32Little));
        CGColorSpaceRelease(space);
        if (!_context)
            fail(QStringLiteral("비트맵을 만들 수 없습니다"));
    }
    ~Canvas() { CGContextRelease(_context); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    // Draws `image` with its top-left corner at (x, y) pixels from the top-left.
    void draw(CGImageRef image, double x, double y, double width, double height)
    {
        CGContextDrawImage(_context, CGRectMake(x, _height - y - height, width, height), image);
    }

    GrabbedImage rgb() const
    {
        GrabbedImage image;
        image.width = _width;
        image.height = _height;
        image.rgb.resize(qsizetype(_width) * _height * 3);
        pixels_to_rgb(_pixels.data(), _width, _height, _width, reinterpret_cast<uint8_t *>(image.rgb.data()));
        return image;
    }

private:
    int _width;
    int _height;
    std::vector<uint32_t> _pixels;
    CGContextRef _context = nullptr;
};

void wait_for(dispatch_semaphore_t done)
{
    if (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, ANSWER_WAIT_NS)) != 0)
        fail(QStringLiteral("ScreenCaptureKit가 제한 시간 안에 응답하지 않았습니다"));
}

API_AVAILABLE(macos(14.0))
GrabbedImage grab_with_screencapturekit(const GrabRect &r)
{
    @autoreleasepool {
        __block SCShareableContent *content = nil;
        __block NSError *content_error = nil;
        dispatch_semaphore_t listed = dispatch_semaphore_create(0);
        [SCShareableContent
            getShareableContentWithCompletionHandler:^(SCShareableContent *found, NSError *error) {
              content = found;
              content_error = error;
              dispatch_semaphore_signal(listed);
            }];
        wait_for(listed);
        if (!content)
            fail(QStringLiteral("화면 기록 권한이 없거나 화면 목록을 읽지 못했습니다 (%1)")
                     .arg(describe(content_error)));

        struct Part {
            CGRect points; // global points
            CGImageRef image = nullptr;
            double scale = 1.0;
        };
        std::vector<Part> parts;
        const CGRect wanted = CGRectMake(r.left, r.top, r.width, r.height);
        const auto release = [&] {
            for (Part &part : parts)
                CGImageRelease(part.image);
        };
        for (SCDisplay *display in content.displays) {
            const CGRect part = CGRectIntersection(wanted, display.frame);
            if (CGRectIsEmpty(part))
                continue;
            SCContentFilter *filter = [[SCContentFilter alloc] initWithDisplay:display excludingWindows:@[]];
            const double scale = [SCShareableContent infoForFilter:filter].pointPixelScale;
            SCStreamConfiguration *configuration = [[SCStreamConfiguration alloc] init];
            configuration.sourceRect =
                CGRectOffset(part, -CGRectGetMinX(display.frame), -CGRectGetMinY(display.frame));
            configuration.width = size_t(std::lround(CGRectGetWidth(part) * scale));
            configuration.height = size_t(std::lround(CGRectGetHeight(part) * scale));
            configuration.showsCursor = NO;
            __block CGImageRef shot = nullptr;
            __block NSError *shot_error = nil;
            dispatch_semaphore_t taken = dispatch_semaphore_create(0);
            [SCScreenshotManager captureImageWithFilter:filter
                                          configuration:configuration
                                      completionHandler:^(CGImageRef image, NSError *error) {
                                        shot = image ? CGImageRetain(image) : nullptr;
                                        shot_error = error;
                                        dispatch_semaphore_signal(taken);
                                      }];
            try {
                wait_for(taken);
            } catch (...) {
                release();
                throw;
            }
            if (!shot) {
                release();
                fail(QStringLiteral("화면 기록 권한이 없거나 화면을 읽지 못했습니다 (%1)")
                         .arg(describe(shot_error)));
            }
            parts.push_back({part, shot, scale > 0 ? scale : 1.0});
        }
        if (parts.empty())
            fail(QStringLiteral("영역이 어느 화면에도 없습니다"));

        double scale = 1.0;
        for (const Part &part : parts)
            scale = std::max(scale, part.scale);
        try {
            Canvas canvas(int(std::lround(r.width * scale)), int(std::lround(r.height * scale)));
            for (const Part &part : parts)
                canvas.draw(part.image, (CGRectGetMinX(part.points) - r.left) * scale,
                            (CGRectGetMinY(part.points) - r.top) * scale, CGRectGetWidth(part.points) * scale,
                            CGRectGetHeight(part.points) * scale);
            release();
            return canvas.rgb();
        } catch (...) {
            release();
            throw;
        }
    }
}

#if __MAC_OS_X_VERSION_MIN_REQUIRED < 150000
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdeprecated-declarations"
GrabbedImage grab_with_core_graphics(const GrabRect &r)
{
    CGImageRef shot =
        CGWindowListCreateImage(CGRectMake(r.left, r.top, r.width, r.height), kCGWindowListOptionOnScreenOnly,
                                kCGNullWindowID, kCGWindowImageDefault);
    if (!shot)
        fail(QStringLiteral("화면 기록 권한이 없거나 CoreGraphics가 이미지를 만들지 못했습니다"));
    try {
        Canvas canvas(int(CGImageGetWidth(shot)), int(CGImageGetHeight(shot)));
        canvas.draw(shot, 0, 0, double(CGImageGetWidth(shot)), double(CGImageGetHeight(shot)));
        CGImageRelease(shot);
        return canvas.rgb();
    } catch (...) {
        CGImageRelease(shot);
        throw;
    }
}
#pragma clang diagnostic pop
#endif

class MacScreenGrabber final : public ScreenGrabber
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
        if (@available(macOS 14.0, *))
            return grab_with_screencapturekit(r);
#if __MAC_OS_X_VERSION_MIN_REQUIRED < 150000
        return grab_with_core_graphics(r);
#else
        fail(QStringLiteral("이 macOS에서는 화면을 캡처할 수 없습니다"));
#endif
    }
};

} // namespace

std::unique_ptr<ScreenGrabber> open_mac_screen_grabber()
{
    return std::make_unique<MacScreenGrabber>();
}

} // namespace tkl::platform
