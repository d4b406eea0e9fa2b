// Real recordings: FFmpeg's x11grab on a private Xvfb, a moving pattern on
// screen, ffprobe on the results.

#include "recorder/recorder.h"
#include "recorder/recording_lock.h"
#include "recorder/recording_recovery.h"
#include "recorder/recording_session.h"

#include "recorder_test_util.h"
#include "support/commands.h"
#include "support/mounts.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <signal.h>

using tkl::Recorder;
using tkl::RecordTarget;
using tkl::test::entries;
using tkl::test::error_of;
using tkl::test::u8;
using tkl::test::wait_for;

namespace
{

constexpr int FPS = 30;
// A region of 640x360 at the top-left corner; the left edge is given as
// negative and must be clamped to 0.
const RecordTarget REGION{-100, 0, 640, 360, std::nullopt};

// A frameless window whose picture changes on every repaint.
class MovingPattern : public QWidget
{
public:
    MovingPattern()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(0, 0, 640, 360);
        connect(&_timer, &QTimer::timeout, this, [this] {
            ++_frame;
            update();
        });
        _timer.start(15);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(_frame * 7 % 360, 200, 220));
        p.fillRect((_frame * 9) % width(), 0, 80, height(), Qt::black);
        p.setPen(Qt::white);
        p.setFont(QFont(QString(), 48));
        p.drawText(rect(), Qt::AlignCenter, QString::number(_frame));
    }

private:
    QTimer _timer;
    int _frame = 0;
};

// Lets the event loop run (the pattern moves) for `ms`.
void record_for(int ms)
{
    QTest::qWait(ms);
}

} // namespace

class TestRecorderX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<MovingPattern> _pattern;
    std::unique_ptr<QTemporaryDir> _save;
    QTemporaryDir _empty_base;

    // The recording left the MP4 only; it plays as H.264 and its frames fit
    // its duration at the constant rate, within `frame_slack` frames.
    tkl::test::MediaInfo check_result(const QString &output, double frame_slack = 2.0)
    {
        [&] { QCOMPARE(entries(_save->path()), QStringList{QFileInfo(output).fileName()}); }();
        const tkl::test::MediaInfo info = tkl::test::probe_media(output);
        [&] {
            QCOMPARE(info.video_codec, u8("h264"));
            QCOMPARE(info.stream_codecs.size(), 1);
            QVERIFY2(std::abs(info.video_frames - info.duration * FPS) <= frame_slack,
                     qPrintable(u8("%1 frames in %2 s").arg(info.video_frames).arg(info.duration)));
        }();
        return info;
    }

private slots:
    void initTestCase()
    {
        _pattern = std::make_unique<MovingPattern>();
        _pattern->show();
        QVERIFY(QTest::qWaitForWindowExposed(_pattern.get()));
    }

    void init() { _save = std::make_unique<QTemporaryDir>(); }

    void a_recording_lasts_as_long_as_it_ran()
    {
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        QElapsedTimer whole;
        whole.start();
        const QString output = recorder.start(REGION, _save->path(), FPS);
        QElapsedTimer since_start;
        since_start.start();
        QVERIFY(!QFileInfo::exists(output));
        QVERIFY(QFileInfo(*recorder.view().temp_path).fileName().startsWith(u8(".")));
        QVERIFY(QFileInfo(*recorder.view().log_path).fileName().startsWith(u8(".")));
        // The mark of the recording names its capture child.
        const QStringList marks = QDir(_save->path())
                                      .entryList({u8("*") + QString::fromLatin1(tkl::RECORDING_LOCK_SUFFIX)},
                                                 QDir::Files | QDir::Hidden);
        QCOMPARE(marks.size(), 1);
        QFile mark(_save->filePath(marks.first()));
        QVERIFY(mark.open(QIODevice::ReadOnly));
        const auto marked = tkl::RecordingLockInfo::from_json(mark.readAll());
        QVERIFY(marked);
        const qint64 capture = recorder.view().capture_pid;
        QCOMPARE(marked->children,
                 (QList<tkl::RecordingChild>{{capture, *tkl::platform::process_identity(capture)}}));
        record_for(3000);
        const double at_least = since_start.elapsed() / 1000.0; // FFmpeg ran before start returned
        const double at_most = whole.elapsed() / 1000.0;
        QCOMPARE(recorder.stop(), output);
        QVERIFY(!recorder.view().has_capture_child);

        const auto info = check_result(output);
        QVERIFY2(
            info.duration >= at_least - 1.0 / FPS && info.duration <= at_most + 1.0 / FPS,
            qPrintable(u8("%1 s, ran between %2 and %3 s").arg(info.duration).arg(at_least).arg(at_most)));
    }

    void paused_time_is_not_in_the_video()
    {
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        QElapsedTimer clock;
        clock.start();
        const QString output = recorder.start(REGION, _save->path(), FPS);
        const qint64 first_started = clock.elapsed();
        record_for(2000);
        const qint64 pause_called = clock.elapsed();
        recorder.pause();
        const qint64 pause_returned = clock.elapsed();
        QVERIFY(recorder.paused());
        record_for(2000);
        const qint64 resume_called = clock.elapsed();
        recorder.resume();
        const qint64 second_started = clock.elapsed();
        QVERIFY(!recorder.paused());
        record_for(2000);
        const qint64 stop_called = clock.elapsed();
        recorder.stop();

        const auto info = check_result(output);
        // Each stretch ran at least from the return of start/resume to the
        // call of pause/stop, and at most from the call of start/resume to
        // the return of pause / the call of stop. The 2 s pause is in neither.
        const double at_least = ((pause_called - first_started) + (stop_called - second_started)) / 1000.0;
        const double at_most = (pause_returned + (stop_called - resume_called)) / 1000.0;
        QVERIFY2(info.duration >= at_least - 2.0 / FPS && info.duration <= at_most + 2.0 / FPS,
                 qPrintable(
                     u8("%1 s, recorded between %2 and %3 s").arg(info.duration).arg(at_least).arg(at_most)));
    }

    void stop_while_paused()
    {
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        const QString output = recorder.start(REGION, _save->path(), FPS);
        record_for(1500);
        recorder.pause();
        QCOMPARE(error_of([&] { recorder.start(REGION, _save->path()); }),
                 u8("이미 녹화 프로세스가 실행 중입니다."));
        QCOMPARE(recorder.stop(), output);
        QVERIFY(!recorder.paused());
        QVERIFY(check_result(output).duration > 1.0);
    }

    void a_save_folder_of_any_name_joins_paused_stretches()
    {
        // A line feed and quotes could break the join list or add entries to
        // it; "?" and "#" could make FFmpeg look for the stretches elsewhere.
        const QString folder = _save->path() + u8("/clips\nfile '/etc/hostname'\n'it's' ?q=1#x");
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        const QString output = recorder.start(REGION, folder, FPS);
        record_for(1500);
        recorder.pause();
        recorder.resume();
        record_for(1500);
        QCOMPARE(recorder.stop(), output);
        QCOMPARE(entries(folder), QStringList{QFileInfo(output).fileName()});
        const tkl::test::MediaInfo info = tkl::test::probe_media(output);
        QCOMPARE(info.video_codec, u8("h264"));
        QVERIFY2(info.duration >= 3.0 - 2.0 / FPS, qPrintable(u8("%1 s").arg(info.duration)));
    }

    void stop_after_ffmpeg_died_keeps_what_it_recorded()
    {
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        const QString output = recorder.start(REGION, _save->path(), FPS);
        record_for(2000);
        // As when FFmpeg gives up on its own: it ends and finishes the stream.
        QCOMPARE(::kill(static_cast<pid_t>(recorder.view().capture_pid), SIGTERM), 0);
        QVERIFY(tkl::test::wait_for([&] { return recorder.capture_ended(); }, 10000));
        QCOMPARE(error_of([&] { recorder.pause(); }), u8("실행 중인 녹화가 없습니다."));
        QCOMPARE(recorder.stop(), output);
        QVERIFY(check_result(output).duration > 1.0);
    }

    // An FFmpeg that ignores "q" and the terminate request records on until
    // it is killed, some 20 s after the stop: what is kept ends at the stop,
    // whether the MP4 is made at once or, when that fails, by the recovery
    // at the next start, which then says that the stop failed.
    void a_stop_that_ffmpeg_ignores_keeps_the_recording_until_the_stop_data()
    {
        QTest::addColumn<bool>("rewrap_works");
        QTest::newRow("the MP4 is made at once") << true;
        QTest::newRow("the recovery makes the MP4") << false;
    }

    void a_stop_that_ffmpeg_ignores_keeps_the_recording_until_the_stop()
    {
        QFETCH(bool, rewrap_works);
        // The capture runs the real FFmpeg deaf to its input behind a shell
        // that ignores the signals; once the shell is killed, a watch ends
        // the capture too. Without `rewrap_works` every MP4 fails.
        QTemporaryDir tools;
        const QString real = QStandardPaths::findExecutable(u8("ffmpeg"));
        tkl::test::write_script(
            tools.filePath(u8("bin/ffmpeg")),
            "case \" $* \" in *\" x11grab \"*)\n"
            "  trap '' TERM INT\n"
            "  '" +
                real.toUtf8() +
                "' -nostdin \"$@\" < /dev/null &\n"
                "  capture=$!\n"
                "  (while kill -0 $$ 2>/dev/null; do sleep 0.1; done; kill -9 $capture) &\n"
                "  wait $capture\n"
                "  exit $?\n"
                "  ;;\n"
                "*\" -movflags \"*) " +
                (rewrap_works ? "" : "exit 1") +
                "\n;;\nesac\n"
                "exec '" +
                real.toUtf8() + "' \"$@\"\n");
        auto recorder = std::make_unique<Recorder>(tkl::test::x11_recorder_platform(tools.path()));
        const QString output = recorder->start(REGION, _save->path(), FPS);
        QElapsedTimer since_start;
        since_start.start();
        record_for(4000);
        const double recorded = since_start.elapsed() / 1000.0;
        QElapsedTimer stopping;
        stopping.start();
        const QString message = error_of([&] { recorder->stop(); });
        qInfo("the stop took %lld ms", static_cast<long long>(stopping.elapsed()));
        const QString forced = u8("FFmpeg가 제한 시간 안에 끝나지 않아 강제로 종료했습니다.\n");

        if (rewrap_works) {
            QCOMPARE(message, u8("<no error>"));
            // A stream cut back by copying keeps its time stamps: the movie's
            // duration may run a frame or so past its last picture.
            const double duration = check_result(output, 3.0).duration;
            QVERIFY2(std::abs(duration - recorded) < 1.5,
                     qPrintable(u8("%1 s of %2 s recorded").arg(duration).arg(recorded)));
            QCOMPARE(recorder->stop_notice(),
                     forced +
                         u8("녹화를 중지한 시점까지 녹화된 %1초 분량만 MP4로 저장했습니다:\n")
                             .arg(QString::number(duration, 'f', 1)) +
                         output + u8("\n중지한 뒤에 녹화된 화면은 저장하지 않았습니다."));
            return;
        }
        // The kept stream is the cut one, and the mark names it.
        QVERIFY2(message.startsWith(forced + u8("\nMP4 변환에 실패했습니다.")), qPrintable(message));
        const QString cut =
            _save->filePath(u8(".") + QFileInfo(output).completeBaseName() + u8(".recording.cut.ts"));
        QVERIFY2(message.endsWith(u8("녹화된 영상은 다음 위치에 남아 있습니다:\n") + cut),
                 qPrintable(message));
        QVERIFY(recorder->stop_notice().isEmpty());
        QVERIFY(!QFileInfo::exists(output));
        recorder.reset(); // the program ends

        const tkl::RecoveryOutcome outcome = tkl::recover_interrupted_recordings(
            _save->path(), tkl::test::x11_recorder_platform(_empty_base.path()).tools);
        QCOMPARE(outcome.recovered, QStringList{output});
        QCOMPARE(outcome.unstopped, QStringList{output});
        QCOMPARE(tkl::recovery_message(outcome),
                 u8("녹화를 끝내지 못해 저장되지 않았던 녹화를 MP4로 복구했습니다.\n") + output);
        const double duration = check_result(output, 3.0).duration;
        QVERIFY2(std::abs(duration - recorded) < 1.5,
                 qPrintable(u8("%1 s of %2 s recorded").arg(duration).arg(recorded)));
    }

    void a_region_outside_the_screen_fails_the_start_then_the_engine_records_again()
    {
        Recorder recorder(tkl::test::x11_recorder_platform(_empty_base.path()));
        const QString failed_output = [&] {
            const QString message = error_of([&] {
                recorder.start({5000, 5000, 640, 360, std::nullopt}, _save->path(), FPS);
            });
            const QString head = u8("녹화를 시작하지 못했습니다.\n\n");
            [&] {
                QVERIFY2(message.startsWith(head), qPrintable(message));
                QVERIFY2(message.size() > head.size() &&
                             !message.endsWith(u8("FFmpeg가 시작 직후 종료되었습니다.")),
                         qPrintable(message));
            }();
            return *recorder.view().output_path;
        }();
        // Only the log stays, and the message quotes it.
        QCOMPARE(entries(_save->path()), QStringList{QFileInfo(*recorder.view().log_path).fileName()});
        QVERIFY(!QFileInfo::exists(failed_output));

        const QString kept_log = *recorder.view().log_path;
        const QString output = recorder.start(REGION, _save->path(), FPS);
        record_for(1500);
        recorder.stop();
        QVERIFY(QFileInfo::exists(kept_log));
        QVERIFY(QFileInfo::exists(output));
        QFile::remove(kept_log);
        check_result(output);
    }

    // Three pauses and resumes through the session: the MP4 lasts what the
    // clock counted, within one frame.
    void the_clock_matches_the_movie_after_three_pauses()
    {
        tkl::RecordingSession session(tkl::test::x11_recorder_platform(_empty_base.path()));
        QSignalSpy saved(&session, &tkl::RecordingSession::saved);
        QCOMPARE(session.start({REGION, _save->path(), FPS}), tkl::CommandOutcome::begun);
        const auto reached = [&](tkl::SessionState state) {
            return wait_for([&] { return session.state() == state; }, 60000);
        };
        QVERIFY(reached(tkl::SessionState::recording));
        for (int cycle = 0; cycle < 3; ++cycle) {
            record_for(1500);
            session.toggle_pause();
            QVERIFY(reached(tkl::SessionState::paused));
            record_for(700);
            session.toggle_pause();
            QVERIFY(reached(tkl::SessionState::recording));
        }
        record_for(1500);
        session.stop();
        QVERIFY(wait_for([&] { return saved.size() == 1; }, 120000));
        const double clock = session.recorded_ms() / 1000.0;
        const auto info = check_result(session.output_path());
        qInfo() << "clock" << clock << "s, movie" << info.duration << "s";
        QVERIFY2(std::abs(info.duration - clock) <= 1.0 / FPS,
                 qPrintable(u8("movie %1 s, clock %2 s").arg(info.duration).arg(clock)));
    }

    // A save folder on a full disk: the recording stops by itself and says
    // so; no empty file takes the recording's name and the captured stream
    // stays where the message says.
    void a_full_disk_stops_the_recording()
    {
        QTemporaryDir mount_point;
        tkl::test::SmallDisk disk(mount_point.path(), 3 << 20);
        if (!disk.failure().isEmpty())
            QSKIP(qPrintable(disk.failure()));
        disk.fill(470 << 10); // most of the disk is taken already
        const QString folder = mount_point.filePath(u8("Videos"));

        tkl::RecordingSession session(tkl::test::x11_recorder_platform(_empty_base.path()));
        QSignalSpy lost(&session, &tkl::RecordingSession::capture_lost);
        QSignalSpy saved(&session, &tkl::RecordingSession::saved);
        QSignalSpy failed(&session, &tkl::RecordingSession::save_failed);
        QCOMPARE(session.start({{0, 0, 1280, 720, std::nullopt}, folder, FPS}), tkl::CommandOutcome::begun);
        QVERIFY(wait_for([&] { return lost.size() == 1; }, 120000));
        const QString reason = lost.at(0).value(0).toString();
        QVERIFY2(reason.startsWith(u8("저장 폴더의 디스크가 가득 차서 녹화를 멈췄습니다.")),
                 qPrintable(reason));
        QVERIFY(wait_for([&] { return saved.size() + failed.size() == 1; }, 120000));
        QCOMPARE(session.state(), tkl::SessionState::idle);

        const QString output = session.output_path();
        if (!failed.isEmpty()) {
            const QString message = failed.at(0).value(0).toString();
            qInfo().noquote() << message;
            QVERIFY(!QFileInfo::exists(output));
            const QString kept = message.section(u8("녹화된 영상은 다음 위치에 남아 있습니다:\n"), 1)
                                     .section(QLatin1Char('\n'), 0, 0);
            QVERIFY2(QFileInfo(kept).size() > 0, qPrintable(message));
        } else {
            QVERIFY(QFileInfo(output).size() > 0);
        }
        // No half-made movie under any name.
        for (const QString &name : entries(folder))
            QVERIFY2(!name.endsWith(u8(".recording.mp4")), qPrintable(name));
    }
};

TKL_TEST_MAIN_X11(TestRecorderX11, (tkl::test::XDisplayOptions{1280, 720, false, false}))
#include "test_recorder_x11.moc"
