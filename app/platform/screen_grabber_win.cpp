// Screen grabber for Windows: GDI BitBlt from the virtual screen, which spans
// every monitor. Qt 6 makes the process per-monitor DPI aware, so GDI works in
// physical pixels while Qt's coordinates are logical: rectangles are converted
// monitor by monitor (ScreenScales), and a grab holds the device pixels.

#include "platform/screen_grabber.h"

#include "platform/error.h"
#include "platform/screen_scale.h"

#include <windows.h>

namespace tkl::platform
{
namespace
{

// Reads GetLastError() while building the message, so the code of the failed call must still be
// current when this runs; grab() puts it back with SetLastError() after its cleanup.
[[noreturn]] void fail_gdi(const char *call)
{
    throw Error(QStringLiteral("화면을 캡처할 수 없습니다: %1 실패 (오류 %2)")
                    .arg(QLatin1String(call))
                    .arg(qulonglong(GetLastError())));
}

// EnumDisplayMonitors calls this once per monitor, with `list` carrying the address of the vector
// in monitors(). A RECT's right and bottom lie just outside it, so plain differences give the
// size. Returning FALSE would stop the enumeration early.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT rect, LPARAM list)
{
    reinterpret_cast<std::vector<GrabRect> *>(list)->push_back(
        {int(rect->left), int(rect->top), int(rect->right - rect->left), int(rect->bottom - rect->top)});
    return TRUE;
}

class GdiScreenGrabber final : public ScreenGrabber
{
public:
    std::vector<GrabRect> monitors() override
    {
        std::vector<GrabRect> list;
        EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&list));
        for (GrabRect &monitor : list)
            monitor = as_grab_rect(_scales.to_logical(as_qrect(monitor)));
        // Bounded after the conversion, so entry 0 is in the same logical coordinates as the
        // monitors behind it.
        list.insert(list.begin(), list.empty() ? virtual_screen() : bounding_rect(list));
        return list;
    }

    GrabbedImage grab(const GrabRect &rect) override
    {
        // Converted before clipping because virtual_screen() is in device pixels. Clipping can
        // throw, and here no GDI handle is held yet.
        const GrabRect r = clip_to_screen(as_grab_rect(_scales.to_device(as_qrect(rect))), virtual_screen());
        HDC screen = GetDC(nullptr);
        if (!screen)
            fail_gdi("GetDC");
        HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = r.width;
        info.bmiHeader.biHeight = -r.height; // top-down rows
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel the rows need no alignment padding, so the stride passed to
        // pixels_to_rgb() is simply the width.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        HBITMAP bitmap =
            memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        const HGDIOBJ old = bitmap ? SelectObject(memory, bitmap) : nullptr;
        const bool copied =
            bitmap && BitBlt(memory, 0, 0, r.width, r.height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT);
        // Saved at once, since the cleanup calls below may overwrite the thread's last error.
        const DWORD error = GetLastError();
        GrabbedImage image;
        if (copied) {
            // GDI may batch its drawing; the copy has to be finished before `bits` is read
            // directly.
            GdiFlush();
            image.width = r.width;
            image.height = r.height;
            image.rgb.resize(qsizetype(r.width) * r.height * 3);
            // BI_RGB rows are B G R X in memory: XRGB as 32-bit values.
            pixels_to_rgb(static_cast<const uint32_t *>(bits), r.width, r.height, r.width,
                          reinterpret_cast<uint8_t *>(image.rgb.data()));
        }
        // The bitmap must be out of the device context before it is deleted. `bits` belongs to the
        // bitmap and dies with it, which is why the conversion comes first.
        if (old)
            SelectObject(memory, old);
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        if (!copied) {
            SetLastError(error);
            fail_gdi(bitmap ? "BitBlt" : "CreateDIBSection");
        }
        return image;
    }

private:
    // In device pixels. The origin is negative when a monitor lies left of or above the primary
    // one.
    static GrabRect virtual_screen()
    {
        return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    }

    ScreenScales _scales = ScreenScales::from_application();
};

} // namespace

std::unique_ptr<ScreenGrabber> open_gdi_screen_grabber()
{
    return std::make_unique<GdiScreenGrabber>();
}

} // namespace tkl::platform
