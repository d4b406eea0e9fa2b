#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

namespace tkl
{

// Where the recording overlay's windows go around the recorded rectangle r.
struct OverlayPlacement {
    std::array<QRect, 4> edges; // top, bottom, left, right
    QPoint toolbar;
    QPoint control;
};

inline constexpr int BORDER_THICKNESS = 4;

// The four red edges, wholly outside r; the top and bottom ones also cover
// the four corners, so the frame has no notches.
std::array<QRect, 4> border_edge_rects(const QRect &r);

// The toolbar (Tw x Th, preferring the left side) and the control bar
// (Cw x Ch, preferring the right side) beside r, kept inside `available`.
OverlayPlacement compute_overlay_placement(const QRect &r, const QRect &available, const QSize &toolbar,
                                           const QSize &control);

} // namespace tkl
