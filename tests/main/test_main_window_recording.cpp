// The main window's recording commands in one process on a real X display,
// with the real engine: the common start, a second start, pause and resume
// with the clock, the drawing shortcuts, stop, and the failures of start and
// stop.
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/widget_kit.h"
#include "overlays/recording_border_overlay.h"

#include "app_driver.h"
#include "support/box_answerer.h"
#include "support/test_env.h"
#include "support/test_platform.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

using namespace tkl;
using tkl::test::BoxAnswerer;
using tkl::test::wait_for;

namespace
{

QString u8(const char *text)
{
    return QString::fromUtf8(text);
}

QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

class TestMainWindowRecording : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(QDir::homePath() + QStringLiteral("/Videos/TarnwickLabQK")).removeRecursively(); }

    void a_recording_from_start_to_stop()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide(); // the command that leads here hides the window
        const QRect area(200, 150, 320, 240);
        window.start_record_target(area);

        QVERIFY(window.recording);
        QVERIFY(window.isHidden());
        QCOMPARE(window.status->text(), u8("● 녹화 중"));
        QCOMPARE(window.rec_label->text(), u8("● REC 00:00"));
        QVERIFY(!window.record_controls->isHidden());
        QVERIFY(window.stop_btn->isEnabled());
        QPointer<RecordingBorderOverlay> overlay = window.recording_overlay;
        QVERIFY(overlay);
        QCOMPARE(overlay->rect(), area);
        QVERIFY(overlay->control()->isVisible());
        // The seventeen shortcuts, on the window and on the bar and toolbar
        // that stay visible while the window is hidden.
        QCOMPARE(window._shortcuts.size(), 3 * 17);
        const auto enabled = [](const QObject *carrier) {
            int count = 0;
            for (const QShortcut *shortcut : carrier->findChildren<QShortcut *>())
                count += shortcut->isEnabled() ? 1 : 0;
            return count;
        };
        QCOMPARE(enabled(&window), 17);
        QCOMPARE(enabled(overlay->control()), 17);
        QCOMPARE(enabled(overlay->toolbar()), 17);

        // The clock runs in the window and on the control bar.
        QVERIFY(wait_for([&] { return window.elapsed >= 2; }, 20000));
        QCOMPARE(window.rec_label->text(), rec_label_text(window.elapsed));
        QVERIFY2(overlay->control()->time_label()->text().endsWith(
                     RecordingControl::format_elapsed(window.elapsed)),
                 qPrintable(overlay->control()->time_label()->text()));

        // A second recording command leaves the running one alone.
        {
            BoxAnswerer answerer;
            window.start_record_target(QRect(0, 0, 200, 200));
            QCOMPARE(answerer.last().title, u8("녹화 중"));
            QCOMPARE(answerer.last().text, u8("이미 녹화 중입니다."));
        }
        QVERIFY(window.isVisible());
        QVERIFY(window.recording);
        QCOMPARE(window.recording_overlay.data(), overlay.data());
        QCOMPARE(overlay->rect(), area);

        // The drawing shortcuts reach the overlay.
        window._dispatch_hotkey(QStringLiteral("tool_pen"));
        QCOMPARE(overlay->canvas()->tool(), QStringLiteral("pen"));
        QVERIFY(overlay->toolbar()->tool_buttons().value(QStringLiteral("pen"))->isChecked());

        // Pause: the clock stops, the bar and the status line say so.
        window._dispatch_hotkey(QStringLiteral("pause_recording"));
        QVERIFY(window.recorder.paused);
        QCOMPARE(window.status->text(), u8("● 녹화 일시정지"));
        QVERIFY(!window.timer->isActive());
        QVERIFY(overlay->control()->paused());
        const int at_pause = window.elapsed;
        QVERIFY(
            overlay->control()->time_label()->text().endsWith(RecordingControl::format_elapsed(at_pause)));
        QTest::qWait(2500);
        QCOMPARE(window.elapsed, at_pause);
        // Tools still change while paused.
        window._dispatch_hotkey(QStringLiteral("tool_rect"));
        QCOMPARE(overlay->canvas()->tool(), QStringLiteral("rect"));

        // Resume: a fresh second starts.
        window.pause_resume();
        QVERIFY(!window.recorder.paused);
        QCOMPARE(window.status->text(), u8("● 녹화 중"));
        QVERIFY(window.timer->isActive());
        QCOMPARE(window.timer->interval(), 1000);
        QVERIFY(!overlay->control()->paused());
        QVERIFY(wait_for([&] { return window.elapsed == at_pause + 1; }, 20000));

        // Stop from the window's own button.
        window.stop_btn->click();
        QVERIFY(!window.recording);
        QVERIFY(!window.recording_overlay);
        QVERIFY(wait_for([&] { return overlay.isNull(); }, 5000));
        QCOMPARE(window.status->text(), u8("● 녹화 저장 완료"));
        QVERIFY(window.record_controls->isHidden());
        QVERIFY(!window.stop_btn->isEnabled());
        QVERIFY(window.isVisible());
        QCOMPARE(window._shortcuts.size(), 6);
        QVERIFY(window.status_timer->isActive());
        const QStringList files = files_in(window.save_dir());
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].endsWith(QStringLiteral(".mp4")), qPrintable(files[0]));
        const test::MediaInfo media = test::probe_media(QDir(window.save_dir()).filePath(files[0]));
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QCOMPARE(window.recent_panel->rows().size(), 1);
        // The ready text returns; the clock text stays as it was.
        QVERIFY(wait_for([&] { return window.status->text() == u8("● 준비 완료"); }, 10000));
        QCOMPARE(window.rec_label->text(), rec_label_text(window.elapsed));

        // Idle again: the recording actions do nothing.
        window._dispatch_hotkey(QStringLiteral("stop_recording"));
        window._dispatch_hotkey(QStringLiteral("pause_recording"));
        QCOMPARE(window.status->text(), u8("● 준비 완료"));
        QCOMPARE(files_in(window.save_dir()).size(), 1);
    }

    void a_start_the_engine_refuses_brings_the_window_back()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.hide();
        BoxAnswerer answerer;
        // Reaches outside the 1920 x 1080 screen: the capture cannot start.
        window.start_record_target(QRect(1800, 900, 400, 400));
        QCOMPARE(answerer.last().title, u8("녹화 시작 실패"));
        QVERIFY(!answerer.last().text.isEmpty());
        QVERIFY(!window.recording);
        QVERIFY(!window.recording_overlay);
        QVERIFY(window.isVisible());
        QVERIFY(window.record_controls->isHidden());
        QCOMPARE(window._shortcuts.size(), 6);
    }

    void a_stop_that_fails_is_reported_and_ends_the_recording()
    {
        MainWindow window(tkl::test::platform_bundle());
        window.hide();
        window.start_record_target(QRect(100, 100, 200, 160));
        QVERIFY(window.recording);
        QVERIFY(wait_for([&] { return window.elapsed >= 1; }, 20000));
        // The recording's streams vanish before the file is made.
        for (const QString &name : files_in(window.save_dir()))
            QFile::remove(QDir(window.save_dir()).filePath(name));

        BoxAnswerer answerer;
        window.stop_recording();
        QCOMPARE(answerer.last().title, u8("녹화 저장 실패"));
        QVERIFY(!answerer.last().text.isEmpty());
        QCOMPARE(window.status->text(), u8("● 녹화 저장 실패"));
        QVERIFY(!window.recording);
        QVERIFY(!window.recording_overlay);
        QVERIFY(window.isVisible());
        QCOMPARE(window._shortcuts.size(), 6);
        QVERIFY(window.status_timer->isActive());
        QCOMPARE(window.status_timer->interval(), 2400);
        QVERIFY(wait_for([&] { return window.status->text() == u8("● 준비 완료"); }, 10000));
    }
};

TKL_TEST_MAIN_X11(TestMainWindowRecording, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_main_window_recording.moc"
