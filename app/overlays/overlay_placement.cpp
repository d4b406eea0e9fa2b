/*
 * Works out where the frame, toolbar and control panel go around a selected rectangle. It is pure
 * geometry without shared state: each panel gets a side by the room there, then a height next to
 * the rectangle, and the control panel moves if the two overlap.
 */
#include "overlays/overlay_placement.h"

#include <algorithm>

namespace tkl
{
namespace
{

constexpr int GAP = 12;
constexpr int MARGIN = 6;
constexpr int MIN_TOP_OFFSET = 8;
constexpr int STACK_GAP = 10;

// Rounds down for negative values too: -3 gives -2, where plain division would give -1.
int floor_half(int value)
{
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

// Centred on r vertically, at least 8 px below its top, then clamped into `available`.
int beside_y(const QRect &r, const QRect &available, int height)
{
    // With top 100 and height 300, a 200 px panel starts at 150; in a rectangle only 50 px high it
    // starts at 108. If the panel is too tall for the area, the top margin wins.
    const int y = r.top() + std::max(MIN_TOP_OFFSET, floor_half(r.height() - height));
    return std::max(available.top() + MARGIN, std::min(y, available.bottom() - height - MARGIN));
}

} // namespace

std::array<QRect, 4> border_edge_rects(const QRect &r)
{
    const int t = BORDER_THICKNESS;
    // The top and bottom edges reach over the corners, so the frame is closed.
    return {QRect(r.left() - t, r.top() - t, r.width() + 2 * t, t),
            QRect(r.left() - t, r.bottom() + 1, r.width() + 2 * t, t),
            QRect(r.left() - t, r.top(), t, r.height()), QRect(r.right() + 1, r.top(), t, r.height())};
}

OverlayPlacement compute_overlay_placement(const QRect &r, const QRect &available, const QSize &toolbar,
                                           const QSize &control)
{
    const QRect &a = available;
    const int tw = toolbar.width();
    const int th = toolbar.height();
    const int cw = control.width();
    const int ch = control.height();
    const int left_room = r.left() - a.left();
    const int right_room = a.right() - r.right();

    // The toolbar tries the left side first and the control panel the right; a panel that fits on
    // neither side goes just inside the area's edge, where it may cover the rectangle.
    int toolbar_x = a.left() + MARGIN;
    if (left_room >= tw + GAP) {
        toolbar_x = r.left() - tw - GAP;
    } else if (right_room >= tw + GAP) {
        toolbar_x = r.right() + GAP;
    }
    int control_x = a.right() - cw - MARGIN;
    if (right_room >= cw + GAP) {
        control_x = r.right() + GAP;
    } else if (left_room >= cw + GAP) {
        control_x = r.left() - cw - GAP;
    }
    const int toolbar_y = beside_y(r, a, th);
    int control_y = beside_y(r, a, ch);

    const QRect toolbar_rect(toolbar_x, toolbar_y, tw, th);
    if (toolbar_rect.intersects(QRect(control_x, control_y, cw, ch))) {
        // Below the toolbar if that fits, else above it, but not higher than the top margin. A
        // toolbar at y 100 and 200 px high has its bottom at 299, so the panel goes to 309.
        const int below = toolbar_rect.bottom() + STACK_GAP;
        if (below + ch <= a.bottom() - MARGIN) {
            control_y = below;
        } else {
            control_y = std::max(a.top() + MARGIN, toolbar_y - ch - STACK_GAP);
        }
    }
    return {border_edge_rects(r), QPoint(toolbar_x, toolbar_y), QPoint(control_x, control_y)};
}

} // namespace tkl
