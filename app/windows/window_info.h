#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tkl
{

// A window handle: the macOS window number or the Windows HWND value.
using WindowHandle = qint64;

// One top-level window of another application, in global logical desktop
// coordinates. Right and bottom edges are exclusive.
struct WindowInfo {
    QString title;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::optional<WindowHandle> handle;
    QString owner_name;
    std::optional<qint64> owner_pid;
    int layer = 0;

    static constexpr int DEFAULT_TITLE_BAR_HEIGHT = 64;

    int right() const { return left + width; }
    int bottom() const { return top + height; }

    bool contains(int x, int y) const { return left <= x && x < right() && top <= y && y < bottom(); }

    // Whether (x, y) lies in the top strip of the window, which never reaches below it.
    bool contains_title_bar(int x, int y, int title_bar_height = DEFAULT_TITLE_BAR_HEIGHT) const
    {
        const int strip_bottom = qMin(bottom(), top + title_bar_height);
        return left <= x && x < right() && top <= y && y < strip_bottom;
    }

    bool operator==(const WindowInfo &) const = default;
};

} // namespace tkl
