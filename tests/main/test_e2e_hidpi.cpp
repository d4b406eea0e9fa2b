// Qt scaling its coordinates (QT_SCALE_FACTOR=2 on a 3840 x 2160 screen): a
// rectangle dragged on the region selector is saved as exactly the dragged
// device pixels, and recorded at device resolution.
#include "capture/screenshot.h"
#include "main/app_driver.h"
#include "overlays/region_selector.h"
#include "recorder/recorder.h"
#include "support/test_env.h"
#include "support/test_platform.h"
#include "support/x_user.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace tkl;
using namespace tkl::test;

namespace
{

int block_red(int x)
{
    return 20 + (x / 200) * 11 + x % 4;
}
int block_green(int y)
{
    return 20 + (y / 200) * 19 + y % 4;
}

// Blocks of 200 device pixels, each its own colour, with a fine texture, so
// that a picture shows exactly which pixels of the screen it holds.
QImage pattern()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(block_red(x), block_green(y), 96 + (x + y) % 8));
    return image;
}

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestE2eHidpi : public QObject
{
    Q_OBJECT

    QImage _desktop;
    // Logical 300,200 600 x 450: device 600,400 1200 x 900.
    const QRect _logical{300, 200, 600, 450};
    const QRect _device{600, 400, 1200, 900};

private slots:
    void initTestCase()
    {
        QCOMPARE(qApp->devicePixelRatio(), 2.0);
        _desktop = pattern();
        paint_root(_desktop);
    }

    void area_screenshot_holds_the_dragged_device_pixels()
    {
        RegionSelector selector;
        QSignalSpy chosen(&selector, &RegionSelector::region_selected);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        // The pointer in device pixels: 600,400 to 1800,1300 is 300,200 to
        // 900,650 for Qt, a drag of 600 x 450.
        move_pointer({600, 400});
        xdotool({"mousedown", "1", "mousemove", "--sync", "1200", "800", "mousemove", "--sync", "1800",
                 "1300", "mouseup", "1"});
        QVERIFY(chosen.wait(20000) || chosen.size() == 1);
        QCOMPARE(chosen.first().first().toRect(), _logical);
        // The selector is gone from the screen: its dimming no longer shows.
        QVERIFY(wait_for(
            [&] { return rgb(grab_root(QRect(10, 10, 1, 1))).pixel(0, 0) == _desktop.pixel(10, 10); },
            20000));

        QTemporaryDir save_dir;
        const CaptureResult result = capture_region(_logical, save_dir.path(), "PNG", 95,
                                                    [] { return platform::open_x11_screen_grabber({}); });
        QCOMPARE(QSize(result.width, result.height), _device.size());
        const QImage saved = rgb(QImage(result.path));
        QCOMPARE(saved.size(), QSize(1200, 900));
        QVERIFY(saved == _desktop.copy(_device));
    }

    void area_recording_at_device_resolution()
    {
        QTemporaryDir save_dir;
        Recorder recorder(tkl::test::platform_bundle().recorder);
        recorder.start({_logical.left(), _logical.top(), _logical.width(), _logical.height(), std::nullopt},
                       save_dir.path(), 30, false, false, false);
        QTest::qWait(2000);
        const QString output = recorder.stop();
        const QByteArray size =
            require_success("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "csv=p=0", output});
        QCOMPARE(size.trimmed(), QByteArray("1200,900"));
        const QString frame = save_dir.filePath("frame.png");
        require_success("ffmpeg",
                        {"-v", "error", "-sseof", "-0.5", "-i", output, "-frames:v", "1", "-y", frame});
        const QImage picture = rgb(QImage(frame));
        QCOMPARE(picture.size(), QSize(1200, 900));
        // The middle of every block of the area shows that block's colour.
        for (int y = 100; y < 900; y += 200)
            for (int x = 100; x < 1200; x += 200) {
                const QRgb got = picture.pixel(x, y);
                const QRgb want = _desktop.pixel(_device.x() + x, _device.y() + y);
                QVERIFY2(qAbs(qRed(got) - qRed(want)) <= 12 && qAbs(qGreen(got) - qGreen(want)) <= 12,
                         qPrintable(QStringLiteral("at %1,%2: %3 for %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(QColor(got).name(), QColor(want).name())));
            }
    }
};

int main(int argc, char **argv)
{
    TemporaryHome home;
    XDisplay display({3840, 2160, false, false});
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestE2eHidpi tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "test_e2e_hidpi.moc"
