// Logical desktop coordinates against device pixels, monitor by monitor, at
// the scales people use.
#include "platform/screen_scale.h"
#include "support/test_env.h"

using tkl::platform::MonitorScale;
using tkl::platform::ScreenScales;

// Lets a whole monitor list travel through a QTest data column and come back out with QFETCH.
Q_DECLARE_METATYPE(std::vector<MonitorScale>)

namespace
{

// A 1920 x 1080 desktop at 100 %, and a 1920 x 1080 panel right of it at 200 %
// (Qt's logical space keeps each monitor's corner: 1920,0 960 x 540).
const std::vector<MonitorScale> MIXED{{QRect(0, 0, 1920, 1080), 1.0}, {QRect(1920, 0, 960, 540), 2.0}};
// A 1920 x 1080 monitor at 150 % left of the primary one at 125 %.
const std::vector<MonitorScale> LEFT_150{{QRect(0, 0, 1536, 864), 1.25}, {QRect(-1920, 0, 1280, 720), 1.5}};

} // namespace

// The table tests build ScreenScales from monitor lists written in the rows, so their results do
// not depend on the screens of the machine. Only the last test reads the monitors of the running
// application.
class TestScreenScale : public QObject
{
    Q_OBJECT
private slots:
    void logical_to_device_data()
    {
        QTest::addColumn<std::vector<MonitorScale>>("monitors");
        QTest::addColumn<QRect>("logical");
        QTest::addColumn<QRect>("device");
        QTest::newRow("no monitors") << std::vector<MonitorScale>{} << QRect(-5, 7, 300, 200)
                                     << QRect(-5, 7, 300, 200);
        // The right edge, 1800 + 300 = 2100, lies beyond the monitor's 1920, yet the rectangle is
        // neither clipped nor moved.
        QTest::newRow("100 %, also off the monitor")
            << std::vector<MonitorScale>{{QRect(0, 0, 1920, 1080), 1.0}} << QRect(1800, 1000, 300, 200)
            << QRect(1800, 1000, 300, 200);
        QTest::newRow("125 %") << std::vector<MonitorScale>{{QRect(0, 0, 1536, 864), 1.25}}
                               << QRect(100, 100, 400, 300) << QRect(125, 125, 500, 375);
        // Edges are rounded, not sizes: 151.5 -> 152, 453 - 152 = 301 wide.
        QTest::newRow("150 %, half pixels") << std::vector<MonitorScale>{{QRect(0, 0, 1280, 720), 1.5}}
                                            << QRect(101, 33, 201, 99) << QRect(152, 50, 301, 148);
        QTest::newRow("200 %") << std::vector<MonitorScale>{{QRect(0, 0, 1920, 1080), 2.0}}
                               << QRect(300, 200, 600, 450) << QRect(600, 400, 1200, 900);
        QTest::newRow("200 %, whole desktop") << std::vector<MonitorScale>{{QRect(0, 0, 1920, 1080), 2.0}}
                                              << QRect(0, 0, 1920, 1080) << QRect(0, 0, 3840, 2160);
        // Offsets scale from the monitor's own corner, not from the desktop's origin: 1920 + (2000
        // - 1920) * 2 = 2080.
        QTest::newRow("mixed, on the 200 % one")
            << MIXED << QRect(2000, 100, 400, 300) << QRect(2080, 200, 800, 600);
        // 120 columns at 100 % and 80 at 200 %: 120 + 160 device columns,
        // bounding rows 100-199 of the one and 200-399 of the other.
        QTest::newRow("mixed, across both")
            << MIXED << QRect(1800, 100, 200, 100) << QRect(1800, 100, 280, 300);
        // The same rule holds for a negative corner: -1920 + (-1000 + 1920) * 1.5 = -540.
        QTest::newRow("mixed, 150 % left of the primary")
            << LEFT_150 << QRect(-1000, 10, 100, 100) << QRect(-540, 15, 150, 150);
        QTest::newRow("mixed, on the 125 % primary")
            << LEFT_150 << QRect(8, 8, 8, 8) << QRect(10, 10, 10, 10);
        // The point 2400,600 is 60 below the panel, whose logical height ends at 540, but 480
        // right of the other monitor. The panel is nearer, so x becomes 1920 + 480 * 2 = 2880 and
        // the size doubles.
        QTest::newRow("on no monitor: the nearest one's scale")
            << MIXED << QRect(2400, 600, 100, 100) << QRect(2880, 1200, 200, 200);
    }

    void logical_to_device()
    {
        QFETCH(std::vector<MonitorScale>, monitors);
        QFETCH(QRect, logical);
        QFETCH(QRect, device);
        QCOMPARE(ScreenScales(monitors).to_device(logical), device);
    }

    void device_to_logical_data()
    {
        // The input column comes first here too, so device and logical stand in the opposite order
        // to the other table. Both are QRect and rows are filled by position, so a row copied
        // across unchanged would still compile.
        QTest::addColumn<std::vector<MonitorScale>>("monitors");
        QTest::addColumn<QRect>("device");
        QTest::addColumn<QRect>("logical");
        // A window that hangs 8 pixels over every edge of the monitor keeps its negative corner
        // and its full size.
        QTest::newRow("100 %") << std::vector<MonitorScale>{{QRect(0, 0, 1920, 1080), 1.0}}
                               << QRect(-8, -8, 1936, 1096) << QRect(-8, -8, 1936, 1096);
        QTest::newRow("125 %") << std::vector<MonitorScale>{{QRect(0, 0, 1536, 864), 1.25}}
                               << QRect(125, 125, 500, 375) << QRect(100, 100, 400, 300);
        QTest::newRow("150 %") << std::vector<MonitorScale>{{QRect(0, 0, 1280, 720), 1.5}}
                               << QRect(300, 150, 600, 450) << QRect(200, 100, 400, 300);
        QTest::newRow("200 %") << std::vector<MonitorScale>{{QRect(0, 0, 1920, 1080), 2.0}}
                               << QRect(600, 400, 1200, 900) << QRect(300, 200, 600, 450);
        // A window mostly on the 200 % panel takes its scale as a whole.
        QTest::newRow("mixed, mostly on the 200 % one")
            << MIXED << QRect(1800, 100, 800, 600) << QRect(1860, 50, 400, 300);
        // 920 of the 1000 columns lie left of 1920, so the 80 on the panel do not bring in its
        // scale and nothing changes.
        QTest::newRow("mixed, mostly on the 100 % one")
            << MIXED << QRect(1000, 100, 1000, 600) << QRect(1000, 100, 1000, 600);
        // Division also starts at the monitor's corner: -1920 + (-1620 + 1920) / 1.5 = -1720, and
        // the width is 300 / 1.5 = 200.
        QTest::newRow("mixed, 150 % left of the primary")
            << LEFT_150 << QRect(-1620, 30, 300, 150) << QRect(-1720, 20, 200, 100);
    }

    // This is not an exact inverse of to_device for a rectangle across monitors: to_device scales
    // the part on each monitor separately, while to_logical applies one monitor's scale to the
    // whole rectangle.
    void device_to_logical()
    {
        QFETCH(std::vector<MonitorScale>, monitors);
        QFETCH(QRect, device);
        QFETCH(QRect, logical);
        QCOMPARE(ScreenScales(monitors).to_logical(device), logical);
    }

    // What Qt reports at QT_SCALE_FACTOR=2 (set before the application) for
    // its offscreen screen of 800 x 600 device pixels.
    void application_monitors_at_scale_2()
    {
        const ScreenScales scales = ScreenScales::from_application();
        QVERIFY(!scales.is_identity());
        // At factor 2 the 800 x 600 device pixels are 400 x 300 logical ones, so this rectangle,
        // ending at 350,240, lies wholly on the screen.
        QCOMPARE(scales.to_device(QRect(50, 40, 300, 200)), QRect(100, 80, 600, 400));
        QCOMPARE(scales.to_logical(QRect(100, 80, 600, 400)), QRect(50, 40, 300, 200));
    }
};

// The "2" must agree with the numbers in application_monitors_at_scale_2, which expects every
// coordinate to double.
TKL_TEST_MAIN_SCALED(TestScreenScale, "2")

#include "test_screen_scale.moc"
