// Icons, logos and thumbnails are drawn at the screen's device pixel ratio:
// at QT_SCALE_FACTOR=2 every logical pixel holds 2 x 2 pixels of the picture.
#include "main/icons.h"
#include "support/test_env.h"

#include <QImage>

using namespace tkl;

class TestIconsHidpi : public QObject
{
    Q_OBJECT
private slots:
    void pictures_at_twice_the_pixels()
    {
        QCOMPARE(picture_pixel_ratio(), 2.0);
        const QPixmap icon = icon_pixmap(QStringLiteral("pause"), 24);
        QCOMPARE(icon.devicePixelRatio(), 2.0);
        QCOMPARE(icon.size(), QSize(48, 48));
        QCOMPARE(icon.deviceIndependentSize(), QSizeF(24, 24));
        // The drawing fills all 48 px, not the top-left 24 of them: the
        // pause bars reach below row 30 (the design grid's bars end at 19 of 24).
        const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
        int lowest_ink = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128)
                    lowest_ink = y;
        QVERIFY2(lowest_ink > 30, qPrintable(QString::number(lowest_ink)));

        const QImage logo(tkl::test::source_dir() + QStringLiteral("/assets/app_icon.png"));
        const QPixmap fitted = scaled_picture(logo, 82, 82, Qt::KeepAspectRatio);
        QCOMPARE(fitted.size(), QSize(164, 164));
        QCOMPARE(fitted.deviceIndependentSize(), QSizeF(82, 82));
        const QPixmap thumbnail =
            scaled_picture(QImage(400, 100, QImage::Format_RGB32), 92, 54, Qt::KeepAspectRatioByExpanding);
        QCOMPARE(thumbnail.size(), QSize(432, 108));
        QCOMPARE(scaled_picture(QImage(), 10, 10, Qt::KeepAspectRatio).isNull(), true);
    }
};

TKL_TEST_MAIN_SCALED(TestIconsHidpi, "2")

#include "test_icons_hidpi.moc"
