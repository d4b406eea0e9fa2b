// The main window's recording commands in one process on a real X display,
// with the real engine: the common start, a second start, pause and resume
// with the clock, the drawing shortcuts, stop, and the failures of start and
// stop; the window during a slow finish, a capture killed mid-recording, and
// a pause whose FFmpeg can't be ended (stand-in ffmpeg scripts in front of
// the real one).
#include "main/main_window.h"
#include "main/recent_panel.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"
#include "overlays/recording_border_overlay.h"

#include "app_driver.h"
#include "support/box_answerer.h"
#include "support/strings.h"
#include "support/test_env.h"
#include "support/test_platform.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <QPushButton>
#include <QShortcut>
#include <unistd.h>

using namespace tkl;
using tkl::test::BoxAnswerer;
using tkl::test::u8;
using tkl::test::wait_for;

// This system's bundle without global hot keys: the program's own shortcuts
// then act while its window has the focus, which is what these tests press.
static tkl::PlatformBundle fallback_bundle()
{
    tkl::PlatformBundle bundle = tkl::test::platform_bundle();
    bundle.make_hotkey_backend = []() -> std::unique_ptr<tkl::GlobalHotkeyBackend> {
        return std::make_unique<tkl::NullGlobalHotkeyBackend>(QStringLiteral("no global keys in this test"));
    };
    return bundle;
}

namespace
{

// Fires the window's live shortcut of `action`, as its key would.
bool press_shortcut(MainWindow &window, const char *action)
{
    const QKeySequence key(default_shortcuts().value(QString::fromLatin1(action)),
                           QKeySequence::PortableText);
    for (QShortcut *shortcut : window.findChildren<QShortcut *>()) {
        if (shortcut->isEnabled() && shortcut->key() == key) {
            emit shortcut->activated();
            return true;
        }
    }
    return false;
}

QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

// A stand-in "ffmpeg" the engine finds first: captures run `capture` (with
// $real the real FFmpeg and "$@" its arguments), every other run waits
// `other_delay` seconds and then is the real FFmpeg.
class StandInFfmpeg
{
public:
    StandInFfmpeg(const QByteArray &capture, int other_delay = 0)
    {
        QDir().mkpath(_dir.filePath(QStringLiteral("bin")));
        const QString real = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        QFile script(_dir.filePath(QStringLiteral("bin/ffmpeg")));
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nreal='" + real.toUtf8() +
                     "'\nprogress=$(printf '%s\\n' \"$@\" | grep -A1 -x -e -progress | tail -n 1)\n"
                     "case \" $* \" in *\" x11grab \"*)\n" +
                     capture + "\n;;\nesac\nsleep " + QByteArray::number(other_delay) +
                     "\nexec \"$real\" \"$@\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The test bundle with this FFmpeg first.
    PlatformBundle platform() const
    {
        PlatformBundle bundle = fallback_bundle();
        bundle.recorder.tools.base_dir = _dir.path();
        return bundle;
    }

private:
    QTemporaryDir _dir;
};

// A window at `rect` whose colour changes all the time, so that what is
// recorded there is a movie of some size.
class Flicker : public QWidget
{
public:
    explicit Flicker(const QRect &rect)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(rect);
        connect(&_timer, &QTimer::timeout, this, [this] {
            ++_frame;
            update();
        });
        _timer.start(30);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(_frame * 11 % 360, 200, 220));
        p.fillRect(_frame * 7 % width(), 0, 40, height(), Qt::black);
    }

private:
    QTimer _timer;
    int _frame = 0;
};

// The part `rect` (in the window's coordinates) of the window as the X
// server shows it and as the window paints it now.
QImage on_screen(const QWidget &window, const QRect &rect)
{
    return test::grab_root(rect.translated(window.mapToGlobal(QPoint(0, 0))));
}
QImage painted(QWidget &window, const QRect &rect)
{
    return window.grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestMainWindowRecording : public QObject
{
    Q_OBJECT
private slots:
    void init() { QDir(QDir::homePath() + QStringLiteral("/Videos/TarnwickLabQK")).removeRecursively(); }

    void a_recording_from_start_to_stop()
    {
        MainWindow window(fallback_bundle());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.hide(); // the command that leads here hides the window
        QList<QPointer<const QShortcut>> idle_shortcuts;
        for (const QShortcut *shortcut : window.view().shortcuts)
            idle_shortcuts.append(shortcut);
        QCOMPARE(idle_shortcuts.size(), 6);
        const QRect area(200, 150, 320, 240);
        window.start_record_target(area);
        // The session starts off this thread and reports.
        QVERIFY(wait_for([&] { return window.view().recording; }, 30000));
        QVERIFY(window.isHidden());
        QCOMPARE(window.view().status->text(), u8("● 녹화 중"));
        QCOMPARE(window.view().rec_label->text(), u8("● REC 00:00"));
        window.reset_status(); // the status timer's slot leaves the recording text
        QCOMPARE(window.view().status->text(), u8("● 녹화 중"));
        QVERIFY(!window.view().record_controls->isHidden());
        QVERIFY(window.view().stop_btn->isEnabled());
        QPointer<RecordingBorderOverlay> overlay = window.view().recording_overlay;
        QVERIFY(overlay);
        QCOMPARE(overlay->rect(), area);
        QTRY_VERIFY(overlay->control()->isVisible());
        // The recording's shortcuts, on the window and on the bar and toolbar
        // that stay visible while the window is hidden: with the select tool
        // all but undo and clear (15 of 17).
        QCOMPARE(window.view().shortcuts.size(), 3 * 15);
        for (const QShortcut *shortcut : window.view().shortcuts)
            QCOMPARE(shortcut->context(), Qt::ApplicationShortcut);
        // The idle ones were switched off and released.
        for (const QPointer<const QShortcut> &old : idle_shortcuts)
            QVERIFY(old.isNull());
        const auto enabled = [](const QObject *carrier) {
            int count = 0;
            for (const QShortcut *shortcut : carrier->findChildren<QShortcut *>())
                count += shortcut->isEnabled() ? 1 : 0;
            return count;
        };
        QCOMPARE(enabled(&window), 15);
        QCOMPARE(enabled(overlay->control()), 15);
        QCOMPARE(enabled(overlay->toolbar()), 15);

        // The clock runs in the window and on the control bar.
        QVERIFY(wait_for([&] { return window.view().elapsed >= 2; }, 20000));
        QCOMPARE(window.view().rec_label->text(), rec_label_text(window.view().elapsed));
        QVERIFY2(overlay->control()->time_label()->text().endsWith(
                     RecordingControl::format_elapsed(window.view().elapsed)),
                 qPrintable(overlay->control()->time_label()->text()));

        // A second recording command leaves the running one alone.
        {
            BoxAnswerer answerer;
            window.start_record_target(QRect(0, 0, 200, 200));
            QCOMPARE(answerer.last().title, u8("녹화 중"));
            QCOMPARE(answerer.last().text, u8("이미 녹화 중입니다."));
        }
        QVERIFY(window.isVisible());
        QVERIFY(window.view().recording);
        QCOMPARE(window.view().recording_overlay.data(), overlay.data());
        QCOMPARE(overlay->rect(), area);

        // The drawing shortcuts reach the overlay.
        QVERIFY(press_shortcut(window, "tool_pen"));
        QCOMPARE(overlay->canvas()->tool(), QStringLiteral("pen"));
        QVERIFY(overlay->toolbar()->tool_buttons().value(QStringLiteral("pen"))->isChecked());
        // A drawing tool brings undo and clear in.
        QTRY_COMPARE(enabled(overlay->toolbar()), 17);
        QVERIFY(press_shortcut(window, "annotation_undo"));

        // Pause: the clock stops, the bar and the status line say so.
        QVERIFY(press_shortcut(window, "pause_recording"));
        QCOMPARE(window.view().status->text(), u8("● 녹화 일시정지"));
        QVERIFY(wait_for([&] { return window.recording_session().paused(); }, 30000));
        QCOMPARE(window.view().status->text(), u8("● 녹화 일시정지"));
        QVERIFY(!window.view().clock->isActive());
        QVERIFY(overlay->control()->paused());
        window.reset_status();
        QCOMPARE(window.view().status->text(), u8("● 녹화 일시정지"));
        const int at_pause = window.view().elapsed;
        QVERIFY(
            overlay->control()->time_label()->text().endsWith(RecordingControl::format_elapsed(at_pause)));
        QTest::qWait(2500);
        QCOMPARE(window.view().elapsed, at_pause);
        // Tools still change while paused.
        QVERIFY(press_shortcut(window, "tool_rect"));
        QCOMPARE(overlay->canvas()->tool(), QStringLiteral("rect"));

        // Resume: the clock goes on from the recorded time once the capture delivers.
        window.pause_resume();
        QCOMPARE(window.view().status->text(), u8("● 녹화 중"));
        QVERIFY(!overlay->control()->paused());
        QVERIFY(
            wait_for([&] { return window.recording_session().state() == SessionState::recording; }, 30000));
        QVERIFY(window.view().clock->isActive());
        QVERIFY(window.view().clock->interval() <= 1000);
        QVERIFY(wait_for([&] { return window.view().elapsed == at_pause + 1; }, 20000));

        // Stop from the window's own button: the window is back at once and
        // says the MP4 is being made, then that it is saved.
        window.view().stop_btn->click();
        QVERIFY(!window.view().recording);
        QVERIFY(!window.view().recording_overlay);
        QCOMPARE(window.view().status->text(), u8("● 저장 중…"));
        QVERIFY(window.isVisible());
        QVERIFY(wait_for([&] { return overlay.isNull(); }, 5000));
        QVERIFY(wait_for([&] { return window.view().status->text() == u8("● 녹화 저장 완료"); }, 60000));
        QVERIFY(window.view().record_controls->isHidden());
        QVERIFY(!window.view().stop_btn->isEnabled());
        QVERIFY(window.isVisible());
        QCOMPARE(window.view().shortcuts.size(), 6);
        QVERIFY(window.view().status_timer->isActive());
        const QStringList files = files_in(window.save_dir());
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].endsWith(QStringLiteral(".mp4")), qPrintable(files[0]));
        const test::MediaInfo media = test::probe_media(QDir(window.save_dir()).filePath(files[0]));
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QCOMPARE(window.view().recent_panel->rows().size(), 1);
        // The saved movie is named by the status line's tooltip while it says so.
        const QString movie = QDir(window.save_dir()).filePath(files[0]);
        QCOMPARE(window.view().status->toolTip(), QDir::toNativeSeparators(movie));
        QCOMPARE(window.view().recent_panel->rows().front()->path, movie);
        // The ready text returns, without the tooltip; the clock text stays as it was.
        QVERIFY(wait_for([&] { return window.view().status->text() == u8("● 준비 완료"); }, 10000));
        QCOMPARE(window.view().status->toolTip(), QString());
        QCOMPARE(window.view().rec_label->text(), rec_label_text(window.view().elapsed));

        // Idle again: the recording actions do nothing.
        for (const char *action : {"stop_recording", "pause_recording"}) {
            QVERIFY(!press_shortcut(window, action));
            QCOMPARE(window.perform_action(QString::fromLatin1(action)), u8("진행 중인 녹화가 없습니다."));
        }
        QCOMPARE(window.view().status->text(), u8("● 준비 완료"));
        QCOMPARE(files_in(window.save_dir()).size(), 1);
    }

    void a_start_the_engine_refuses_brings_the_window_back()
    {
        MainWindow window(fallback_bundle());
        window.hide();
        BoxAnswerer answerer;
        // Reaches outside the 1920 x 1080 screen: the capture cannot start.
        window.start_record_target(QRect(1800, 900, 400, 400));
        QVERIFY(wait_for([&] { return !answerer.seen.empty(); }, 30000));
        QCOMPARE(answerer.last().title, u8("녹화 시작 실패"));
        QVERIFY(!answerer.last().text.isEmpty());
        QVERIFY(!window.view().recording);
        QVERIFY(!window.view().recording_overlay);
        QVERIFY(window.isVisible());
        QVERIFY(window.view().record_controls->isHidden());
        QCOMPARE(window.view().shortcuts.size(), 6);
    }

    void a_sound_server_out_of_reach_is_asked_about_before_recording()
    {
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
        MainWindow window(fallback_bundle());
        window.view().toggle_strip->microphone->setChecked(true);
        window.view().toggle_strip->system_audio->setChecked(true);
        window.hide();
        const QRect area(200, 150, 320, 240);
        const Flicker picture(area);
        {
            BoxAnswerer answerer(u8("취소"));
            window.start_record_target(area);
            // The server is asked off the window's thread; the question follows.
            QVERIFY(wait_for([&] { return answerer.seen.size() == 1; }, 10000));
            QCOMPARE(answerer.last().title, u8("소리를 찾을 수 없음"));
            QCOMPARE(answerer.last().text,
                     u8("마이크와 시스템 소리를 찾을 수 없습니다.\n"
                        "소리 서버(PulseAudio 또는 PipeWire)에 연결할 수 없습니다.\n\n"
                        "마이크와 시스템 소리 없이 녹화하거나 녹화를 취소할 수 있습니다."));
        }
        // Cancelled: nothing started, nothing written, the window is back.
        QVERIFY(!window.view().recording);
        QVERIFY(!window.view().recording_overlay);
        QVERIFY(window.isVisible());
        QVERIFY(files_in(window.save_dir()).isEmpty());

        window.hide();
        {
            BoxAnswerer answerer(u8("마이크와 시스템 소리 없이 녹화"));
            window.start_record_target(area);
            QVERIFY(wait_for([&] { return answerer.seen.size() == 1; }, 10000));
        }
        QVERIFY(wait_for([&] { return window.view().recording; }, 30000));
        QVERIFY(window.isHidden());
        QVERIFY(wait_for([&] { return window.view().elapsed >= 1; }, 20000));
        BoxAnswerer unexpected;
        window.stop_recording();
        qunsetenv("PULSE_SERVER");
        QVERIFY(wait_for([&] { return window.recording_session().state() == SessionState::idle; }, 60000));
        QVERIFY2(unexpected.seen.empty(),
                 qPrintable(unexpected.last().title + ": " + unexpected.last().text));
        QCOMPARE(window.view().status->text(), u8("● 녹화 저장 완료"));
        const QStringList files = files_in(window.save_dir());
        QCOMPARE(files.size(), 1);
        // A picture without sound; the toggles keep what the user chose.
        QCOMPARE(test::probe_media(QDir(window.save_dir()).filePath(files[0])).stream_codecs,
                 QStringList{QStringLiteral("h264")});
        QVERIFY(window.view().toggle_strip->microphone->isChecked());
        QVERIFY(window.view().toggle_strip->system_audio->isChecked());
    }

    void a_stop_that_fails_is_reported_and_ends_the_recording()
    {
        MainWindow window(fallback_bundle());
        window.hide();
        window.start_record_target(QRect(100, 100, 200, 160));
        QVERIFY(wait_for([&] { return window.view().recording; }, 30000));
        QVERIFY(wait_for([&] { return window.view().elapsed >= 1; }, 20000));
        // The recording's streams vanish before the file is made.
        for (const QString &name : files_in(window.save_dir()))
            QFile::remove(QDir(window.save_dir()).filePath(name));

        BoxAnswerer answerer;
        window.stop_recording();
        QVERIFY(wait_for([&] { return !answerer.seen.empty(); }, 60000));
        QCOMPARE(answerer.last().title, u8("녹화 저장 실패"));
        QVERIFY(!answerer.last().text.isEmpty());
        QCOMPARE(window.view().status->text(), u8("● 녹화 저장 실패"));
        QVERIFY(!window.view().recording);
        QVERIFY(!window.view().recording_overlay);
        QVERIFY(window.isVisible());
        QCOMPARE(window.view().shortcuts.size(), 6);
        QVERIFY(window.view().status_timer->isActive());
        QCOMPARE(window.view().status_timer->interval(), 2400);
        QVERIFY(wait_for([&] { return window.view().status->text() == u8("● 준비 완료"); }, 10000));
    }

    // While the MP4 is being made (here a re-wrap that takes 3 s) the window
    // is back, paints, and says so; then the usual saved status follows.
    void the_window_paints_while_the_mp4_is_made()
    {
        const StandInFfmpeg slow_rewrap("exec \"$real\" \"$@\"", 3);
        auto picture = std::make_unique<Flicker>(QRect(100, 100, 320, 240));
        MainWindow window(slow_rewrap.platform());
        window.hide();
        window.start_record_target(QRect(100, 100, 320, 240));
        QVERIFY(wait_for([&] { return window.view().elapsed >= 2; }, 30000));
        const QString output = window.recording_session().output_path();

        picture.reset(); // nothing in front of the window
        window.stop_recording();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.view().status->text(), u8("● 저장 중…"));
        const QRect label(window.view().status->mapTo(&window, QPoint(0, 0)), window.view().status->size());
        QVERIFY(wait_for([&] { return on_screen(window, label) == painted(window, label); }, 20000));
        const QImage saving = on_screen(window, label);
        // Seen on screen while the MP4 was still being made.
        QCOMPARE(window.recording_session().state(), SessionState::finishing);
        QVERIFY(!QFileInfo::exists(output));

        QVERIFY(wait_for([&] { return window.view().status->text() == u8("● 녹화 저장 완료"); }, 60000));
        QVERIFY(QFileInfo(output).size() > 0);
        QCOMPARE(test::probe_media(output).video_codec, QStringLiteral("h264"));
        QVERIFY(wait_for([&] { return on_screen(window, label) == painted(window, label); }, 20000));
        QVERIFY(on_screen(window, label) != saving);
    }

    // FFmpeg killed during a recording: the recording stops by itself, the
    // user is told why, and what was captured is saved.
    void a_capture_that_dies_stops_the_recording()
    {
        const Flicker picture(QRect(100, 100, 320, 240));
        MainWindow window(fallback_bundle());
        window.hide();
        window.start_record_target(QRect(100, 100, 320, 240));
        QVERIFY(wait_for([&] { return window.view().elapsed >= 2; }, 30000));
        const QString output = window.recording_session().output_path();
        const auto found =
            test::run_command(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(::getpid()),
                                                        QStringLiteral("-x"), QStringLiteral("ffmpeg")});
        const QString pid = QString::fromUtf8(found.out).trimmed();
        QVERIFY2(!pid.isEmpty() && !pid.contains(QLatin1Char('\n')), qPrintable(pid));

        BoxAnswerer answerer;
        QElapsedTimer since_kill;
        QCOMPARE(test::run_command(QStringLiteral("kill"), {QStringLiteral("-9"), pid}).exit_code, 0);
        since_kill.start();
        QVERIFY(wait_for([&] { return !answerer.seen.empty(); }, 30000));
        qInfo() << "message" << since_kill.elapsed() << "ms after the kill";
        QCOMPARE(answerer.last().title, u8("녹화 중지"));
        QVERIFY2(answerer.last().text.startsWith(u8("녹화 프로그램이 예기치 않게 끝나서 녹화를 멈췄습니다.\n"
                                                    "그때까지 녹화된 부분은 저장됩니다.")),
                 qPrintable(answerer.last().text));
        QVERIFY(!window.view().recording);
        QVERIFY(!window.view().recording_overlay);
        QVERIFY(window.isVisible());
        QVERIFY2(wait_for([&] { return window.view().status->text() == u8("● 녹화 저장 완료"); }, 60000),
                 qPrintable(answerer.last().title + QLatin1Char(' ') + answerer.last().text));
        QVERIFY(test::probe_media(output).duration > 1.0);
    }

    // A stop whose FFmpeg ignores "q" and the terminate request: it goes on
    // capturing until it is killed some 20 s later. The MP4 is made of what
    // was recorded until the stop, and the user is told what was kept.
    void a_stop_that_ffmpeg_ignores_saves_until_the_stop()
    {
        const StandInFfmpeg stubborn(
            "trap '' TERM INT\n"
            "\"$real\" -nostdin \"$@\" < /dev/null &\n"
            "capture=$!\n"
            "(while kill -0 $$ 2>/dev/null; do sleep 0.1; done; kill -9 $capture) &\n"
            "wait $capture\n"
            "exit $?");
        const Flicker picture(QRect(100, 100, 320, 240));
        MainWindow window(stubborn.platform());
        window.hide();
        window.start_record_target(QRect(100, 100, 320, 240));
        QVERIFY(wait_for([&] { return window.view().recording; }, 30000));
        QElapsedTimer recording;
        recording.start();
        QTest::qWait(3000);
        const QString output = window.recording_session().output_path();

        BoxAnswerer answerer;
        const double recorded = recording.elapsed() / 1000.0;
        window.stop_recording();
        QVERIFY(wait_for([&] { return !answerer.seen.empty(); }, 90000));
        QCOMPARE(answerer.last().title, u8("녹화 저장"));
        const QString text = answerer.last().text;
        QVERIFY2(text.startsWith(u8("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다.\n"
                                    "녹화를 중지한 시점까지 녹화된 ")) &&
                     text.endsWith(u8("초 분량만 MP4로 저장했습니다:\n") + output +
                                   u8("\n중지한 뒤에 녹화된 화면은 저장하지 않았습니다.")),
                 qPrintable(text));
        QVERIFY(wait_for([&] { return window.recording_session().state() == SessionState::idle; }, 10000));
        const double duration = test::probe_media(output).duration;
        QVERIFY2(std::abs(duration - recorded) < 1.5,
                 qPrintable(u8("%1 s of %2 s recorded").arg(duration).arg(recorded)));
        QCOMPARE(files_in(window.save_dir()), QStringList{QFileInfo(output).fileName()});
    }

    // A pause whose FFmpeg ignores "q" and the terminate request: it is
    // killed, the pause reports its failure, and the window shows the state
    // the engine is in (paused), not the one from before.
    void a_failed_pause_leaves_one_state()
    {
        const StandInFfmpeg stubborn("echo frame=1 > \"$progress\"\ntrap '' TERM INT\n"
                                     "while :; do sleep 0.2; done");
        MainWindow window(stubborn.platform());
        window.hide();
        window.start_record_target(QRect(100, 100, 320, 240));
        QVERIFY(wait_for([&] { return window.view().recording; }, 30000));
        QPointer<RecordingBorderOverlay> overlay = window.view().recording_overlay;

        BoxAnswerer answerer;
        window.pause_resume();
        QVERIFY(wait_for([&] { return !answerer.seen.empty(); }, 60000));
        QCOMPARE(answerer.last().title, u8("녹화 일시정지 오류"));
        QCOMPARE(answerer.last().text, u8("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다."));
        QVERIFY(window.recording_session().paused());
        QCOMPARE(window.view().status->text(), u8("● 녹화 일시정지"));
        QVERIFY(!window.view().clock->isActive());
        QVERIFY(overlay->control()->paused());
        const int at_failure = window.view().elapsed;
        QTest::qWait(1500);
        QCOMPARE(window.view().elapsed, at_failure);

        // The next press resumes, as the window says.
        window.pause_resume();
        QCOMPARE(window.view().status->text(), u8("● 녹화 중"));
        QVERIFY(
            wait_for([&] { return window.recording_session().state() == SessionState::recording; }, 30000));
        QVERIFY(!overlay->control()->paused());
    }
};

TKL_TEST_MAIN_X11(TestMainWindowRecording, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_main_window_recording.moc"
