// The built TarnwickLabQK on an X11 desktop with a window manager (openbox):
// it picks another program's window for a screenshot and a recording, and
// its shortcuts work while another program has the keyboard, Num Lock on.
#include "e2e_driver.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_user.h"

#include <cstdlib>

using namespace tkl::test;

namespace
{

const QSize SCREEN(2880, 1200);
// The picked window's picture, and where it starts (right of the main window).
const QRgb CLIENT = qRgb(0x30, 0x60, 0xA0);
const QString CLIENT_COLOR = QStringLiteral("3060a0");
const QRgb SELECTOR_RED = qRgb(0xEF, 0x3E, 0x3E);

QStringList files_with(const QString &folder, const QString &pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files);
}

// The program's 4 px high red edge above a recorded rectangle.
std::optional<AppWindow> top_edge()
{
    for (const AppWindow &window : app_windows())
        if (window.rect.height() == 4 && window.rect.width() > 100)
            return window;
    return std::nullopt;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A window of another program with the known picture, at (2200, 200).
QStringList client_args(const QString &title)
{
    return {QStringLiteral("--geometry"), QStringLiteral("400x300+2200+200"),
            QStringLiteral("--color"),    CLIENT_COLOR,
            QStringLiteral("--net-name"), title};
}

// Puts the pointer on the title bar of `frame` once the selector is up and
// waits until the selector outlines that window in red.
bool hover_title_bar(const QRect &frame)
{
    const QPoint title(frame.center().x(), frame.top() + 8);
    // The outline runs 2 to 6 px inside the frame's left edge.
    const QRect outline(frame.left() + 3, frame.center().y(), 2, 1);
    return wait_for(
        [&] {
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(title.x() + 1),
                     QString::number(title.y())});
            xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(title.x()),
                     QString::number(title.y())});
            return wait_for([&] { return near(grab_root(outline).pixel(0, 0), SELECTOR_RED, 40); }, 500);
        },
        30000);
}

// "창 녹화" of the window whose frame is `frame`, picked by its title bar;
// the recording border's top edge once the control bar is up, or nothing.
std::optional<AppWindow> record_window(const AppRun &app, const QRect &frame)
{
    click_at(app.cards[5]); // "창 녹화"
    std::optional<AppWindow> edge;
    if (wait_for([&] { return !main_window(); }, 20000) && hover_title_bar(frame)) {
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        wait_for([&] { return control_bar() && (edge = top_edge()); }, 60000);
    }
    return edge;
}

} // namespace

class TestE2eX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowManager> _openbox;

private slots:
    void initTestCase()
    {
        _openbox = std::make_unique<WindowManager>();
        // Every shortcut below is pressed with Num Lock on.
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    }

    void cleanupTestCase() { _openbox.reset(); }

    void a_window_screenshot_from_a_shortcut_pressed_in_another_program()
    {
        const QString save_dir = fresh_save_dir();
        ClientWindows client(client_args(u8("다른 프로그램 창")));
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // The other program has the keyboard: a full-screen screenshot first.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(client.id())});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+2")});
        QVERIFY(wait_for([&] { return files_with(save_dir, QStringLiteral("*.png")).size() == 1; }, 30000));
        QVERIFY(wait_for([&] { return main_window().has_value(); }, 20000));
        const QString full = files_with(save_dir, QStringLiteral("*.png"))[0];
        QCOMPARE(QImage(QDir(save_dir).filePath(full)).size(), SCREEN);

        // "창 캡처": hover the other window's title bar, click.
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(client.id())});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+3")});
        QVERIFY(wait_for([&] { return !main_window(); }, 20000));
        const QRect frame = frame_rect_on_root(client.id());
        QVERIFY(frame.height() > 300); // with openbox's title bar
        QVERIFY(hover_title_bar(frame));
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(wait_for([&] { return files_with(save_dir, QStringLiteral("*.png")).size() == 2; }, 30000));

        QStringList shots = files_with(save_dir, QStringLiteral("*.png"));
        shots.removeAll(full);
        const QImage shot = QImage(QDir(save_dir).filePath(shots[0])).convertToFormat(QImage::Format_RGB32);
        // The frame with its decorations, and the window's own picture in it.
        QCOMPARE(shot.size(), frame.size());
        const QRect inside = window_rect_on_root(client.id()).translated(-frame.topLeft());
        QCOMPARE(inside.size(), QSize(400, 300));
        for (const QPoint &p : {inside.topLeft(), inside.bottomRight(), inside.center()})
            QCOMPARE(shot.pixel(p), CLIENT);
        QVERIFY(shot.pixel(inside.topLeft() - QPoint(0, 1)) != CLIENT);
        // Taken after the selector had gone: none of its red outline.
        int red = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                red += near(shot.pixel(x, y), SELECTOR_RED, 30) ? 1 : 0;
        QCOMPARE(red, 0);
    }

    void a_window_recording_follows_the_window()
    {
        const QString save_dir = fresh_save_dir();
        ClientWindows client(client_args(u8("녹화할 창")));
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QRect frame = frame_rect_on_root(client.id());

        std::optional<AppWindow> edge = record_window(app, frame);
        QVERIFY(edge);
        // The top edge, reaching over the corners.
        QCOMPARE(edge->rect, QRect(frame.left() - 4, frame.top() - 4, frame.width() + 8, 4));
        QTest::qWait(1500);

        // The user drags the window elsewhere: the border follows.
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), QString::number(client.id()),
                 QStringLiteral("1700"), QStringLiteral("600")});
        QRect moved;
        QVERIFY(wait_for(
            [&] {
                moved = frame_rect_on_root(client.id());
                edge = top_edge();
                return moved.topLeft() != frame.topLeft() && edge &&
                       edge->rect == QRect(moved.left() - 4, moved.top() - 4, moved.width() + 8, 4);
            },
            20000));
        QTest::qWait(1500);

        // Stop from the keyboard, without a click on the control bar.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+q")});
        QVERIFY(wait_for([&] { return main_window() && !control_bar(); }, 120000));
        QVERIFY(wait_for([&] { return files_with(save_dir, QStringLiteral("*.mp4")).size() == 1; }, 60000));
        const QString video = QDir(save_dir).filePath(files_with(save_dir, QStringLiteral("*.mp4"))[0]);
        QVERIFY(wait_for([&] { return probe_media(video).video_frames > 0; }, 20000));

        // The last frame, after the move, is the window: its frame's size and
        // its own picture where it sits in the frame.
        const QImage last = last_frame(video);
        QCOMPARE(last.size(), QSize(frame.width() & ~1, frame.height() & ~1));
        const QRect inside = window_rect_on_root(client.id()).translated(-moved.topLeft());
        QVERIFY2(near(last.pixel(inside.center()), CLIENT, 12),
                 qPrintable(QString::number(last.pixel(inside.center()), 16)));
        QVERIFY(near(last.pixel(inside.topLeft() + QPoint(8, 8)), CLIENT, 12));
    }

    void the_window_comes_back_where_it_was()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The user moves the window off the centre where it started.
        const qint64 id = app.window.id.toLongLong();
        const QRect started = frame_rect_on_root(id);
        xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), app.window.id, QStringLiteral("140"),
                 QStringLiteral("70")});
        QVERIFY(wait_for([&] { return frame_rect_on_root(id) != started; }, 20000));
        QTest::qWait(500);
        const QRect frame = frame_rect_on_root(id);
        QVERIFY(frame.left() < 400);
        const QPoint moved = main_window()->rect.topLeft() - app.window.rect.topLeft();
        const auto card = [&](int i) { return app.cards[i] + moved; };
        const QRect screen(QPoint(0, 0), SCREEN);
        const auto shown_again = [&] {
            std::optional<AppWindow> window;
            return wait_for([&] { return (window = main_window()).has_value(); }, 30000) ? window->id
                                                                                         : QString();
        };

        // A full-screen screenshot.
        click_at(card(1));
        QVERIFY(wait_for([&] { return files_with(save_dir, QStringLiteral("*.png")).size() == 1; }, 30000));
        QCOMPARE(shown_again().toLongLong(), id);
        QTest::qWait(300);
        QCOMPARE(frame_rect_on_root(id), frame);

        // An area and a window choice, each abandoned with Esc.
        for (const int i : {0, 2}) {
            click_at(card(i));
            std::optional<AppWindow> selector;
            QVERIFY(wait_for([&] { return !main_window() && (selector = window_covering(screen)); }, 30000));
            press_keys_in(selector->id, QStringLiteral("Escape"));
            QCOMPARE(shown_again().toLongLong(), id);
            QTest::qWait(300);
            QCOMPARE(frame_rect_on_root(id), frame);
        }
    }

    void shortcuts_are_swapped_in_their_dialog()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QProcess open_dialog;
        open_dialog.start(QStringLiteral(TKL_APP_EXE), {QStringLiteral("--shortcuts")});
        QVERIFY(open_dialog.waitForFinished(60000));
        std::optional<QString> dialog;
        QVERIFY(wait_for([&] { return (dialog = find_window(QStringLiteral("^단축키 설정$"))).has_value(); },
                         30000));
        // The first field ("영역 캡처") has the focus: the full screenshot's
        // combination is recorded there instead of taking a screenshot,
        // then the first combination goes into the second field.
        press_keys_in(*dialog, QStringLiteral("ctrl+alt+2"));
        xdotool({QStringLiteral("key"), QStringLiteral("Tab"), QStringLiteral("ctrl+alt+1")});
        // Enter is refused in the field: the dialog stays open.
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        QTest::qWait(1500);
        QVERIFY(files_with(save_dir, QStringLiteral("*.png")).isEmpty());
        QVERIFY(find_window(QStringLiteral("^단축키 설정$")));
        // "저장", bottom right.
        const QRect rect = window_rect_on_root(dialog->toLongLong());
        click_at(QPoint(rect.right() - 26 - 40, rect.bottom() - 20 - 18));
        QVERIFY(wait_for([&] { return !find_window(QStringLiteral("^단축키 설정$")); }, 20000));
        QFile stored(QDir::homePath() + QStringLiteral("/TarnwickLabQK/settings.json"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const QByteArray text = stored.readAll();
        QVERIFY2(text.contains("\"capture_area\": \"Ctrl+Alt+2\"") &&
                     text.contains("\"capture_full\": \"Ctrl+Alt+1\""),
                 text.constData());

        // The swapped shortcut works at once: Ctrl+Alt+1 takes the full screenshot.
        press_keys_in(app.window.id, QStringLiteral("ctrl+alt+1"));
        QVERIFY(wait_for([&] { return files_with(save_dir, QStringLiteral("*.png")).size() == 1; }, 30000));
    }

    void a_wayland_session_is_told_once()
    {
        // A Wayland session whose desktop has no portal: no session bus
        // either (else one started for the X display could bring one).
        QTemporaryDir no_bus;
        const ScopedEnv wayland("WAYLAND_DISPLAY", QByteArray("wayland-0"));
        const ScopedEnv session("XDG_SESSION_TYPE", QByteArray("wayland"));
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS",
                            "unix:path=" + QFile::encodeName(no_bus.filePath("bus")));
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        std::optional<QString> notice;
        QVERIFY(
            wait_for([&] { return (notice = find_window(QStringLiteral("^Wayland"))).has_value(); }, 20000));
        press_keys_in(*notice, QStringLiteral("Return"));
        QVERIFY(wait_for([&] { return !find_window(QStringLiteral("^Wayland")); }, 20000));
        // Not again: neither by itself nor when a command runs.
        click_at(app.cards[1]); // "전체 화면 캡처"
        QVERIFY(wait_for([&] { return main_window().has_value(); }, 30000));
        QTest::qWait(2000);
        QVERIFY(!find_window(QStringLiteral("^Wayland")));
    }

    void a_window_closed_during_its_recording_leaves_what_was_recorded()
    {
        const QString save_dir = fresh_save_dir();
        auto client = std::make_unique<ClientWindows>(client_args(u8("닫힐 창")));
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QRect frame = frame_rect_on_root(client->id());
        std::optional<AppWindow> edge = record_window(app, frame);
        QVERIFY(edge);
        QTest::qWait(2000);

        client.reset();
        // The recording ends with its window, says why, and keeps what was
        // recorded.
        std::optional<QString> notice;
        QVERIFY(wait_for([&] { return (notice = find_window(QStringLiteral("^녹화 중지$"))).has_value(); },
                         60000));
        QVERIFY(!control_bar());
        press_keys_in(*notice, QStringLiteral("Return"));
        QVERIFY(
            wait_for([&] { return main_window() && !find_window(QStringLiteral("^녹화 중지$")); }, 120000));
        QVERIFY(wait_for([&] { return files_in(save_dir).size() == 1; }, 60000));
        // Only the MP4 is left: the recording was saved, its temporary files cleaned up.
        const QStringList videos = files_with(save_dir, QStringLiteral("*.mp4"));
        QCOMPARE(videos.size(), 1);
        const MediaInfo media = probe_media(QDir(save_dir).filePath(videos[0]));
        QVERIFY2(media.duration > 1.0, qPrintable(QString::number(media.duration)));
        QVERIFY(near(last_frame(QDir(save_dir).filePath(videos[0])).pixel(200, 150), CLIENT, 12));
    }
};

TKL_TEST_MAIN_X11(TestE2eX11, (tkl::test::XDisplayOptions{SCREEN.width(), SCREEN.height(), false, true}))
#include "test_e2e_x11.moc"
