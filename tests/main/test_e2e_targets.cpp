// A user picks a target on the desktop with the built TarnwickLabQK: an area
// dragged on the region selector, the window selector given up with a right
// click, and shortcuts pressed at moments they must not act.
#include "e2e_driver.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QRegularExpression>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);
// The window selector's hint box, centred at the top of the desktop.
const QRect HINT_BOX(670, 24, 580, 44);

QImage rgb(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The program's window over the whole screen (a selector), if one is shown.
std::optional<AppWindow> selector_window()
{
    return window_covering(SCREEN);
}

// Pixels of `image` darker than the grey desktop a compositor shows.
int dark_pixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            count += (qRed(pixel) < 70 && qGreen(pixel) < 70 && qBlue(pixel) < 70) ? 1 : 0;
        }
    return count;
}

// The window that has the keyboard focus.
QString focused_window()
{
    return QString::fromUtf8(run_command(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).out)
        .trimmed();
}

QStringList png_files(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.png")}, QDir::Files);
}

// Waits `ms` so that a command that should not run would have had time to
// show its result.
void let_it_settle(int ms = 1500)
{
    QTest::qWait(ms);
}

// Clicks a card and answers whether the region selector came up over the
// hidden main window, dimming the desktop at `probe`, a point outside it.
bool open_region_selector(const AppRun &app, int card, const QPoint &probe)
{
    const QRect pixel(probe, QSize(1, 1));
    const QImage before = grab_root(pixel);
    click_at(app.cards[card]);
    return wait_for([&] { return !main_window() && selector_window() && grab_root(pixel) != before; }, 30000);
}

} // namespace

class TestE2eTargets : public QObject
{
    Q_OBJECT
private slots:
    void area_screenshot_from_its_card()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const int ready_width = status_text_width(u8("● 준비 완료"));
        // An area of the desktop beside the main window, grabbed as it is.
        const QRect area(1720, 100, 180, 301);
        QVERIFY(!area.intersects(app.window.rect));
        const QImage desktop = rgb(grab_root(area));
        const QPoint probe(1910, 1070);

        QVERIFY(open_region_selector(app, 0, probe)); // "영역 캡처"
        drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));

        QStringList files;
        QVERIFY(wait_for([&] { return !(files = files_in(save_dir)).isEmpty(); }, 30000));
        QVERIFY(wait_for(
            [&] {
                return main_window() && status_ink_width(app.window.rect) ==
                                            status_text_width(u8("● 저장 · 클립보드 복사 완료"));
            },
            20000));
        QVERIFY(!selector_window());
        files = files_in(save_dir);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^TarnwickLabQK_\\d{8}_\\d{6}\\.png$"))
                     .match(files[0])
                     .hasMatch(),
                 qPrintable(files[0]));
        // The dragged area as the desktop showed it: no dimming, no outline.
        const QImage picture = rgb(QImage(QDir(save_dir).filePath(files[0])));
        QCOMPARE(picture.size(), area.size());
        QVERIFY(picture == desktop);
        const QImage clipboard = rgb(QImage::fromData(read_clipboard(QStringLiteral("image/png")), "PNG"));
        QCOMPARE(clipboard.size(), picture.size());
        QVERIFY(clipboard == picture);
        QVERIFY(wait_for([&] { return status_ink_width(app.window.rect) == ready_width; }, 20000));

        // Esc on the selector: the window comes back, nothing is saved.
        QVERIFY(open_region_selector(app, 0, probe));
        press_keys_in(selector_window()->id, QStringLiteral("Escape"));
        QVERIFY(wait_for([] { return main_window() && !selector_window(); }, 20000));
        let_it_settle();
        QCOMPARE(files_in(save_dir), files);
        // Read where the window is now: it is placed anew when shown again.
        const std::optional<AppWindow> back = main_window();
        QVERIFY(back);
        QCOMPARE(status_ink_width(back->rect), ready_width);
    }

    void window_screenshot_given_up_with_a_right_click()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Where the hint box comes, the main window shows now.
        const QImage before = rgb(grab_root(HINT_BOX));
        const int half = HINT_BOX.width() * HINT_BOX.height() / 2;
        QVERIFY(dark_pixels(before) < half);

        click_at(app.cards[2]); // "창 캡처"
        std::optional<AppWindow> selector;
        QVERIFY(wait_for(
            [&] {
                return !main_window() && (selector = selector_window()) &&
                       dark_pixels(grab_root(HINT_BOX)) > half;
            },
            30000));
        // The selector takes the keyboard.
        QVERIFY(wait_for([&] { return focused_window() == selector->id; }, 20000));

        // A right click anywhere gives up: the main window is back in front
        // and has the keyboard.
        click_at(QPoint(960, 600), 3);
        std::optional<AppWindow> window;
        QVERIFY(wait_for([&] { return (window = main_window()) && !selector_window(); }, 20000));
        QVERIFY(wait_for([&] { return focused_window() == window->id; }, 20000));
        QVERIFY(wait_for([&] { return rgb(grab_root(HINT_BOX)) == before; }, 20000));
        let_it_settle();
        QVERIFY(files_in(save_dir).isEmpty());
        QCOMPARE(status_ink_width(window->rect), status_text_width(u8("● 준비 완료")));
    }

    void recording_shortcuts_do_nothing_when_idle()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const int ready_width = status_text_width(u8("● 준비 완료"));
        for (const QString &keys : {QStringLiteral("ctrl+alt+q"), QStringLiteral("ctrl+alt+space")}) {
            press_keys_in(app.window.id, keys);
            let_it_settle();
            QVERIFY2(files_in(save_dir).isEmpty(), qPrintable(keys));
            QVERIFY2(!control_bar(), qPrintable(keys));
            QVERIFY2(main_window(), qPrintable(keys));
            QCOMPARE(status_ink_width(app.window.rect), ready_width);
        }
        // The same way of pressing reaches the program: its capture shortcut works.
        press_keys_in(app.window.id, QStringLiteral("ctrl+alt+2"));
        QVERIFY(wait_for([&] { return png_files(save_dir).size() == 1; }, 30000));
    }

    void shortcuts_ignored_while_a_selector_is_open()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY(open_region_selector(app, 0, QPoint(1910, 1070)));
        const std::optional<AppWindow> selector = selector_window();
        press_keys_in(selector->id, QStringLiteral("ctrl+alt+2"));
        let_it_settle();
        QVERIFY(files_in(save_dir).isEmpty());
        QVERIFY(!main_window());
        QVERIFY(selector_window());
        press_keys_in(selector->id, QStringLiteral("Escape"));
        QVERIFY(wait_for([] { return main_window() && !selector_window(); }, 20000));
        let_it_settle();
        QVERIFY(files_in(save_dir).isEmpty());
    }

    void capture_shortcuts_ignored_while_recording()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        click_at(app.cards[4]); // "전체 화면 녹화"
        std::optional<AppWindow> bar;
        QVERIFY(wait_for([&] { return (bar = control_bar()).has_value(); }, 60000));

        press_keys_in(bar->id, QStringLiteral("ctrl+alt+2"));
        let_it_settle();
        QVERIFY(png_files(save_dir).isEmpty());
        QVERIFY(control_bar());
        QVERIFY(!main_window());

        // The bar takes the recording's shortcuts: stop saves the video, and
        // still no picture.
        press_keys_in(bar->id, QStringLiteral("ctrl+alt+q"));
        QVERIFY(wait_for([&] { return main_window() && !control_bar(); }, 120000));
        QVERIFY(wait_for(
            [&] { return status_ink_width(app.window.rect) == status_text_width(u8("● 녹화 저장 완료")); },
            20000));
        const QStringList files = files_in(save_dir);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].endsWith(QLatin1String(".mp4")), qPrintable(files[0]));
    }
};

TKL_TEST_MAIN_X11(TestE2eTargets, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_e2e_targets.moc"
