// The grabber over one portal picture: the monitors are Qt's screens, and
// each grab is cut from the picture in its device pixels.

#include "platform/error.h"
#include "portal/portal_screen_grabber.h"
#include "support/test_env.h"

#include <QPainter>

using namespace tkl;
using namespace tkl::portal;

namespace
{

// Two screens side by side at scale 2: the left one red, the right one
// green, with a blue square at the right one's logical (150, 10) to (160, 20).
QImage picture_of_two_screens()
{
    // The scale is never stated: 400x100 device pixels stand for a 200x50 logical desktop, so it
    // follows as 400 / 200 = 2. A new QImage holds undefined pixels, and the red and green halves
    // together cover all of it.
    QImage picture(400, 100, QImage::Format_ARGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, 200, 100, Qt::red);
    painter.fillRect(200, 0, 200, 100, Qt::green);
    painter.fillRect(300, 20, 20, 20, Qt::blue);
    return picture;
}

QColor pixel_at(const platform::GrabbedImage &image, int x, int y)
{
    // The bytes are read as rows of width * 3 with no padding; the named array keeps them alive
    // while p points into them. In a 40 pixel wide image, (1, 2) starts at byte (2 * 40 + 1) * 3 =
    // 243.
    const QByteArray rgb = platform::rgb_bytes(image);
    const auto *p = reinterpret_cast<const uchar *>(rgb.constData()) + (qsizetype(y) * image.width + x) * 3;
    return QColor(p[0], p[1], p[2]);
}

} // namespace

class TestPortalScreenGrabber : public QObject
{
    Q_OBJECT

private slots:
    void monitors_are_the_screens_and_their_bounds()
    {
        PictureScreenGrabber grabber(picture_of_two_screens(),
                                     {QRect(0, 0, 100, 50), QRect(100, 0, 100, 50)});
        const std::vector<platform::GrabRect> monitors = grabber.monitors();
        // Two screens give three entries: the bounds of the whole desktop come first, then the
        // screens, so index 2 is the right one.
        QCOMPARE(monitors.size(), std::size_t(3));
        QCOMPARE(platform::as_qrect(monitors[0]), QRect(0, 0, 200, 50));
        QCOMPARE(platform::as_qrect(monitors[2]), QRect(100, 0, 100, 50));
    }

    void grabs_are_cut_in_device_pixels_data()
    {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColor>("top_left");
        QTest::addColumn<QColor>("bottom_right");
        QTest::newRow("the whole desktop")
            << QRect(0, 0, 200, 50) << QSize(400, 100) << QColor(Qt::red) << QColor(Qt::green);
        QTest::newRow("the square") << QRect(150, 10, 10, 10) << QSize(20, 20) << QColor(Qt::blue)
                                    << QColor(Qt::blue);
        // One logical pixel more on each side: device 298 to 322 across and 18 to 42 down, so both
        // corners miss the blue.
        QTest::newRow("just around the square")
            << QRect(149, 9, 12, 12) << QSize(24, 24) << QColor(Qt::green) << QColor(Qt::green);
        // Device columns 180 to 220 straddle the seam at 200.
        QTest::newRow("across both screens")
            << QRect(90, 0, 20, 10) << QSize(40, 20) << QColor(Qt::red) << QColor(Qt::green);
        // Only logical 190 to 200 by 40 to 50 lies on the desktop, which leaves 10x10 logical,
        // 20x20 device pixels.
        QTest::newRow("reaching past the edge: clipped")
            << QRect(190, 40, 50, 50) << QSize(20, 20) << QColor(Qt::green) << QColor(Qt::green);
    }
    void grabs_are_cut_in_device_pixels()
    {
        QFETCH(QRect, rect);
        QFETCH(QSize, size);
        QFETCH(QColor, top_left);
        QFETCH(QColor, bottom_right);
        PictureScreenGrabber grabber(picture_of_two_screens(),
                                     {QRect(0, 0, 100, 50), QRect(100, 0, 100, 50)});
        const platform::GrabbedImage image = grabber.grab(platform::as_grab_rect(rect));
        QCOMPARE(QSize(image.width, image.height), size);
        QCOMPARE(pixel_at(image, 0, 0), top_left);
        QCOMPARE(pixel_at(image, image.width - 1, image.height - 1), bottom_right);
    }

    void a_grab_off_the_desktop_is_an_error()
    {
        // Logical x = 300 is past the desktop's right edge at 200, though it would fall inside the
        // 400 pixel wide picture if taken for a device column.
        PictureScreenGrabber grabber(picture_of_two_screens(), {QRect(0, 0, 200, 50)});
        QVERIFY(!test::error_of([&] { grabber.grab({300, 0, 10, 10}); }).isEmpty());
    }
};

TKL_TEST_MAIN(TestPortalScreenGrabber)
#include "test_portal_screen_grabber.moc"
