// A user records the screen with the built TarnwickLabQK: the whole screen
// from its card, an area from its shortcut with a pen stroke and a pause, and
// closes the program while recording.
#include "e2e_driver.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace tkl::test;

namespace
{

const QRect SCREEN(0, 0, 1920, 1080);

// The part of the control bar that shows the clock.
QImage clock_of(const AppWindow &bar)
{
    return grab_root(QRect(bar.rect.left() + 4, bar.rect.top() + 8, bar.rect.width() - 8, 36));
}

QPoint pause_button(const AppWindow &bar)
{
    return QPoint(bar.rect.left() + bar.rect.width() / 2, bar.rect.top() + 80);
}

QPoint stop_button(const AppWindow &bar)
{
    return QPoint(bar.rect.left() + bar.rect.width() / 2, bar.rect.top() + 145);
}

// Asks the program to close its hidden main window, as the system does when
// the user quits it, and returns its question box "녹화 종료".
std::optional<QString> ask_to_close(const QString &window)
{
    send_close_request(window);
    std::optional<QString> question;
    if (wait_for([&] { return (question = find_window(QStringLiteral("^녹화 종료$"))).has_value(); }, 60000))
        return question;
    return std::nullopt;
}

} // namespace

class TestE2eRecording : public QObject
{
    Q_OBJECT
private slots:
    void full_screen_recording_from_its_card()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const int ready_width = status_ink_width(app.window.rect);
        QCOMPARE(ready_width, status_text_width(u8("● 준비 완료")));

        click_at(app.cards[4]); // "전체 화면 녹화"
        std::optional<AppWindow> bar;
        QVERIFY(wait_for([&] { return (bar = control_bar()).has_value(); }, 60000));
        QVERIFY(!main_window());
        QVERIFY(drawing_toolbar());
        QCOMPARE(windows_covering(SCREEN), 1); // the drawing canvas

        // The clock on the bar moves on.
        const QImage clock = clock_of(*bar);
        QVERIFY(wait_for([&] { return clock_of(*bar) != clock; }, 20000));
        QTest::qWait(3000);
        click_at(stop_button(*bar));

        QVERIFY(wait_for([&] { return main_window() && !control_bar(); }, 120000));
        QVERIFY(wait_for(
            [&] { return status_ink_width(app.window.rect) == status_text_width(u8("● 녹화 저장 완료")); },
            20000));
        QVERIFY(!drawing_toolbar());
        QCOMPARE(windows_covering(SCREEN), 0);
        const SavedVideo saved = only_h264_mp4(save_dir, 3.0);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
        QVERIFY(saved.media.video_frames > 0);
        // The ready text comes back.
        QVERIFY(wait_for([&] { return status_ink_width(app.window.rect) == ready_width; }, 20000));

        // Not recording: a close request ends the program without a question.
        QVERIFY(app.close_when_idle());
        QCOMPARE(app.program.exitCode(), 0);
    }

    void area_recording_from_its_shortcut_with_a_pen_stroke_and_a_pause()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A corner of the desktop outside the main window.
        const QRect corner(1900, 1060, 1, 1);
        const QImage desktop = grab_root(corner);
        press_keys_in(app.window.id, QStringLiteral("ctrl+alt+4"));
        // The selector dims the desktop once it is up.
        QVERIFY(wait_for([&] { return !main_window() && grab_root(corner) != desktop; }, 30000));
        const QRect area(400, 300, 600, 400);
        drag(area.topLeft(), area.topLeft() + QPoint(area.width(), area.height()));

        std::optional<AppWindow> bar;
        std::optional<AppWindow> toolbar;
        QVERIFY(wait_for([&] { return (bar = control_bar()) && (toolbar = drawing_toolbar()); }, 60000));
        QElapsedTimer running;
        running.start();
        QVERIFY(!main_window());
        // Outside the recorded area the desktop is as it was: the selector has gone.
        QVERIFY(wait_for([&] { return grab_root(corner) == desktop; }, 10000));

        // The pen from the toolbar, one stroke inside the area.
        click_at(QPoint(toolbar->rect.left() + toolbar->rect.width() / 2, toolbar->rect.top() + 53));
        QTest::qWait(300);
        drag(QPoint(500, 450), QPoint(900, 560));
        QVERIFY(wait_for([&] { return red_pixels(grab_root(area)) > 300; }, 10000));

        QTest::qWait(1000);
        const qint64 before_pause = running.elapsed();
        click_at(pause_button(*bar));
        QElapsedTimer paused;
        paused.start();
        QTest::qWait(2000);
        const QImage paused_clock = clock_of(*bar);
        QTest::qWait(1500);
        QCOMPARE(clock_of(*bar), paused_clock); // the clock stands still
        click_at(pause_button(*bar));
        const qint64 paused_ms = paused.elapsed();
        QVERIFY(wait_for([&] { return clock_of(*bar) != paused_clock; }, 20000));
        QTest::qWait(1000);

        // Stop from the keyboard at once, with no click on the control bar.
        require_success(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+q")});
        const qint64 total_ms = running.elapsed();
        QVERIFY(wait_for([&] { return main_window() && !control_bar(); }, 120000));
        QVERIFY(wait_for(
            [&] { return status_ink_width(app.window.rect) == status_text_width(u8("● 녹화 저장 완료")); },
            20000));
        const QStringList files = files_in(save_dir);
        QCOMPARE(files.size(), 1);
        const QString video = QDir(save_dir).filePath(files[0]);
        const MediaInfo media = probe_media(video);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        // The paused stretch is not in the file; the recorded stretches are.
        QVERIFY2(media.duration * 1000 < total_ms - paused_ms + 1500,
                 qPrintable(QStringLiteral("%1 s of %2 ms, paused %3 ms")
                                .arg(media.duration)
                                .arg(total_ms)
                                .arg(paused_ms)));
        QVERIFY2(
            media.duration * 1000 > before_pause,
            qPrintable(QStringLiteral("%1 s, %2 ms before the pause").arg(media.duration).arg(before_pause)));

        // The picture is the area, with the stroke in it.
        const QImage frame = last_frame(video);
        QCOMPARE(frame.size(), area.size());
        QVERIFY2(red_pixels(frame) > 300, qPrintable(QString::number(red_pixels(frame))));
    }

    void closing_while_recording_asks_first()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const QString failure = app.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        click_at(app.cards[4]);
        std::optional<AppWindow> bar;
        QVERIFY(wait_for([&] { return (bar = control_bar()).has_value(); }, 60000));

        // No: the recording goes on.
        std::optional<QString> question = ask_to_close(app.window.id);
        QVERIFY(question);
        press_keys_in(*question, QStringLiteral("Escape"));
        QVERIFY(wait_for([] { return !find_window(QStringLiteral("^녹화 종료$")); }, 20000));
        QVERIFY(control_bar());
        QVERIFY(app.program.state() == QProcess::Running);
        const QImage clock = clock_of(*bar);
        QVERIFY(wait_for([&] { return clock_of(*bar) != clock; }, 20000));
        QVERIFY(mp4_files(save_dir).isEmpty());

        // Yes: the recording is saved and the program ends.
        question = ask_to_close(app.window.id);
        QVERIFY(question);
        press_keys_in(*question, QStringLiteral("y"));
        QVERIFY(app.program.waitForFinished(120000));
        QCOMPARE(app.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.program.exitCode(), 0);
        const SavedVideo saved = only_h264_mp4(save_dir);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
    }
};

TKL_TEST_MAIN_X11(TestE2eRecording, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_e2e_recording.moc"
