// The recording session's state machine: every command in every state,
// through the real engine and a stand-in ffmpeg whose steps can be held
// (each holds while a file of that name exists beside it); the stretches it
// writes are real transport streams made by the real FFmpeg.

#include "recorder/recording_session.h"

#include "recorder_test_util.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using tkl::CommandOutcome;
using tkl::RecordingSession;
using tkl::SessionState;
using tkl::test::u8;
using tkl::test::wait_for;

// The test table below stores these enums as columns, which QTest carries in QVariant, so each has
// to be known to the meta-type system before it is used there.
Q_DECLARE_METATYPE(tkl::SessionState)
Q_DECLARE_METATYPE(tkl::CommandOutcome)

namespace
{

enum class Command { start, toggle_pause, stop };

} // namespace

// The macro specialises a Qt template, so it has to stand at global scope, after the enum and
// outside the unnamed namespace.
Q_DECLARE_METATYPE(Command)

class TestRecordingSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _tools;
    // Both folders are replaced in init(), so no hold file or recording passes from one row to the
    // next. Each session is a local of its test and is gone before its folders are deleted.
    std::unique_ptr<QTemporaryDir> _save;

    QString hold(const char *step) const { return _tools->filePath(u8("bin/hold_") + u8(step)); }
    void set_hold(const char *step) const { tkl::test::write_script(hold(step), ""); }
    // Removes the three holds whichever were set; removing one that does not exist just returns
    // false, which is ignored here. A new hold in the script needs its name added to this list, or
    // its row would wait until the timeout.
    void release_holds() const
    {
        for (const char *step : {"start", "end", "finish"})
            QFile::remove(hold(step));
    }
    tkl::RecordingRequest request() const { return {{0, 0, 64, 64, std::nullopt}, _save->path()}; }

    // Brings a fresh session into `state`, holding the step under way.
    bool reach(RecordingSession &session, SessionState state)
    {
        const auto reached = [&](SessionState wanted) {
            return wait_for([&] { return session.state() == wanted; }, 60000);
        };
        if (state == SessionState::idle)
            return true;
        // The hold is in place before start(), so the capture cannot get past its first step while
        // the row sends its command.
        if (state == SessionState::starting) {
            set_hold("start");
            return session.start(request()) == CommandOutcome::begun && session.state() == state;
        }
        // The remaining states are all reached through a recording whose start was not held.
        if (session.start(request()) != CommandOutcome::begun || !reached(SessionState::recording))
            return false;
        switch (state) {
        case SessionState::recording:
            return true;
        case SessionState::pausing:
            set_hold("end");
            return session.toggle_pause() == CommandOutcome::begun && session.state() == state;
        case SessionState::paused:
            return session.toggle_pause() == CommandOutcome::begun && reached(SessionState::paused);
        case SessionState::resuming:
            if (session.toggle_pause() != CommandOutcome::begun || !reached(SessionState::paused))
                return false;
            // Set only once paused. Set any earlier, it would hold the first stretch too, and
            // `recording` would never be reached.
            set_hold("start");
            return session.toggle_pause() == CommandOutcome::begun && session.state() == state;
        case SessionState::finishing:
            // Holds each ffmpeg call that is not a screen capture, which keeps the session in
            // `finishing` until the hold is removed.
            set_hold("finish");
            return session.stop() == CommandOutcome::begun && session.state() == state;
        default:
            return false;
        }
    }

private slots:
    void init()
    {
        _tools = std::make_unique<QTemporaryDir>();
        _save = std::make_unique<QTemporaryDir>();
        const QString real = QStandardPaths::findExecutable(u8("ffmpeg"));
        // A call with x11grab among its arguments plays the capture. It waits for hold_start,
        // writes a one-second stream to its last argument, reports a frame in the file named after
        // -progress, then blocks until it gets a line or its input closes, and waits for hold_end
        // before it exits with 0. Other calls wait for hold_finish and then become the real ffmpeg
        // with the same arguments.
        tkl::test::write_script(
            _tools->filePath(u8("bin/ffmpeg")),
            "here=$(dirname \"$0\")\nreal='" + real.toUtf8() +
                "'\n"
                "case \" $* \" in *\" x11grab \"*)\n"
                "  progress=$(printf '%s\\n' \"$@\" | grep -A1 -x -e -progress | tail -n 1)\n"
                "  eval last=\\${$#}\n"
                "  while [ -e \"$here/hold_start\" ]; do sleep 0.05; done\n"
                "  \"$real\" -v error -f lavfi -i testsrc2=size=64x64:rate=30 -t 1 -c:v libx264 -f mpegts -y "
                "\"$last\"\n"
                "  echo frame=1 > \"$progress\"\n"
                "  read line\n"
                "  while [ -e \"$here/hold_end\" ]; do sleep 0.05; done\n"
                "  exit 0;;\n"
                "esac\n"
                "while [ -e \"$here/hold_finish\" ]; do sleep 0.05; done\n"
                "exec \"$real\" \"$@\"\n");
    }

    void every_command_in_every_state_data()
    {
        QTest::addColumn<SessionState>("state");
        QTest::addColumn<Command>("command");
        QTest::addColumn<CommandOutcome>("outcome");
        QTest::addColumn<SessionState>("at_once"); // the state right after the command
        QTest::addColumn<SessionState>("settled"); // once the held steps have run
        QTest::addColumn<int>("recordings_saved"); // saved signals until settled
        using enum SessionState;
        using O = CommandOutcome;
        // The typed parameters make each value match its column's type exactly, as QTest demands
        // of every `<<`.
        const auto row = [](const char *name, SessionState state, Command command, O outcome,
                            SessionState at_once, SessionState settled, int saved) {
            QTest::newRow(name) << state << command << outcome << at_once << settled << saved;
        };
        row("idle start", idle, Command::start, O::begun, starting, recording, 0);
        row("idle pause", idle, Command::toggle_pause, O::ignored, idle, idle, 0);
        row("idle stop", idle, Command::stop, O::ignored, idle, idle, 0);
        row("starting start", starting, Command::start, O::refused, starting, recording, 0);
        row("starting pause", starting, Command::toggle_pause, O::ignored, starting, recording, 0);
        // A queued stop changes nothing at once: the state is still `starting`. After release the
        // stretch is captured, the stop is carried out, and the session ends idle with one file
        // saved.
        row("starting stop", starting, Command::stop, O::queued, starting, idle, 1);
        row("recording start", recording, Command::start, O::refused, recording, recording, 0);
        row("recording pause", recording, Command::toggle_pause, O::begun, pausing, paused, 0);
        row("recording stop", recording, Command::stop, O::begun, finishing, idle, 1);
        row("pausing start", pausing, Command::start, O::refused, pausing, paused, 0);
        row("pausing pause", pausing, Command::toggle_pause, O::ignored, pausing, paused, 0);
        row("pausing stop", pausing, Command::stop, O::queued, pausing, idle, 1);
        row("paused start", paused, Command::start, O::refused, paused, paused, 0);
        row("paused resume", paused, Command::toggle_pause, O::begun, resuming, recording, 0);
        // Stopping while paused goes straight to `finishing`, with no resume in between.
        row("paused stop", paused, Command::stop, O::begun, finishing, idle, 1);
        row("resuming start", resuming, Command::start, O::refused, resuming, recording, 0);
        row("resuming pause", resuming, Command::toggle_pause, O::ignored, resuming, recording, 0);
        row("resuming stop", resuming, Command::stop, O::queued, resuming, idle, 1);
        // A start while the MP4 is made begins the next recording after it.
        row("finishing start", finishing, Command::start, O::queued, finishing, recording, 1);
        row("finishing pause", finishing, Command::toggle_pause, O::ignored, finishing, idle, 1);
        // A second stop waits for the first: one MP4.
        row("finishing stop", finishing, Command::stop, O::ignored, finishing, idle, 1);
    }

    void every_command_in_every_state()
    {
        QFETCH(SessionState, state);
        QFETCH(Command, command);
        QFETCH(CommandOutcome, outcome);
        QFETCH(SessionState, at_once);
        QFETCH(SessionState, settled);
        QFETCH(int, recordings_saved);

        RecordingSession session(tkl::test::x11_recorder_platform(_tools->path()));
        // The spies are attached before reach(), so signals sent on the way to the state count as
        // well.
        QSignalSpy saved(&session, &RecordingSession::saved);
        QSignalSpy failed(&session, &RecordingSession::save_failed);
        QSignalSpy started(&session, &RecordingSession::started);
        QVERIFY(reach(session, state));
        const QString first_output = session.output_path();

        CommandOutcome got{};
        switch (command) {
        case Command::start:
            got = session.start(request());
            break;
        case Command::toggle_pause:
            got = session.toggle_pause();
            break;
        case Command::stop:
            got = session.stop();
            break;
        }
        QCOMPARE(got, outcome);
        // Read with no waiting after the command, so it is the state the command itself leaves
        // behind.
        QCOMPARE(session.state(), at_once);

        release_holds();
        // Waits for the state and the count together, so it does not matter which of the two comes
        // first. On a timeout the message names the state the session was stuck in.
        QVERIFY2(
            wait_for([&] { return session.state() == settled && saved.size() == recordings_saved; }, 60000),
            qPrintable(tkl::session_state_name(session.state())));
        QCOMPARE(failed.size(), 0);
        // as_const keeps the loop from detaching the spy's list.
        for (const QList<QVariant> &signal : std::as_const(saved))
            QVERIFY(QFileInfo(signal.value(0).toString()).size() > 0);
        // One start came from reach() and one from the queued command. The second recording needs
        // a path of its own, or it would replace the first.
        if (state == SessionState::finishing && command == Command::start) {
            QCOMPARE(started.size(), 2);
            QVERIFY(session.output_path() != first_output);
        }
        // Nothing more comes once settled.
        QTest::qWait(300);
        QCOMPARE(saved.size(), recordings_saved);
        QCOMPARE(session.state(), settled);
    }

    // The clock counts the stretches as their streams are: one second each
    // here, however long the pause or the stand-in's start took.
    void the_clock_counts_the_recorded_stretches()
    {
        RecordingSession session(tkl::test::x11_recorder_platform(_tools->path()));
        QVERIFY(reach(session, SessionState::paused));
        QCOMPARE(session.recorded_ms(), 1000);
        QTest::qWait(300);
        QCOMPARE(session.recorded_ms(), 1000);
        session.toggle_pause();
        QVERIFY(wait_for([&] { return session.state() == SessionState::recording; }, 60000));
        QCOMPARE(session.stop(), CommandOutcome::begun);
        QVERIFY(wait_for([&] { return session.state() == SessionState::idle; }, 60000));
        QCOMPARE(session.recorded_ms(), 2000);
    }
};

TKL_TEST_MAIN(TestRecordingSession)
#include "test_recording_session.moc"
