#pragma once

#include <QByteArray>

namespace tkl
{

// A fast PNG writer for screenshots: 8-bit RGB, no interlace, every row with
// the "up" filter, compressed with libdeflate at a low level. Decodes to
// exactly the given pixels. Throws tkl::Error on bad sizes or data.
//
// `rgb` holds `height` rows of `width` RGB triples, no padding.
QByteArray encode_png(const QByteArray &rgb, int width, int height, int level = 0);

// The level used when `level` is 0.
inline constexpr int PNG_DEFAULT_LEVEL = 1;

} // namespace tkl
