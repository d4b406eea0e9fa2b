#pragma once

#include <QSize>
#include <QtGlobal>

namespace tkl
{

// How the four bytes of a pixel of a raw video frame are ordered in memory
// ("x": a byte that means nothing).
enum class PixelFormat { bgrx, bgra, rgbx, rgba };

// One picture of a video stream, borrowed: its pixels are valid only during
// the call that hands it over.
struct VideoFrame {
    const uchar *pixels = nullptr;
    qsizetype stride = 0; // bytes from one row to the next
    PixelFormat format = PixelFormat::bgrx;
    QSize size;
    qint64 timestamp_ns = 0; // the monotonic clock when the frame arrived
};

} // namespace tkl
