/*
 * Feeds the PNG encoder seeded RGB pictures and checks that independent decoders get the same
 * bytes back. The helpers reduce each decoder's result to packed RGB triples without row padding,
 * so a plain byte comparison decides. Failures in the libpng and stream helpers come back as text,
 * which makes the failed comparison show the reason. The remaining tests compare 32-bit input with
 * packed input, combine checksums of split data and expect exceptions for impossible sizes.
 */
#include "capture/png_encoder.h"
#include "platform/error.h"
#include "support/commands.h"
#include "support/test_env.h"

#include <QImage>
#include <QRandomGenerator>

#include <png.h>
#include <zlib.h>

using namespace tkl;

namespace
{

// Pixels mixing smooth runs (which the "up" filter and deflate shrink) with
// noise (which they can't), so both kinds of block appear in the stream.
QByteArray test_pixels(int width, int height, quint32 seed)
{
    // The same seed gives the same picture on every run, so a failing size can be repeated.
    QRandomGenerator random(seed);
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(rgb.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
            // Tiles of 16 by 16 pixels alternate like a chessboard, starting with noise at the top
            // left: x = 20, y = 5 gives 1 + 0, a smooth tile. Pictures up to 16 pixels each way
            // are therefore noise only.
            if ((x / 16 + y / 16) % 2) {
                p[0] = uchar(x * 7);
                p[1] = uchar(y * 3);
                p[2] = uchar(x + y);
            } else {
                const quint32 r = random.generate();
                p[0] = uchar(r);
                p[1] = uchar(r >> 8);
                p[2] = uchar(r >> 16);
            }
        }
    return rgb;
}

QByteArray image_rgb(const QImage &decoded)
{
    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    // QImage aligns each scan line to 4 bytes, so only the pixel bytes are taken: at width 333
    // that is 999 of the 1000 bytes in a line. Copying whole lines would shift every row after the
    // first.
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    return out;
}

// The result only points into `rgb`, which must outlive it and stay unmodified.
PngPixels rgb_pixels(const QByteArray &rgb, int width, int height)
{
    PngPixels pixels;
    pixels.data = reinterpret_cast<const uint8_t *>(rgb.constData());
    pixels.width = width;
    pixels.height = height;
    pixels.stride = width * 3;
    return pixels;
}

// What libpng's own reader makes of the file, as RGB triples.
QByteArray libpng_rgb(const QByteArray &png, int *width, int *height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // On failure the message is returned in place of pixels and the sizes are left untouched, so
    // callers initialise them.
    if (!png_image_begin_read_from_memory(&image, png.constData(), size_t(png.size())))
        return QByteArray("libpng: ") + image.message;
    // Set before the buffer is sized, since PNG_IMAGE_SIZE depends on the format as well as on the
    // picture's size.
    image.format = PNG_FORMAT_RGB;
    QByteArray out(qsizetype(PNG_IMAGE_SIZE(image)), '\0');
    // A row stride of 0 asks for tightly packed rows, matching the layout of the expected triples.
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr))
        return QByteArray("libpng: ") + image.message;
    *width = int(image.width);
    *height = int(image.height);
    return out;
}

// PNG stores its integers with the most significant byte first, whatever the host's order.
uint32_t get_u32(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Every chunk's CRC, then the IDAT chunks' zlib stream inflated by zlib, which
// checks its Adler-32: empty when all is well, else what is wrong.
QString stream_fault(const QByteArray &png, qsizetype inflated_size)
{
    QByteArray idat;
    // Starts after the 8-byte signature. Each chunk takes 12 bytes besides its data: length, type
    // and CRC, 4 each. IHDR has 13 data bytes, so the second chunk starts at 8 + 12 + 13 = 33.
    for (qsizetype at = 8; at < png.size();) {
        const qsizetype length = get_u32(png, at);
        if (at + 12 + length > png.size())
            return QStringLiteral("chunk at %1 runs past the end").arg(at);
        const auto *type = reinterpret_cast<const Bytef *>(png.constData() + at + 4);
        // The CRC covers the type and the data but not the length field, hence 4 + length bytes
        // from the type on.
        if (crc32(0, type, uInt(4 + length)) != get_u32(png, at + 8 + length))
            return QStringLiteral("bad CRC of the chunk at %1").arg(at);
        if (png.mid(at + 4, 4) == "IDAT")
            idat += png.mid(at + 8, length);
        at += 12 + length;
    }
    // The spare byte lets a stream that is one byte too long inflate fully and be reported by its
    // size; with more excess, zlib itself returns an error.
    QByteArray inflated(inflated_size + 1, '\0');
    // Passes the buffer's capacity in and receives the number of bytes written.
    uLongf size = uLongf(inflated.size());
    const int status = uncompress(reinterpret_cast<Bytef *>(inflated.data()), &size,
                                  reinterpret_cast<const Bytef *>(idat.constData()), uLong(idat.size()));
    if (status != Z_OK)
        return QStringLiteral("zlib: %1").arg(status);
    if (qsizetype(size) != inflated_size)
        return QStringLiteral("%1 bytes inflated, %2 expected").arg(size).arg(inflated_size);
    return {};
}

// The RGB pixels as 32-bit words with the channels at the given shifts, rows
// `pad` words longer than the picture.
QByteArray as_rgb32(const QByteArray &rgb, int width, int height, const platform::PixelLayout &layout,
                    int pad)
{
    // The padding words keep this 0x55 fill, so an encoder that read them as pixels would produce
    // a different picture.
    QByteArray out(qsizetype(width + pad) * height * 4, '\x55');
    auto *words = reinterpret_cast<uint32_t *>(out.data());
    // The byte that holds no channel carries junk, to be ignored.
    const uint32_t junk =
        ~(0xffu << layout.red_shift | 0xffu << layout.green_shift | 0xffu << layout.blue_shift) & 0xa5a5a5a5u;
    const auto *p = reinterpret_cast<const uchar *>(rgb.constData());
    // With shifts 16, 8 and 0 the junk is 0xa5000000, and the triple 1, 2, 3 becomes 0xa5010203.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3)
            words[qsizetype(y) * (width + pad) + x] = junk | uint32_t(p[0]) << layout.red_shift |
                                                      uint32_t(p[1]) << layout.green_shift |
                                                      uint32_t(p[2]) << layout.blue_shift;
    return out;
}

} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in `_data`.
class TestPngEncoder : public QObject
{
    Q_OBJECT

private slots:
    // Qt and libpng read back the pixels; every CRC and the combined Adler-32
    // hold. With bands of every count, on one and several threads.
    void decoders_read_the_same_pixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("threads");
        QTest::newRow("1x1") << 1 << 1 << 0 << 0 << 0;
        // Asks for more bands than there are rows, which must still give a valid file.
        QTest::newRow("1x1, 4 bands asked") << 1 << 1 << 0 << 4 << 4;
        QTest::newRow("1x7") << 1 << 7 << 0 << 0 << 0;
        QTest::newRow("13x1") << 13 << 1 << 0 << 0 << 0;
        QTest::newRow("odd 333x127") << 333 << 127 << 0 << 0 << 0;
        QTest::newRow("odd 333x127, a band per row") << 333 << 127 << 0 << 127 << 3;
        QTest::newRow("odd 1001x3") << 1001 << 3 << 0 << 0 << 0;
        QTest::newRow("1920x1080, one band") << 1920 << 1080 << 0 << 1 << 1;
        QTest::newRow("1920x1080, 37 bands on 3 threads") << 1920 << 1080 << 0 << 37 << 3;
        QTest::newRow("1920x1080") << 1920 << 1080 << 0 << 0 << 0;
        for (int level = 0; level <= 3; ++level)
            QTest::addRow("level %d", level) << 257 << 65 << level << 3 << 2;
        QTest::newRow("level 12 is the highest") << 257 << 65 << 12 << 0 << 0;
        // The sizes differ from run to run. The row's name records size and bands, and the pixel
        // seed follows from the size, so a failing case can be rebuilt from its name.
        for (int i = 0; i < 6; ++i) {
            const int w = 1 + int(QRandomGenerator::global()->bounded(700));
            const int h = 1 + int(QRandomGenerator::global()->bounded(300));
            // Ranges from 1 to h + 2, so the request can exceed the number of rows by one or two.
            const int bands = 1 + int(QRandomGenerator::global()->bounded(h + 2));
            QTest::addRow("random %dx%d, %d bands", w, h, bands) << w << h << 0 << bands << 2;
        }
    }

    void decoders_read_the_same_pixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, level);
        QFETCH(int, bands);
        QFETCH(int, threads);
        const QByteArray rgb = test_pixels(width, height, quint32(width * 131 + height));
        const QByteArray png = encode_png(rgb_pixels(rgb, width, height), {level, bands, threads});
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.size(), QSize(width, height));
        QVERIFY(!decoded.hasAlphaChannel());
        QCOMPARE(image_rgb(decoded), rgb);
        int libpng_width = 0, libpng_height = 0;
        QCOMPARE(libpng_rgb(png, &libpng_width, &libpng_height), rgb);
        QCOMPARE(QSize(libpng_width, libpng_height), QSize(width, height));
        // Each row inflates to one filter-type byte plus its triples: 333x127 gives (999 + 1) *
        // 127 = 127000 bytes.
        QCOMPARE(stream_fault(png, qsizetype(width * 3 + 1) * height), QString());
    }

    // A grab's 32-bit pixels, converted while filtering, give the same file as
    // their RGB triples, whatever the channel order and row padding.
    void pixels_of_32_bits_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::addColumn<int>("pad");
        QTest::newRow("x11 xrgb") << 16 << 8 << 0 << 0;
        QTest::newRow("xbgr, padded rows") << 0 << 8 << 16 << 3;
        // Here the unused byte is the lowest one, where the other rows have it at the top.
        QTest::newRow("rgbx") << 24 << 16 << 8 << 1;
    }

    void pixels_of_32_bits()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        QFETCH(int, pad);
        const int width = 301, height = 97;
        const QByteArray rgb = test_pixels(width, height, 99);
        const platform::PixelLayout layout{red, green, blue};
        const QByteArray words = as_rgb32(rgb, width, height, layout, pad);
        // The stride is in bytes and includes the padding words: (301 + 3) * 4 = 1216 for the row
        // with a pad of 3. The pixels stay in `words`, which has to live through the encoding.
        PngPixels pixels{reinterpret_cast<const uint8_t *>(words.constData()),
                         width,
                         height,
                         (width + pad) * 4,
                         true,
                         layout};
        // One band, a few uneven ones (97 rows in 5 bands), and a band for each row.
        for (int bands : {1, 5, height}) {
            const PngOptions options{0, bands, 2};
            const QByteArray png = encode_png(pixels, options);
            // Whole files are compared, so both calls use the same options: a different split into
            // bands may compress to different bytes. Decoding afterwards rules out two files that
            // are equal but wrong.
            QCOMPARE(png, encode_png(rgb_pixels(rgb, width, height), options));
            QImage decoded;
            QVERIFY(decoded.loadFromData(png, "PNG"));
            QCOMPARE(image_rgb(decoded), rgb);
        }
    }

    void adler32_of_pieces()
    {
        const QByteArray data = test_pixels(100, 50, 3);
        const auto adler = [](const QByteArray &bytes) {
            // An Adler-32 starts from 1, which is also the checksum of an empty piece.
            return uint32_t(
                adler32(1, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        };
        // The third argument is the length of the second piece, since the first piece's
        // contribution to the high sum grows with the bytes that follow it. The cuts at 0 and at
        // the full size leave one side empty.
        for (qsizetype cut :
             {qsizetype(0), qsizetype(1), qsizetype(5552), data.size() / 2, data.size() - 1, data.size()})
            QCOMPARE(adler32_combine(adler(data.left(cut)), adler(data.mid(cut)), size_t(data.size() - cut)),
                     adler(data));
        // 0xffff bytes of 0xff drive both sums to their largest values.
        const QByteArray ones(0xffff, '\xff');
        // The length 65535 is also above Adler's modulus 65521, so its reduction, to 14, is
        // exercised too.
        QCOMPARE(adler32_combine(adler(ones), adler(ones), ones.size()), adler(ones + ones));
    }

    // ImageMagick checks every CRC and the zlib checksum, and must read the
    // same pixels.
    void imagemagick_decodes_the_same_pixels()
    {
        const int width = 211, height = 97;
        const QByteArray rgb = test_pixels(width, height, 7);
        // Needs ImageMagick's `convert` on the machine; the PNG goes in on standard input and raw
        // 8-bit triples come back on standard output.
        const auto result =
            test::run_command(QStringLiteral("convert"),
                              {QStringLiteral("-regard-warnings"), QStringLiteral("png:-"),
                               QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")},
                              60000, encode_png(rgb, width, height));
        QVERIFY2(result.exit_code == 0, result.err.constData());
        // A warning printed with a zero exit code still fails the test.
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QCOMPARE(result.out, rgb);
    }

    void bad_sizes_are_errors()
    {
        QVERIFY_THROWS_EXCEPTION(Error, encode_png({}, 0, 0));
        // 2x3 pixels need 18 bytes, and only 12 are given.
        QVERIFY_THROWS_EXCEPTION(Error, encode_png(QByteArray(12, 'x'), 2, 3));
        // -2 * -1 * 3 is 6, exactly the size of the data, so a check of the byte count alone would
        // accept these negative sizes.
        QVERIFY_THROWS_EXCEPTION(Error, encode_png(QByteArray(6, 'x'), -2, -1));
    }
};

TKL_TEST_MAIN(TestPngEncoder)
#include "test_png_encoder.moc"
