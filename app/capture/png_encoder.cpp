#include "capture/png_encoder.h"

#include "platform/error.h"
#include "platform/large_buffer.h"

#include <libdeflate.h>

#include <cstring>
#include <memory>

namespace tkl
{
namespace
{

void put_u32(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Appends one chunk: length, type, data, CRC of type and data.
void put_chunk(QByteArray &out, const char (&type)[5], const uint8_t *data, size_t size)
{
    uint8_t head[8];
    put_u32(head, uint32_t(size));
    std::memcpy(head + 4, type, 4);
    out.append(reinterpret_cast<const char *>(head), 8);
    if (size)
        out.append(reinterpret_cast<const char *>(data), qsizetype(size));
    uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size) // a null buffer would restart the checksum
        crc = libdeflate_crc32(crc, data, size);
    uint8_t tail[4];
    put_u32(tail, crc);
    out.append(reinterpret_cast<const char *>(tail), 4);
}

struct CompressorDeleter {
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};

[[noreturn]] void fail(const QString &cause)
{
    throw Error(QStringLiteral("PNG 이미지를 만들 수 없습니다: %1").arg(cause));
}

} // namespace

QByteArray encode_png(const QByteArray &rgb, int width, int height, int level)
{
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24))
        fail(QStringLiteral("크기 %1×%2가 올바르지 않습니다").arg(width).arg(height));
    const size_t row = size_t(width) * 3;
    if (size_t(rgb.size()) != row * size_t(height))
        fail(QStringLiteral("픽셀 데이터 %1바이트가 %2×%3 크기와 맞지 않습니다")
                 .arg(rgb.size())
                 .arg(width)
                 .arg(height));

    // Filtered rows: a filter-type byte, then each byte minus the byte above.
    // The first row has nothing above it and is stored as it is.
    const size_t stride = row + 1;
    std::unique_ptr<uint8_t[]> filtered(new uint8_t[stride * size_t(height)]);
    platform::advise_huge_pages(filtered.get(), stride * size_t(height));
    const auto *src = reinterpret_cast<const uint8_t *>(rgb.constData());
    filtered[0] = 0; // None
    std::memcpy(&filtered[1], src, row);
    for (int y = 1; y < height; ++y) {
        uint8_t *out = &filtered[size_t(y) * stride];
        const uint8_t *cur = src + size_t(y) * row;
        const uint8_t *up = cur - row;
        out[0] = 2; // Up
        ++out;
        for (size_t i = 0; i < row; ++i)
            out[i] = uint8_t(cur[i] - up[i]);
    }

    std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
        libdeflate_alloc_compressor(level > 0 ? level : PNG_DEFAULT_LEVEL));
    if (!compressor)
        fail(QStringLiteral("압축기를 만들 수 없습니다 (메모리 부족)"));
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), stride * size_t(height));

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    QByteArray out;
    out.reserve(qsizetype(8 + 25 + 12 + bound + 12));
    out.append(reinterpret_cast<const char *>(signature), 8);

    uint8_t header[13];
    put_u32(header, uint32_t(width));
    put_u32(header + 4, uint32_t(height));
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    put_chunk(out, "IHDR", header, sizeof header);

    // Compressed straight into the output, behind the IDAT length and type.
    const qsizetype idat_at = out.size();
    out.resize(idat_at + 8 + qsizetype(bound));
    platform::advise_huge_pages(out.data() + idat_at, bound);
    auto *idat = reinterpret_cast<uint8_t *>(out.data()) + idat_at;
    const size_t packed =
        libdeflate_zlib_compress(compressor.get(), filtered.get(), stride * size_t(height), idat + 8, bound);
    if (packed == 0 || packed > 0x7fffffffu)
        fail(QStringLiteral("압축한 데이터가 너무 큽니다"));
    put_u32(idat, uint32_t(packed));
    std::memcpy(idat + 4, "IDAT", 4);
    uint8_t crc[4];
    put_u32(crc, libdeflate_crc32(0, idat + 4, 4 + packed));
    out.resize(idat_at + 8 + qsizetype(packed));
    out.append(reinterpret_cast<const char *>(crc), 4);

    put_chunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace tkl
