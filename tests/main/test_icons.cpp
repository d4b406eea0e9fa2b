#include "main/icons.h"
#include "main/palette.h"
#include "support/test_env.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace tkl;

namespace
{

QImage image_of(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// The painted width of a vertical stroke crossing row `y` between columns
// `from` and `to`: the sum of the pixels' coverage.
double stroke_width(const QImage &image, int y, int from, int to)
{
    double sum = 0;
    for (int x = from; x < to; ++x)
        sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

} // namespace

class TestIcons : public QObject
{
    Q_OBJECT
private slots:
    void unknown_kind_paints_only_the_accent_disc()
    {
        const QColor accent(RED);
        const QImage image = image_of(icon_pixmap(QStringLiteral("no-such-icon"), 48, QColor(TEXT), accent));
        QCOMPARE(image.size(), QSize(48, 48));
        // The disc's box is (15.2, 15.2, 6.5, 6.5) on the 24-unit grid: 30.4 to 43.4 px here.
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 48; ++x) {
                const bool outside = x < 30 || x > 43 || y < 30 || y > 43;
                if (outside && qAlpha(image.pixel(x, y)) != 0)
                    QFAIL(qPrintable(QStringLiteral("paint outside the accent disc at %1,%2").arg(x).arg(y)));
            }
        }
        QCOMPARE(QColor(image.pixel(37, 37)), accent);
        // Without an accent nothing at all is painted.
        const QImage empty = image_of(icon_pixmap(QStringLiteral("no-such-icon"), 48));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                QCOMPARE(qAlpha(empty.pixel(x, y)), 0);
    }

    void pen_width_follows_the_scale_with_a_floor()
    {
        QCOMPARE(icon_pen_width(70), 1.85 * 70 / 24);
        QCOMPARE(icon_pen_width(17), 1.5);
        QCOMPARE(icon_pen_width(24), 1.85);
        // The left bar of `pause` runs from (8,5) to (8,19); measure it at mid height.
        const QImage large = image_of(icon_pixmap(QStringLiteral("pause"), 70));
        QVERIFY(qAbs(stroke_width(large, 35, 0, 35) - 1.85 * 70 / 24) < 0.1);
        const QImage small = image_of(icon_pixmap(QStringLiteral("pause"), 17));
        QVERIFY2(qAbs(stroke_width(small, 8, 0, 8) - 1.5) < 0.08,
                 qPrintable(QString::number(stroke_width(small, 8, 0, 8))));
    }

    void every_kind_of_the_table_paints_an_outline()
    {
        const QStringList kinds{"home",   "clock", "keyboard", "gear",   "help",   "info",    "folder",
                                "camera", "video", "area",     "screen", "window", "speaker", "mic",
                                "cursor", "play",  "trash",    "tick",   "check",  "pause",   "stop"};
        const QColor green(GREEN);
        for (const QString &kind : kinds) {
            const QImage image = image_of(icon_pixmap(kind, 48, green));
            int painted = 0;
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 48; ++x)
                    if (qAlpha(image.pixel(x, y)) == 255) {
                        ++painted;
                        QCOMPARE(QColor(image.pixel(x, y)), green);
                    }
            QVERIFY2(painted > 20, qPrintable(kind));
            // Outlines only: the middle of a closed shape stays empty.
        }
        const QImage stop = image_of(icon_pixmap(QStringLiteral("stop"), 48));
        QCOMPARE(qAlpha(stop.pixel(24, 24)), 0);
        QCOMPARE(qAlpha(stop.pixel(24, 12)), 255); // top edge at y = 6 units
        const QImage play = image_of(icon_pixmap(QStringLiteral("play"), 48));
        QCOMPARE(qAlpha(play.pixel(24, 24)), 0);
    }

    void accent_is_painted_over_the_icon()
    {
        // The `screen` stand line (12,17)-(12,20.5) is clear of the disc; the
        // disc covers the box's lower right corner (20.5, 17) of the screen.
        const QImage image = image_of(icon_pixmap(QStringLiteral("screen"), 48, QColor(GREEN), QColor(RED)));
        QCOMPARE(QColor(image.pixel(37, 37)), QColor(RED));
        QCOMPARE(QColor(image.pixel(24, 37)), QColor(GREEN));
    }

    // A picture decoded ahead on another thread is the file's picture, once
    // asked for, read without loading any image format plugin (the logos
    // are PNG files); one that cannot be read is null, as when decoded on
    // asking; after the release a changed file is read again.
    void asset_pictures_decoded_ahead_are_the_files_pictures()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString logo = folder.filePath(QStringLiteral("logo.png"));
        const QString broken = folder.filePath(QStringLiteral("broken.png"));
        const QString missing = folder.filePath(QStringLiteral("missing.png"));
        QVERIFY(QFile::copy(qEnvironmentVariable("TKL_SOURCE_DIR") + QStringLiteral("/assets/app_icon.png"),
                            logo));
        QFile bad(broken);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a picture");
        bad.close();

        decode_asset_images_ahead({logo, broken, missing});
        const QImage decoded = asset_image(logo);
        // Asked again, and by another spelling of the same path.
        QCOMPARE(asset_image(folder.path() + QStringLiteral("/./logo.png")).size(), decoded.size());
        QVERIFY(asset_image(broken).isNull());
        QVERIFY(asset_image(missing).isNull());
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly))
            QVERIFY2(!maps.readAll().contains("/imageformats/"), "an image format plugin was loaded");
        QCOMPARE(decoded, QImage(logo));

        QImage changed(8, 8, QImage::Format_ARGB32);
        changed.fill(Qt::red);
        QVERIFY(changed.save(logo));
        QCOMPARE(asset_image(logo), decoded); // kept until released
        release_asset_images();
        QCOMPARE(asset_image(logo).size(), QSize(8, 8));
        release_asset_images();
    }
};

TKL_TEST_MAIN(TestIcons)
#include "test_icons.moc"
