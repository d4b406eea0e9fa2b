#include "capture/png_encoder.h"
#include "platform/error.h"
#include "support/commands.h"
#include "support/test_env.h"

#include <QImage>
#include <QRandomGenerator>

using namespace tkl;

namespace
{

// Pixels mixing smooth runs (which the "up" filter and deflate shrink) with
// noise (which they can't), so both kinds of block appear in the stream.
QByteArray test_pixels(int width, int height, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray rgb(qsizetype(width) * height * 3, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(rgb.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, p += 3) {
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
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char *>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    return out;
}

} // namespace

class TestPngEncoder : public QObject
{
    Q_OBJECT

private slots:
    void qt_decodes_the_same_pixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("level");
        QTest::newRow("1x1") << 1 << 1 << 0;
        QTest::newRow("1x7") << 1 << 7 << 0;
        QTest::newRow("13x1") << 13 << 1 << 0;
        QTest::newRow("odd 333x127") << 333 << 127 << 0;
        QTest::newRow("odd 1001x3") << 1001 << 3 << 0;
        QTest::newRow("1920x1080") << 1920 << 1080 << 0;
        QTest::newRow("level 1") << 257 << 65 << 1;
        QTest::newRow("level 12") << 257 << 65 << 12;
        for (int i = 0; i < 6; ++i) {
            const int w = 1 + int(QRandomGenerator::global()->bounded(700));
            const int h = 1 + int(QRandomGenerator::global()->bounded(300));
            QTest::addRow("random %dx%d", w, h) << w << h << 0;
        }
    }

    void qt_decodes_the_same_pixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, level);
        const QByteArray rgb = test_pixels(width, height, quint32(width * 131 + height));
        const QByteArray png = encode_png(rgb, width, height, level);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        QImage decoded;
        QVERIFY(decoded.loadFromData(png, "PNG"));
        QCOMPARE(decoded.size(), QSize(width, height));
        QVERIFY(!decoded.hasAlphaChannel());
        QCOMPARE(image_rgb(decoded), rgb);
    }

    // ImageMagick checks every CRC and the zlib checksum, and must read the
    // same pixels.
    void imagemagick_decodes_the_same_pixels()
    {
        const int width = 211, height = 97;
        const QByteArray rgb = test_pixels(width, height, 7);
        const auto result =
            test::run_command(QStringLiteral("convert"),
                              {QStringLiteral("-regard-warnings"), QStringLiteral("png:-"),
                               QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")},
                              60000, encode_png(rgb, width, height));
        QVERIFY2(result.exit_code == 0, result.err.constData());
        QVERIFY2(result.err.isEmpty(), result.err.constData());
        QCOMPARE(result.out, rgb);
    }

    void bad_sizes_are_errors()
    {
        QVERIFY_THROWS_EXCEPTION(Error, encode_png({}, 0, 0));
        QVERIFY_THROWS_EXCEPTION(Error, encode_png(QByteArray(12, 'x'), 2, 3));
        QVERIFY_THROWS_EXCEPTION(Error, encode_png(QByteArray(6, 'x'), -2, -1));
    }
};

TKL_TEST_MAIN(TestPngEncoder)
#include "test_png_encoder.moc"
