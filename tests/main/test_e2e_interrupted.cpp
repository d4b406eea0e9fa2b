// The program ends while it records: asked by the system (SIGTERM), the
// recording is saved and the program exits normally; killed outright, its
// capture ends with it and the next start makes the MP4 of what was captured.
#include "e2e_driver.h"
#include "support/test_env.h"

#include <QDir>
#include <QElapsedTimer>

#include <signal.h>

using namespace tkl::test;

namespace
{

// The processes whose parent is `pid`.
QList<qint64> children_of(qint64 pid)
{
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name: state, parent id, ...
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.value(1).toLongLong() == pid && rest.value(0) != "Z")
            found << candidate;
    }
    return found;
}

bool alive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

// Starts the program and a full-screen recording from its card; the capture
// child's process id, or 0.
qint64 start_full_screen_recording(AppRun &app)
{
    const QString failure = app.start();
    if (!failure.isEmpty()) {
        qWarning("%s", qPrintable(failure));
        return 0;
    }
    click_at(app.cards[4]); // "전체 화면 녹화"
    if (!wait_for([] { return control_bar().has_value(); }, 60000))
        return 0;
    QList<qint64> capture;
    wait_for([&] { return !(capture = children_of(app.program.processId())).isEmpty(); }, 20000);
    return capture.value(0);
}

} // namespace

class TestE2eInterrupted : public QObject
{
    Q_OBJECT
private slots:
    void sigterm_saves_the_recording_and_ends_the_program()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const qint64 capture = start_full_screen_recording(app);
        QVERIFY(capture > 0);
        QTest::qWait(3000);
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(static_cast<pid_t>(app.program.processId()), SIGTERM), 0);
        QVERIFY(app.program.waitForFinished(120000));
        qInfo("the program ended %lld ms after SIGTERM", static_cast<long long>(ending.elapsed()));
        QCOMPARE(app.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.program.exitCode(), 0);
        QVERIFY(!alive(capture));
        const SavedVideo saved = only_h264_mp4(save_dir, 2.5);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
    }

    void sigterm_with_the_close_question_open_saves_and_ends()
    {
        const QString save_dir = fresh_save_dir();
        AppRun app;
        const qint64 capture = start_full_screen_recording(app);
        QVERIFY(capture > 0);
        QTest::qWait(2000);
        // The user asks to close; while "녹화 종료" waits for an answer, a
        // logout sends SIGTERM.
        send_close_request(app.window.id);
        QVERIFY(wait_for([] { return find_window(QStringLiteral("^녹화 종료$")).has_value(); }, 60000));
        QCOMPARE(::kill(static_cast<pid_t>(app.program.processId()), SIGTERM), 0);
        QVERIFY(app.program.waitForFinished(120000));
        QCOMPARE(app.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.program.exitCode(), 0);
        QVERIFY(!alive(capture));
        const SavedVideo saved = only_h264_mp4(save_dir, 1.5);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
    }

    void kill_9_ends_the_capture_and_the_next_start_recovers_it()
    {
        const QString save_dir = fresh_save_dir();
        double recorded = 0;
        {
            AppRun app;
            const qint64 capture = start_full_screen_recording(app);
            QVERIFY(capture > 0);
            QElapsedTimer running;
            running.start();
            QTest::qWait(4000);
            recorded = running.elapsed() / 1000.0;
            QCOMPARE(::kill(static_cast<pid_t>(app.program.processId()), SIGKILL), 0);
            QVERIFY(app.program.waitForFinished(30000));
            QElapsedTimer after;
            after.start();
            QVERIFY(wait_for([&] { return !alive(capture); }, 20000));
            qInfo("the capture ended %lld ms after the program was killed",
                  static_cast<long long>(after.elapsed()));
            QVERIFY(mp4_files(save_dir).isEmpty());
        }

        AppRun again;
        const QString failure = again.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The MP4 appears, then the notice: a window of the program beside the
        // main window (xdotool does not match Korean titles reliably).
        QVERIFY(wait_for([&] { return !mp4_files(save_dir).isEmpty(); }, 120000));
        std::optional<QString> notice;
        QVERIFY(wait_for(
            [&] {
                for (const AppWindow &w : app_windows())
                    if (w.id != again.window.id)
                        notice = w.id;
                return notice.has_value();
            },
            60000));
        const SavedVideo saved = only_h264_mp4(save_dir);
        QVERIFY2(saved.problem.isEmpty(), qPrintable(saved.problem));
        QVERIFY(saved.name.startsWith(QStringLiteral("TarnwickLabQK_")));
        // What was captured: at least from the clock's start to the kill,
        // less the capture's own start and the unfinished end of the stream.
        const double duration = saved.media.duration;
        QVERIFY2(duration > recorded - 1.5 && duration < recorded + 2.0,
                 qPrintable(QStringLiteral("%1 s of %2 s recorded").arg(duration).arg(recorded)));
        press_keys_in(*notice, QStringLiteral("Return"));
        QVERIFY(wait_for([] { return app_windows().size() == 1; }, 20000));

        // Told once: the next start says nothing.
        QVERIFY(again.close_when_idle());
        AppRun third;
        QVERIFY(third.start().isEmpty());
        QTest::qWait(3000);
        QCOMPARE(app_windows().size(), 1);
        QCOMPARE(files_in(save_dir), QStringList{saved.name});
    }
};

TKL_TEST_MAIN_X11(TestE2eInterrupted, (tkl::test::XDisplayOptions{1920, 1080, false, true}))
#include "test_e2e_interrupted.moc"
