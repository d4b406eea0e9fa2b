/*
 * Turns pixel rows into a complete PNG in memory, using several threads. The rows are split into
 * bands; each thread owns one encoder with its scratch buffers and takes band numbers from a
 * shared counter, writing only to the band it took. After the threads are joined, the bands'
 * checksums are combined in row order and the chunks are copied into one array. The overload for
 * packed RGB bytes checks their length and goes through the same path.
 */
#include "capture/png_encoder.h"

#include "platform/error.h"
#include "platform/large_buffer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace tkl
{
namespace
{

// Writes the high byte first, the order PNG uses: 0x01020304 becomes 01 02 03 04.
void put_u32(uint8_t *at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// The CRC-32 of PNG chunks is that of gzip.
uint32_t crc32(uint32_t crc, const uint8_t *data, size_t size)
{
    return size ? crc32_gzip_refl(crc, data, size) : crc;
}

// One whole chunk: length, type, data, CRC of type and data.
std::vector<uint8_t> chunk(const char (&type)[5], const uint8_t *data, size_t size)
{
    // The 12 bytes are the length, the type and the CRC, four each. The length counts the data
    // alone, so an empty chunk stores 0 there.
    std::vector<uint8_t> out(12 + size);
    put_u32(out.data(), uint32_t(size));
    std::memcpy(out.data() + 4, type, 4);
    // An empty chunk passes a null `data`, which memcpy must not be given.
    if (size)
        std::memcpy(out.data() + 8, data, size);
    put_u32(out.data() + 8 + size, crc32(0, out.data() + 4, 4 + size));
    return out;
}

[[noreturn]] void fail(const QString &cause)
{
    throw Error(QStringLiteral("PNG 이미지를 만들 수 없습니다: %1").arg(cause));
}

// Levels 1 to 3 need working memory from the caller; level 0 gets none, and the encoder then hands
// over a null pointer.
size_t level_buffer_size(int level)
{
    switch (level) {
    case 1:
        return ISAL_DEF_LVL1_DEFAULT;
    case 2:
        return ISAL_DEF_LVL2_DEFAULT;
    case 3:
        return ISAL_DEF_LVL3_DEFAULT;
    default:
        return 0;
    }
}

constexpr int MIN_BAND_ROWS = 16;
constexpr int BANDS_PER_THREAD = 4;

// One band: its rows filtered, deflated and wrapped in an IDAT chunk.
struct Band {
    // `first_row` and `rows` are set before the threads start; the other fields are results, read
    // only after the join.
    int first_row = 0;
    int rows = 0;
    uint32_t adler = 1;
    size_t filtered_size = 0;
    std::vector<uint8_t> idat;
};

// Reused for one band after another by a single thread, since its buffers are overwritten each
// time. It keeps a reference to the pixels, which must outlive it.
class BandEncoder
{
public:
    BandEncoder(const PngPixels &pixels, int level)
        : _pixels(pixels), _level(level), _row(size_t(pixels.width) * 3)
    {
        if (_pixels.rgb32) {
            _rgb_rows[0].resize(_row);
            _rgb_rows[1].resize(_row);
        }
        _level_buffer.resize(level_buffer_size(level));
    }

    void encode(Band &band, bool last)
    {
        // Each filtered row is one byte longer than its pixels, for the filter type: a width of
        // 100 gives 301 bytes.
        const size_t stride = _row + 1;
        band.filtered_size = stride * size_t(band.rows);
        _filtered.resize(band.filtered_size);
        for (int i = 0; i < band.rows; ++i)
            filter_row(band.first_row + i, _filtered.data() + size_t(i) * stride);
        // The zlib checksum covers the data before compression, filter bytes included. Each band
        // starts from 1, the initial Adler-32 value, which the combining step takes into account.
        band.adler = isal_adler32(1, _filtered.data(), band.filtered_size);

        // Stored blocks at worst: 5 bytes per 64 KiB, and the flush.
        const size_t bound = band.filtered_size + band.filtered_size / 16384 * 5 + 1024;
        // Room for the chunk's length and type in front and its CRC behind, so the data is
        // deflated straight into its final place.
        band.idat.resize(8 + bound + 4);
        isal_zstream stream;
        isal_deflate_stateless_init(&stream);
        stream.level = uint32_t(_level);
        stream.level_buf = _level_buffer.empty() ? nullptr : _level_buffer.data();
        stream.level_buf_size = uint32_t(_level_buffer.size());
        stream.gzip_flag = IGZIP_DEFLATE;
        // Only the last band may mark the end of the deflate stream; a decoder would stop at an
        // earlier mark and miss the bands after it.
        stream.end_of_stream = last ? 1 : 0;
        stream.flush = last ? NO_FLUSH : FULL_FLUSH; // a band ends on a byte boundary
        stream.next_in = _filtered.data();
        stream.avail_in = uint32_t(band.filtered_size);
        stream.next_out = band.idat.data() + 8;
        stream.avail_out = uint32_t(bound);
        const int status = isal_deflate_stateless(&stream);
        if (status != COMP_OK || stream.avail_in != 0)
            throw Error(QStringLiteral("PNG 이미지를 만들 수 없습니다: 압축 실패 (%1)").arg(status));
        // Counts only the deflated bytes, because output began after the 8 header bytes. Length
        // and CRC can be filled in only now, and the unused tail is cut off.
        const size_t packed = stream.total_out;
        put_u32(band.idat.data(), uint32_t(packed));
        std::memcpy(band.idat.data() + 4, "IDAT", 4);
        put_u32(band.idat.data() + 8 + packed, crc32(0, band.idat.data() + 4, 4 + packed));
        band.idat.resize(8 + packed + 4);
    }

private:
    // The RGB bytes of row `y`: the row itself, or its 32-bit pixels converted
    // into one of two small row buffers (row y - 1 stays in the other).
    const uint8_t *rgb_row(int y)
    {
        const uint8_t *source = _pixels.data + std::ptrdiff_t(y) * _pixels.stride;
        if (!_pixels.rgb32)
            return source;
        std::vector<uint8_t> &buffer = _rgb_rows[y & 1];
        // Rows y - 1 and y differ in parity, so fetching one never overwrites the other. Going
        // down a band, the previous row is already converted; only the band's first row may need
        // its upper neighbour converted too.
        if (_converted[y & 1] != y) {
            platform::pixels_to_rgb(reinterpret_cast<const uint32_t *>(source), _pixels.width, 1, 0,
                                    buffer.data(), _pixels.layout);
            _converted[y & 1] = y;
        }
        return buffer.data();
    }

    // A filter-type byte, then each byte minus the byte above ("up"); the
    // first row has nothing above it and is stored as it is ("none").
    void filter_row(int y, uint8_t *out)
    {
        // At the top of a later band, this reads the source row belonging to the band before. It
        // takes raw pixels, not filtered output, so no band waits for another.
        const uint8_t *up = y > 0 ? rgb_row(y - 1) : nullptr;
        const uint8_t *cur = rgb_row(y);
        if (!up) {
            out[0] = 0;
            std::memcpy(out + 1, cur, _row);
            return;
        }
        out[0] = 2;
        ++out;
        // The subtraction wraps modulo 256, which the decoder undoes by adding: 3 above 5 is
        // stored as 254, and 254 + 5 gives 3 again.
        for (size_t i = 0; i < _row; ++i)
            out[i] = uint8_t(cur[i] - up[i]);
    }

    const PngPixels &_pixels;
    const int _level;
    const size_t _row;
    std::vector<uint8_t> _rgb_rows[2];
    // The row number held by each buffer; -1 matches no row, so the first use always converts.
    int _converted[2] = {-1, -1};
    std::vector<uint8_t> _filtered;
    std::vector<uint8_t> _level_buffer;
};

} // namespace

// The second sum began at 1 instead of at `a1`, so one is taken off the low half, and the high
// half gains `a1` - 1 for each of the second piece's bytes. Adding MOD - 1 subtracts one without
// going below zero. For "a" (98, 98) and "b" (99, 99): low 98 + 99 - 1 = 196, high 98 + 99 + 1 ×
// 97 = 294, the sums of "ab".
uint32_t adler32_combine(uint32_t first, uint32_t second, std::size_t second_length)
{
    constexpr uint64_t MOD = 65521;
    const uint64_t a1 = first & 0xffff, b1 = first >> 16;
    const uint64_t a2 = second & 0xffff, b2 = second >> 16;
    const uint64_t n = second_length % MOD;
    const uint64_t a = (a1 + a2 + MOD - 1) % MOD;
    const uint64_t b = (b1 + b2 + n * ((a1 + MOD - 1) % MOD)) % MOD;
    return uint32_t(b << 16 | a);
}

QByteArray encode_png(const PngPixels &pixels, const PngOptions &options)
{
    const int width = pixels.width, height = pixels.height;
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24) || !pixels.data)
        fail(QStringLiteral("크기 %1×%2가 올바르지 않습니다").arg(width).arg(height));
    const int level = std::clamp(options.level < 0 ? PNG_DEFAULT_LEVEL : options.level, 0, 3);
    const int cores = options.threads > 0 ? options.threads : std::max(1, QThread::idealThreadCount());
    // With 8 cores and 1080 rows this gives min(32, 67) = 32 bands. Under 16 rows the quotient is
    // 0 and is raised to 1; the upper limit of `height` leaves no band empty, even when the caller
    // sets the count.
    const int band_count = std::clamp(
        options.bands > 0 ? options.bands : std::min(cores * BANDS_PER_THREAD, height / MIN_BAND_ROWS), 1,
        height);
    const int threads = std::min(cores, band_count);

    std::vector<Band> bands(static_cast<size_t>(band_count));
    // Each band ends where the next begins, so rounding loses no row: 50 rows in 3 bands start at
    // 0, 16 and 33. The product is taken in 64 bits, as it can exceed an int.
    for (int i = 0; i < band_count; ++i) {
        bands[size_t(i)].first_row = int(int64_t(height) * i / band_count);
        bands[size_t(i)].rows = int(int64_t(height) * (i + 1) / band_count) - bands[size_t(i)].first_row;
    }

    // Bands are taken in order by whichever thread is free; the caller works too.
    std::atomic<int> next{0};
    std::mutex error_mutex;
    std::exception_ptr error;
    const auto work = [&] {
        // An exception leaving a thread's function would end the program, so it is kept for the
        // caller. Moving the counter to the end stops further bands from being taken; those under
        // way still finish.
        try {
            BandEncoder encoder(pixels, level);
            for (int i = next++; i < band_count; i = next++)
                encoder.encode(bands[size_t(i)], i == band_count - 1);
        } catch (...) {
            const std::lock_guard lock(error_mutex);
            error = std::current_exception();
            next = band_count;
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    work();
    for (std::thread &helper : helpers)
        helper.join();
    // Read without the lock, as all helpers have been joined.
    if (error)
        std::rethrow_exception(error);

    // Row order matters here, because combining is not symmetric.
    uint32_t adler = bands[0].adler;
    for (size_t i = 1; i < bands.size(); ++i)
        adler = adler32_combine(adler, bands[i].adler, bands[i].filtered_size);

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    uint8_t header[13];
    put_u32(header, uint32_t(width));
    put_u32(header + 4, uint32_t(height));
    header[8] = 8;  // bits per channel
    header[9] = 2;  // colour type: RGB
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    // The zlib stream: its two-byte header (deflate, 32 KiB window, no
    // dictionary), the bands, its Adler-32; each in IDAT chunks of its own.
    static const uint8_t zlib_header[2] = {0x78, 0x01};
    uint8_t trailer[4];
    put_u32(trailer, adler);
    const std::vector<uint8_t> parts[] = {chunk("IHDR", header, sizeof header), chunk("IDAT", zlib_header, 2),
                                          chunk("IDAT", trailer, 4), chunk("IEND", nullptr, 0)};

    size_t total = sizeof signature;
    for (const auto &part : parts)
        total += part.size();
    for (const Band &band : bands)
        total += band.idat.size();
    // Checked before the cast to the signed size that QByteArray takes.
    if (total > size_t(std::numeric_limits<qsizetype>::max() / 2))
        fail(QStringLiteral("압축한 데이터가 너무 큽니다"));
    QByteArray out(qsizetype(total), Qt::Uninitialized);
    platform::advise_huge_pages(out.data(), total);
    auto *at = reinterpret_cast<uint8_t *>(out.data());
    const auto put = [&](const uint8_t *data, size_t size) {
        std::memcpy(at, data, size);
        at += size;
    };
    // The IDAT chunks must follow each other directly and in this order, since a decoder joins
    // their contents into one zlib stream.
    put(signature, sizeof signature);
    put(parts[0].data(), parts[0].size());
    put(parts[1].data(), parts[1].size());
    for (const Band &band : bands)
        put(band.idat.data(), band.idat.size());
    put(parts[2].data(), parts[2].size());
    put(parts[3].data(), parts[3].size());
    return out;
}

QByteArray encode_png(const QByteArray &rgb, int width, int height, int level)
{
    if (width <= 0 || height <= 0 || width > (1 << 24) || height > (1 << 24))
        fail(QStringLiteral("크기 %1×%2가 올바르지 않습니다").arg(width).arg(height));
    const size_t row = size_t(width) * 3;
    // An exact match is required: 2×2 pixels need 12 bytes, and padded rows are refused.
    if (size_t(rgb.size()) != row * size_t(height))
        fail(QStringLiteral("픽셀 데이터 %1바이트가 %2×%3 크기와 맞지 않습니다")
                 .arg(rgb.size())
                 .arg(width)
                 .arg(height));
    PngPixels pixels;
    pixels.data = reinterpret_cast<const uint8_t *>(rgb.constData());
    pixels.width = width;
    pixels.height = height;
    pixels.stride = std::ptrdiff_t(row);
    PngOptions options;
    // Zero and negative levels become -1, which selects the default, so uncombined level 0 is
    // reachable only through `PngOptions`.
    options.level = level > 0 ? level : -1;
    return encode_png(pixels, options);
}

} // namespace tkl
