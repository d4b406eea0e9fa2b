// The built program on a Wayland desktop (headless sway with XWayland and the
// desktop portal), driven by its command line as a script would: its own
// windows are XWayland's, its screenshots come from the portal (a window's
// from a one-picture screen cast of the window the desktop picks), and a
// desktop without the portal, or a user who refuses, hears why nothing was
// captured.
#include "support/test_env.h"
#include "support/wayland_desktop.h"
#include "wayland_driver.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

using namespace tkl::test;

namespace
{

// Every pixel of it its own colour, so that a picture shows exactly which
// pixels of the screen it holds.
QImage pattern(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 40 + (y / 256) * 8));
    return image;
}

// The window of the area selector once it covers `screen` (XWayland's
// coordinates), or an empty string.
QString wait_for_selector(const WaylandDesktop &desktop, const QStringList &before, const QSize &screen)
{
    QString selector;
    wait_for(
        [&] {
            for (const QString &window : x11_windows_named(desktop, QString())) {
                if (before.contains(window))
                    continue;
                const QString geometry = xdotool(desktop, {QStringLiteral("getwindowgeometry"), window});
                if (geometry.contains(QStringLiteral("Position: 0,0")) &&
                    geometry.contains(
                        QStringLiteral("Geometry: %1x%2").arg(screen.width()).arg(screen.height())))
                    selector = window;
            }
            return !selector.isEmpty();
        },
        30000);
    return selector;
}

} // namespace

class TestE2eWayland : public QObject
{
    Q_OBJECT

    std::unique_ptr<WaylandDesktop> _desktop;
    QTemporaryDir _home;

private slots:
    void initTestCase()
    {
        WaylandDesktopOptions options;
        options.window_stream = QStringLiteral("800x600x30");
        if (const QString missing = WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<WaylandDesktop>(options);
    }

    void cleanupTestCase() { _desktop.reset(); }

    // Qt runs on XWayland: the program's windows are X11 windows there, and
    // the full screenshot is the compositor's picture, taken while the main
    // window is away.
    void full_screenshot_is_the_compositors_picture()
    {
        const QImage desktop = _desktop->grim_picture().convertToFormat(QImage::Format_RGB32);
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        const Result shot = run(env, {QStringLiteral("--capture"), QStringLiteral("full")});
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        QVERIFY2(QFileInfo(shot.out).isFile(), qPrintable(shot.out));
        const QImage saved = QImage(shot.out).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), desktop.size());
        QCOMPARE(saved, desktop);

        // The area selector, an XWayland window over the portal's still, is
        // placed over the whole screen: a drag there picks the area.
        const QStringList before = x11_windows_named(*_desktop, QString());
        QProcess command;
        command.setProcessEnvironment(env);
        command.start(QStringLiteral(TKL_APP_EXE), {QStringLiteral("--capture"), QStringLiteral("area")});
        QVERIFY(!wait_for_selector(*_desktop, before, desktop.size()).isEmpty());
        QTest::qWait(500); // the selector's first paint
        xdotool(*_desktop, {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100"),
                            QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                            QStringLiteral("300"), QStringLiteral("250"), QStringLiteral("mousemove"),
                            QStringLiteral("500"), QStringLiteral("400"), QStringLiteral("mouseup"),
                            QStringLiteral("1")});
        QVERIFY(command.waitForFinished(60000));
        const QString area_path = QString::fromUtf8(command.readAllStandardOutput()).trimmed();
        QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
        QCOMPARE(QImage(area_path).convertToFormat(QImage::Format_RGB32), desktop.copy(100, 100, 400, 300));

        // The area given with --region (as from `slurp`): no selector, the
        // compositor's picture cut to it.
        const Result given = run(env, {QStringLiteral("--capture"), QStringLiteral("area"),
                                       QStringLiteral("--region"), QStringLiteral("200x100+10+20")});
        QVERIFY2(given.status == 0, qPrintable(given.err));
        QCOMPARE(QImage(given.out).convertToFormat(QImage::Format_RGB32), desktop.copy(10, 20, 200, 100));
        const Result off =
            run(env, {QStringLiteral("--capture"), QStringLiteral("area"), QStringLiteral("--region"),
                      QStringLiteral("10x10+%1+0").arg(desktop.width())});
        QCOMPARE(off.status, 2);
        QCOMPARE(off.out, QString());
        QVERIFY2(off.err.contains(QStringLiteral("--region")), qPrintable(off.err));
    }

    // An output of scale 2: XWayland's screen, and so Qt's, is half the
    // output's pixels across and down, and the portal's picture holds them
    // all. As on X11 at scale 2, a file holds every pixel of the output under
    // its rectangle: an area of Qt's coordinates is twice its size.
    void on_a_scale_2_output_the_files_hold_all_its_pixels()
    {
        WaylandDesktopOptions options;
        options.scale = 2;
        options.background_image = pattern(options.size);
        const QSize screen = options.size / 2;
        const WaylandDesktop scaled(options);
        const QImage desktop = scaled.grim_picture().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(desktop.size(), options.size);
        QProcessEnvironment env = program_environment(scaled);
        env.insert(QStringLiteral("HOME"), _home.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(scaled));

        const Result full = run(env, {QStringLiteral("--capture"), QStringLiteral("full")});
        QVERIFY2(full.status == 0, qPrintable(full.err));
        QCOMPARE(QImage(full.out).convertToFormat(QImage::Format_RGB32), desktop);

        const Result given = run(env, {QStringLiteral("--capture"), QStringLiteral("area"),
                                       QStringLiteral("--region"), QStringLiteral("200x100+50+40")});
        QVERIFY2(given.status == 0, qPrintable(given.err));
        const QImage area = QImage(given.out).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(area.size(), QSize(400, 200));
        QCOMPARE(area, desktop.copy(100, 80, 400, 200));

        // A drag on the selector, in XWayland's coordinates.
        const QStringList before = x11_windows_named(scaled, QString());
        QProcess command;
        command.setProcessEnvironment(env);
        command.start(QStringLiteral(TKL_APP_EXE), {QStringLiteral("--capture"), QStringLiteral("area")});
        QVERIFY(!wait_for_selector(scaled, before, screen).isEmpty());
        QTest::qWait(500); // the selector's first paint
        xdotool(scaled, {QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("60"),
                         QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("mousemove"),
                         QStringLiteral("200"), QStringLiteral("100"), QStringLiteral("mousemove"),
                         QStringLiteral("250"), QStringLiteral("135"), QStringLiteral("mouseup"),
                         QStringLiteral("1")});
        QVERIFY(command.waitForFinished(60000));
        QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
        const QString dragged_path = QString::fromUtf8(command.readAllStandardOutput()).trimmed();
        QCOMPARE(QImage(dragged_path).convertToFormat(QImage::Format_RGB32),
                 desktop.copy(200, 120, 300, 150));
    }

    // `--capture window`: no window selector; the desktop picks the window
    // (a screen cast of a window source, asked anew each time) and its first
    // picture is saved whole under the usual name. A refused chooser ends
    // the command as cancelled (status 3) with the Korean reason, and no
    // file is written.
    void window_screenshot_is_the_picked_windows_picture()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));
        const qsizetype calls_before = _desktop->screencast_calls().size();

        const Result shot = run(env, {QStringLiteral("--capture"), QStringLiteral("window")});
        QVERIFY2(shot.status == 0, qPrintable(shot.err));
        const QFileInfo file(shot.out);
        QVERIFY2(file.isFile(), qPrintable(shot.out));
        QVERIFY2(file.fileName().startsWith(QStringLiteral("TarnwickLabQK_")) &&
                     file.fileName().endsWith(QStringLiteral(".png")),
                 qPrintable(file.fileName()));
        const QImage saved = QImage(shot.out).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(saved.size(), QSize(800, 600));
        // The stand-in's moving ball on black: the ball's light pixels, the
        // dark ground, and the shades of its edge.
        QSet<QRgb> colours;
        int light = 0;
        for (int y = 0; y < saved.height(); ++y)
            for (int x = 0; x < saved.width(); ++x) {
                const QRgb pixel = saved.pixel(x, y);
                colours.insert(pixel);
                light += qGray(pixel) > 200 ? 1 : 0;
            }
        QVERIFY2(colours.size() >= 3 && light > 300,
                 qPrintable(QStringLiteral("%1 colours, %2 light").arg(colours.size()).arg(light)));

        const QList<QJsonObject> calls = _desktop->screencast_calls().mid(calls_before);
        QJsonObject selected;
        for (const QJsonObject &call : calls)
            if (call.value(QStringLiteral("method")).toString() == QStringLiteral("SelectSources"))
                selected = call.value(QStringLiteral("options")).toObject();
        QCOMPARE(selected.value(QStringLiteral("types")).toInt(), 2);
        QCOMPARE(selected.value(QStringLiteral("cursor_mode")).toInt(), 1);
        QVERIFY(!selected.contains(QStringLiteral("persist_mode")));

        // The user cancels the desktop's chooser.
        const QStringList before = file.dir().entryList(QDir::Files | QDir::Hidden);
        _desktop->refuse_screencasts(true);
        const Result refused = run(env, {QStringLiteral("--capture"), QStringLiteral("window")});
        _desktop->refuse_screencasts(false);
        QCOMPARE(refused.status, 3);
        QCOMPARE(refused.out, QString());
        QVERIFY2(refused.err.contains(QStringLiteral("창 캡처 요청이 거부되었습니다")),
                 qPrintable(refused.err));
        QCOMPARE(file.dir().entryList(QDir::Files | QDir::Hidden), before);

        // The program takes the next one as before.
        const Result again = run(env, {QStringLiteral("--capture"), QStringLiteral("window")});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QCOMPARE(QImage(again.out).size(), QSize(800, 600));
    }

    // Without the portal on the session's bus the command fails with the
    // Korean reason.
    void without_the_portal_the_user_hears_why()
    {
        const BareBus bare;
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bare.address());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        const Result shot = run(env, {QStringLiteral("--capture"), QStringLiteral("full")});
        QCOMPARE(shot.status, 1);
        QVERIFY2(shot.err.contains(QStringLiteral("포털")), qPrintable(shot.err));
        QCOMPARE(shot.out, QString());
    }
};

TKL_TEST_MAIN(TestE2eWayland)
#include "test_e2e_wayland.moc"
