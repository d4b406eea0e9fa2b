// The Win32 window list: EnumWindows in z-order from the top. Window
// rectangles are physical pixels (Qt 6 makes the process per-monitor DPI
// aware); they are handed on in Qt's logical coordinates.
#include "windows/window_source.h"

#include "platform/screen_scale.h"

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <vector>

namespace tkl
{
namespace
{

// Lists desktop windows through Win32 and looks single ones up by handle. EnumWindows calls
// collect_window once per top-level window; the callback filters on visibility, title and size and
// appends records in physical pixels to a vector owned by list_windows. Only when the enumeration
// has ended does list_windows convert them all to logical coordinates. window_by_handle skips
// these filters and converts its one record itself.
constexpr int MIN_WIDTH_EXCLUSIVE = 120;
// Both limits are exclusive and are compared with physical pixels, before any scaling: a 120x300
// window is dropped, a 121x81 one is kept.
constexpr int MIN_HEIGHT_EXCLUSIVE = 80;

HWND to_hwnd(WindowHandle handle)
{
    return reinterpret_cast<HWND>(static_cast<quintptr>(handle));
}
WindowHandle from_hwnd(HWND hwnd)
{
    return static_cast<WindowHandle>(reinterpret_cast<quintptr>(hwnd));
}

QString window_text(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) {
        return {};
    }
    // The reported length leaves out the terminating null, hence the extra element. The title can
    // change between the two calls, so the string is built from the count really copied.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return QString::fromWCharArray(buffer.data(), qMax(copied, 0)).trimmed();
}

// Overwrites the rectangle in place, so it must run exactly once per record; a second call would
// scale it again.
void to_logical(const platform::ScreenScales &scales, WindowInfo &window)
{
    const QRect logical = scales.to_logical(QRect(window.left, window.top, window.width, window.height));
    window.left = logical.left();
    window.top = logical.top();
    window.width = logical.width();
    window.height = logical.height();
}

// Every rejected window also returns TRUE, because FALSE would end the enumeration and lose the
// windows below it.
BOOL CALLBACK collect_window(HWND hwnd, LPARAM context)
{
    auto *windows = reinterpret_cast<std::vector<WindowInfo> *>(context);
    if (!IsWindowVisible(hwnd)) {
        return TRUE;
    }
    const QString title = window_text(hwnd);
    if (title.isEmpty()) {
        return TRUE;
    }
    RECT rect{};
    if (!GetWindowRect(hwnd, &rect)) {
        return TRUE;
    }
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= MIN_WIDTH_EXCLUSIVE || height <= MIN_HEIGHT_EXCLUSIVE) {
        return TRUE;
    }
    WindowInfo info;
    info.title = title;
    info.left = rect.left;
    info.top = rect.top;
    info.width = width;
    info.height = height;
    info.handle = from_hwnd(hwnd);
    DWORD pid = 0;
    if (GetWindowThreadProcessId(hwnd, &pid) != 0) {
        info.owner_pid = static_cast<qint64>(pid);
    }
    windows->push_back(std::move(info));
    return TRUE; // never stop early
}

class Win32WindowSource final : public WindowSource
{
public:
    std::vector<WindowInfo> list_windows() const override
    {
        std::vector<WindowInfo> windows;
        // EnumWindows returns only after the last callback, so passing a pointer to the local
        // vector is valid.
        EnumWindows(collect_window, reinterpret_cast<LPARAM>(&windows));
        const platform::ScreenScales scales = platform::ScreenScales::from_application();
        for (WindowInfo &window : windows)
            to_logical(scales, window);
        return windows;
    }

    std::optional<WindowInfo> window_by_handle(WindowHandle handle) const override
    {
        const HWND hwnd = to_hwnd(handle);
        if (!IsWindow(hwnd)) {
            return std::nullopt;
        }
        RECT rect{};
        // The window can be destroyed after the IsWindow check, so a failure here also means that
        // there is no window.
        if (!GetWindowRect(hwnd, &rect)) {
            return std::nullopt;
        }
        WindowInfo info;
        info.title = window_text(hwnd);
        if (info.title.isEmpty()) {
            info.title = QStringLiteral("창");
        }
        info.left = rect.left;
        info.top = rect.top;
        info.width = rect.right - rect.left;
        info.height = rect.bottom - rect.top;
        info.handle = handle;
        to_logical(platform::ScreenScales::from_application(), info);
        return info;
    }
};

} // namespace

std::unique_ptr<WindowSource> native_win32_window_source()
{
    return std::make_unique<Win32WindowSource>();
}

} // namespace tkl
