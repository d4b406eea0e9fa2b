#pragma once

#include "platform/screen_grabber.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace tkl
{

// Rows of pixels to encode: RGB triples, or 32-bit pixels whose channels sit
// where `layout` says (a screen grab as the X server gives it). `stride` is
// the distance of two rows in bytes.
struct PngPixels {
    const uint8_t *data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool rgb32 = false;
    platform::PixelLayout layout;
};

struct PngOptions {
    int level = -1;  // ISA-L's compression level, 0 to 3; -1: PNG_DEFAULT_LEVEL
    int bands = 0;   // bands of rows deflated apart; 0: enough for the threads
    int threads = 0; // 0: one per core
};

// The level used by default.
inline constexpr int PNG_DEFAULT_LEVEL = 1;

// A fast PNG writer for screenshots: 8-bit RGB, no interlace, every row with
// the "up" filter. The rows are cut into bands that are converted, filtered
// and deflated on all cores at once (ISA-L), each band ending on a byte
// boundary with a full flush, so that together they form one zlib stream;
// its Adler-32 is combined from the bands' sums. Decodes to exactly the
// given pixels. Throws tkl::Error on bad sizes or data.
QByteArray encode_png(const PngPixels &pixels, const PngOptions &options = {});

// `rgb` holds `height` rows of `width` RGB triples, no padding. `level` 0 is
// the default level.
QByteArray encode_png(const QByteArray &rgb, int width, int height, int level = 0);

// The Adler-32 of the bytes of two pieces one after the other, from the sums
// of the pieces and the length of the second.
uint32_t adler32_combine(uint32_t first, uint32_t second, std::size_t second_length);

} // namespace tkl
