// The X11 listing reports frames in Qt's logical coordinates when Qt scales
// (this test runs with QT_SCALE_FACTOR=2, so logical = device pixels / 2).

#include "platform/logical_coordinates.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "windows/window_source.h"

#include <QScreen>

using tkl::platform::device_to_logical;
using tkl::platform::logical_to_device;

class TestX11WindowsScaled : public QObject
{
    Q_OBJECT

private slots:
    void frames_are_in_logical_coordinates()
    {
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        tkl::test::ClientWindows client({QStringLiteral("--geometry"), QStringLiteral("320x240+200+150"),
                                         QStringLiteral("--net-name"), QStringLiteral("scaled")});
        const auto source = tkl::native_x11_window_source();
        const auto info = source->window_by_handle(client.id());
        QVERIFY(info);
        QCOMPARE(QRect(info->left, info->top, info->width, info->height), QRect(100, 75, 160, 120));
        // 120 x 80 logical is 240 x 160 device pixels: a 240 x 300 window is too narrow.
        tkl::test::ClientWindows narrow({QStringLiteral("--geometry"), QStringLiteral("240x300+900+100")});
        for (const tkl::WindowInfo &w : source->list_windows())
            QVERIFY(w.handle != narrow.id());
    }

    void conversions_keep_every_pixel()
    {
        // Odd device edges widen the logical rectangle rather than cut it.
        QCOMPARE(device_to_logical(QRect(201, 151, 320, 240)), QRect(100, 75, 161, 121));
        QCOMPARE(logical_to_device(QRect(100, 75, 160, 120)), QRect(200, 150, 320, 240));
        QCOMPARE(device_to_logical(logical_to_device(QRect(-0, 3, 7, 9))), QRect(0, 3, 7, 9));
    }
};

TKL_TEST_MAIN_X11(TestX11WindowsScaled, tkl::test::XDisplayOptions{})
#include "test_x11_windows_scaled.moc"
