#include "platform/process.h"

#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <unistd.h>

using tkl::platform::ChildOptions;
using tkl::platform::ChildProcess;

namespace
{

// Field `index` (1-based, as in proc(5)) of /proc/<pid>/stat; empty once the
// process is gone.
QByteArray stat_field(qint64 pid, int index)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = file.readAll();
    // The command name (field 2) is in parentheses and may hold spaces.
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return index >= 3 ? rest.value(index - 3) : QByteArray();
}

// True once the process is gone or has ended and waits to be reaped.
bool ended_or_zombie(qint64 pid)
{
    const QByteArray state = stat_field(pid, 3);
    return state.isEmpty() || state == "Z";
}

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
}

// The watcher of `child`: its child that is a copy of process_owner; 0 when
// there is none.
qint64 watcher_of(qint64 child)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : pids) {
        const qint64 pid = name.toLongLong();
        if (pid > 0 && stat_field(pid, 4).toLongLong() == child &&
            read_all(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() == "process_owner")
            return pid;
    }
    return 0;
}

// Starts process_owner with the watcher on a shell that runs `trap` on
// SIGINT and writes "ready" to `record` once the trap is set. True once the
// shell is ready and its watcher has been found.
bool start_watched(QProcess &owner, const QString &trap, const QString &record, qint64 &child,
                   qint64 &watcher)
{
    const QString script =
        QStringLiteral("trap '%1' INT; echo ready > \"$0\"; while :; do sleep 0.2; done").arg(trap);
    owner.start(QStringLiteral(PROCESS_OWNER),
                {QStringLiteral("watcher"), QStringLiteral("sh"), QStringLiteral("-c"), script, record});
    if (!owner.waitForReadyRead(30000))
        return false;
    child = owner.readLine().trimmed().toLongLong();
    return child > 0 && QTest::qWaitFor([&] { return read_all(record) == "ready\n"; }, 30000) &&
           QTest::qWaitFor(
               [&] {
                   watcher = watcher_of(child);
                   return watcher > 0;
               },
               30000);
}

void kill_owner(QProcess &owner)
{
    ::kill(static_cast<pid_t>(owner.processId()), SIGKILL); // no chance to clean up
    QVERIFY(owner.waitForFinished(30000));
}

} // namespace

class TestProcess : public QObject
{
    Q_OBJECT

private slots:
    void arguments_reach_the_child_verbatim()
    {
        const QStringList args{QStringLiteral("%s|\n"), QStringLiteral("a b"), QStringLiteral("'q' \"x\""),
                               QStringLiteral("$HOME;*"), QStringLiteral("제목")};
        const auto run = tkl::platform::run_and_capture(QStringLiteral("printf"), args, 10000);
        QCOMPARE(run.exit_code, 0);
        QCOMPARE(QString::fromUtf8(run.out), QStringLiteral("a b|\n'q' \"x\"|\n$HOME;*|\n제목|\n"));
    }

    void run_and_capture_separates_streams_and_feeds_input()
    {
        const auto run = tkl::platform::run_and_capture(
            QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("cat; echo oops >&2; exit 3")}, 10000,
            "fed\n");
        QCOMPARE(run.exit_code, 3);
        QCOMPARE(run.out, QByteArray("fed\n"));
        QCOMPARE(run.err, QByteArray("oops\n"));

        // Without input, standard input is empty rather than left open.
        const auto empty = tkl::platform::run_and_capture(QStringLiteral("cat"), {}, 10000);
        QCOMPARE(empty.exit_code, 0);
        QVERIFY(empty.out.isEmpty());
    }

    void run_and_capture_ends_a_child_that_overruns()
    {
        QTemporaryDir dir;
        const QString pid_file = dir.filePath(QStringLiteral("pid"));
        bool timed_out = false;
        try {
            tkl::platform::run_and_capture(
                QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("echo $$ > \"$0\"; exec sleep 60"), pid_file}, 500);
        } catch (const tkl::platform::ProcessTimeoutError &e) {
            timed_out = true;
            QVERIFY(e.message().contains(QStringLiteral("sh")));
        }
        QVERIFY(timed_out);
        const qint64 pid = read_all(pid_file).trimmed().toLongLong();
        QVERIFY(pid > 0);
        QVERIFY(stat_field(pid, 3).isEmpty()); // killed and reaped
    }

    void a_pending_run_is_fed_a_whole_file_once_it_is_complete()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("stream"));
        // Started before its input is written; several megabytes (more than a
        // pipe and a chunk hold) must arrive whole and in order.
        tkl::platform::PendingRun run(QStringLiteral("sh"),
                                      {QStringLiteral("-c"), QStringLiteral("cat; echo read >&2; exit 4")});
        QByteArray data;
        for (int i = 0; data.size() < 3 * 1024 * 1024 + 17; ++i)
            data += QByteArray::number(i) + ',';
        write_file(input, data);
        const auto done = run.finish(input, 20000);
        QCOMPARE(done.exit_code, 4);
        QVERIFY(done.out == data);
        QCOMPARE(done.err, QByteArray("read\n"));

        // A file that is not there is an empty input, not a wait.
        tkl::platform::PendingRun empty(QStringLiteral("cat"), {});
        const auto nothing = empty.finish(dir.filePath(QStringLiteral("missing")), 20000);
        QCOMPARE(nothing.exit_code, 0);
        QVERIFY(nothing.out.isEmpty());
    }

    void a_pending_run_that_overruns_is_ended()
    {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("input"));
        write_file(input, "x");
        // It never reads its input and never ends by itself.
        tkl::platform::PendingRun run(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY_THROWS_EXCEPTION(tkl::platform::ProcessTimeoutError, run.finish(input, 500));
    }

    void a_missing_program_fails_to_start()
    {
        const QString missing = QStringLiteral("/nonexistent/tkl-no-such-program");
        try {
            tkl::platform::run_and_capture(missing, {}, 1000);
            QFAIL("run_and_capture started a missing program");
        } catch (const tkl::platform::ProcessStartError &e) {
            QVERIFY(e.message().contains(missing));
            QVERIFY(!e.system_description().isEmpty());
        }
        ChildProcess child;
        QVERIFY_THROWS_EXCEPTION(tkl::platform::ProcessStartError, child.start(missing, {}));
        QVERIFY(!child.running());
    }

    void output_is_appended_to_the_file_and_stdin_is_a_pipe()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("child.log"));
        QFile seed(log);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write("earlier\n");
        seed.close();

        ChildOptions options;
        options.output_file = log;
        ChildProcess child;
        child.start(QStringLiteral("sh"),
                    {QStringLiteral("-c"), QStringLiteral("read line; echo \"got $line\"; echo warn >&2")},
                    options);
        QVERIFY(child.running());
        QVERIFY(child.write_stdin("q\n"));
        QVERIFY(child.wait(10000));
        QCOMPARE(child.exit_code(), std::optional<int>(0));
        QCOMPARE(read_all(log), QByteArray("earlier\ngot q\nwarn\n"));
        // The child is gone: its input can no longer be written.
        QVERIFY(!child.write_stdin("q\n"));
        QVERIFY(!child.terminate());
    }

    void without_stdin_pipe_the_child_reads_end_of_file()
    {
        QTemporaryDir dir;
        ChildOptions options;
        options.stdin_pipe = false;
        options.output_file = dir.filePath(QStringLiteral("out"));
        ChildProcess child;
        child.start(QStringLiteral("cat"), {}, options);
        QVERIFY(child.wait(10000));
        QCOMPARE(child.exit_code(), std::optional<int>(0));
        QVERIFY(!child.write_stdin("x"));
    }

    void new_session_is_optional()
    {
        ChildProcess plain;
        plain.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QCOMPARE(stat_field(plain.pid(), 6).toLongLong(), static_cast<qint64>(::getsid(0)));

        ChildOptions options;
        options.new_session = true;
        ChildProcess own;
        own.start(QStringLiteral("sleep"), {QStringLiteral("60")}, options);
        QCOMPARE(stat_field(own.pid(), 6).toLongLong(), own.pid());
    }

    void suspend_and_resume()
    {
        ChildProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(child.suspend());
        QTRY_COMPARE(stat_field(child.pid(), 3), QByteArray("T"));
        QVERIFY(child.resume());
        QTRY_COMPARE(stat_field(child.pid(), 3), QByteArray("S"));
        QVERIFY(child.running());
    }

    void signals_end_the_child()
    {
        using Send = bool (ChildProcess::*)();
        const std::pair<Send, const char *> cases[] = {{&ChildProcess::interrupt, "interrupt"},
                                                       {&ChildProcess::terminate, "terminate"},
                                                       {&ChildProcess::kill, "kill"}};
        for (const auto &[send, name] : cases) {
            ChildProcess child;
            child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY2(!child.wait(200), name); // a wait that runs out
            QVERIFY2((child.*send)(), name);
            QVERIFY2(child.wait(10000), name);
            QVERIFY2(!child.exit_code().has_value(), name); // ended by a signal
        }
    }

    void terminate_or_kill_escalates()
    {
        ChildProcess polite;
        polite.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(polite.suspend());
        QVERIFY(polite.terminate_or_kill(10000, 10000)); // a stopped child still ends on terminate
        QVERIFY(!polite.running());

        ChildProcess stubborn;
        stubborn.start(QStringLiteral("sh"),
                       {QStringLiteral("-c"), QStringLiteral("trap '' TERM; while :; do sleep 0.1; done")});
        QTest::qWait(300); // let the shell install its trap
        QVERIFY(!stubborn.terminate_or_kill(500, 10000));
        QVERIFY(!stubborn.running());
    }

    void destroying_the_object_ends_the_child()
    {
        qint64 pid = 0;
        {
            ChildProcess child;
            child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
            pid = child.pid();
            QVERIFY(!stat_field(pid, 3).isEmpty());
        }
        QVERIFY(stat_field(pid, 3).isEmpty());
    }

    void children_end_with_the_program_that_started_them_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("same session") << QString();
        QTest::newRow("own session") << QStringLiteral("session");
        // The parent-death signal follows the thread that started the child:
        // a child of a worker thread that still runs outlives other threads.
        QTest::newRow("started on a worker thread") << QStringLiteral("worker");
    }
    void children_end_with_the_program_that_started_them()
    {
        QFETCH(QString, mode);
        QProcess owner;
        owner.start(QStringLiteral(PROCESS_OWNER), {mode});
        QVERIFY(owner.waitForReadyRead(30000));
        const qint64 child = owner.readLine().trimmed().toLongLong();
        QVERIFY(child > 0);
        QVERIFY(ended_or_zombie(child) == false);

        kill_owner(owner);
        QTRY_VERIFY_WITH_TIMEOUT(ended_or_zombie(child), 20000);
    }

    // Where there is no parent-death signal (macOS) a watcher process ends
    // the child: an interrupt first, so a capture finishes its file, and a
    // kill after the grace for a child that goes on.
    void the_watcher_interrupts_then_kills_the_child_data()
    {
        QTest::addColumn<QString>("trap");
        QTest::newRow("ends on the interrupt") << QStringLiteral("echo interrupted > \"$0\"; exit 0");
        QTest::newRow("goes on after it") << QStringLiteral("echo interrupted > \"$0\"");
    }
    void the_watcher_interrupts_then_kills_the_child()
    {
        QFETCH(QString, trap);
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("record"));
        QProcess owner;
        qint64 child = 0;
        qint64 watcher = 0;
        QVERIFY(start_watched(owner, trap, record, child, watcher));

        kill_owner(owner);
        QTRY_VERIFY_WITH_TIMEOUT(ended_or_zombie(child), 30000);
        QCOMPARE(read_all(record), QByteArray("interrupted\n"));
        QTRY_VERIFY_WITH_TIMEOUT(ended_or_zombie(watcher), 30000);
    }

    void a_child_that_ends_on_its_own_takes_its_watcher_along()
    {
        QTemporaryDir dir;
        const QString record = dir.filePath(QStringLiteral("record"));
        QProcess owner;
        qint64 child = 0;
        qint64 watcher = 0;
        QVERIFY(start_watched(owner, QStringLiteral("echo interrupted > \"$0\""), record, child, watcher));

        QVERIFY(::kill(static_cast<pid_t>(child), SIGTERM) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(ended_or_zombie(watcher), 30000);
        QVERIFY(ended_or_zombie(child));
        QCOMPARE(read_all(record), QByteArray("ready\n")); // the watcher signalled nothing
        kill_owner(owner);
    }
};

TKL_TEST_MAIN(TestProcess)
#include "test_process.moc"
