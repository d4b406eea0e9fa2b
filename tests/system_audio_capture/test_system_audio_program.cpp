// The helper program run as a process, with the FFmpeg tone stand-in capture.

#include "platform/process_identity.h"
#include "support/commands.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tkl;

namespace
{

const QString HELPER = QStringLiteral(STANDIN_SYSTEM_AUDIO);

// Starts the helper on `path` and waits for its "READY" line.
bool start_until_ready(QProcess &helper, const QString &path)
{
    helper.start(HELPER, {path});
    if (!helper.waitForStarted(10000))
        return false;
    while (!helper.canReadLine()) {
        if (!helper.waitForReadyRead(10000))
            return false;
    }
    return helper.readLine() == "READY\n";
}

// The file is being written: past its header, with some sound in it.
bool writing(const QString &path)
{
    return test::wait_for([&] { return QFileInfo(path).size() > 16000; }, 30000);
}

// A finished file: AAC that a reader can play, of at least `seconds`.
void verify_finished(const QString &path, double seconds)
{
    const test::MediaInfo info = test::probe_media(path);
    QCOMPARE(info.stream_codecs, QStringList{"aac"});
    QVERIFY2(info.duration >= seconds, qPrintable(QString::number(info.duration)));
}

} // namespace

class TestSystemAudioProgram : public QObject
{
    Q_OBJECT

private slots:
    void usage_without_one_argument()
    {
        const auto none = test::run_command(HELPER, {});
        QCOMPARE(none.exit_code, 2);
        QCOMPARE(none.err, QByteArray("Usage: tkl_system_audio <output.m4a>\n"));
        QCOMPARE(none.out, QByteArray());
        QCOMPARE(test::run_command(HELPER, {"a.m4a", "b.m4a"}).exit_code, 2);
    }

    // The stop line, the end of the input, and a logout, a shutdown or an
    // interrupt (the input still open) all end the helper with its file
    // finished.
    void ends_with_its_file_finished_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<int>("signal");
        QTest::newRow("STOP line") << "STOP line" << 0;
        QTest::newRow("end of input") << "end of input" << 0;
        QTest::newRow("SIGTERM") << "signal" << int(SIGTERM);
        QTest::newRow("SIGINT") << "signal" << int(SIGINT);
        QTest::newRow("SIGHUP") << "signal" << int(SIGHUP);
    }
    void ends_with_its_file_finished()
    {
        QFETCH(QString, stop);
        QFETCH(int, signal);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("system_0001.m4a");
        QProcess helper;
        QVERIFY(start_until_ready(helper, path));
        QVERIFY(writing(path));
        if (stop == "end of input")
            helper.closeWriteChannel();
        else if (stop == "STOP line")
            helper.write("STOP\n");
        else
            QCOMPARE(::kill(pid_t(helper.processId()), signal), 0);
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray()); // nothing after READY
        QCOMPARE(helper.readAllStandardError(),
                 signal ? QByteArray("Stopping on a signal.\n") : QByteArray());
        verify_finished(path, 0.5);
    }

    // The program that started the helper is killed while the helper's input
    // stays open (here a pipe the test holds): the helper notices that its
    // parent has gone, finishes its file and ends.
    void the_end_of_its_parent_finishes_the_file()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("system_0001.m4a");
        const QString input = tmp.filePath("input");
        QCOMPARE(::mkfifo(QFile::encodeName(input).constData(), 0600), 0);
        const int held = ::open(QFile::encodeName(input).constData(), O_RDWR); // never at its end
        QVERIFY(held >= 0);
        const auto close_input = qScopeGuard([&] { ::close(held); });
        // The parent: a shell that starts the helper, says its id and waits.
        QProcess parent;
        parent.start("/bin/sh",
                     {"-c", "\"$0\" \"$1\" <\"$2\" & echo $!; exec sleep 600", HELPER, path, input});
        QVERIFY(parent.waitForStarted(10000));
        QByteArray said;
        QVERIFY(test::wait_for(
            [&] {
                said += parent.readAllStandardOutput();
                return said.contains("READY\n");
            },
            30000));
        qint64 helper_pid = 0;
        for (const QByteArray &line : said.split('\n'))
            helper_pid = std::max(helper_pid, line.toLongLong());
        QVERIFY2(helper_pid > 0, said.constData());
        const auto identity = platform::process_identity(helper_pid);
        QVERIFY(identity);
        const auto end_helper = qScopeGuard([&] { platform::end_process_if(helper_pid, *identity, 5000); });
        QVERIFY(writing(path));

        parent.kill();
        QVERIFY(parent.waitForFinished(10000));
        QVERIFY2(test::wait_for([&] { return !platform::process_identity(helper_pid); }, 30000),
                 "the helper outlived its parent");
        verify_finished(path, 0.5);
    }

    void start_failure_exits_4_with_its_description()
    {
        qputenv("TKL_STANDIN_HELPER_FAIL", "The user declined TCCs for application, window, display capture");
        QTemporaryDir tmp;
        const auto r = test::run_command(HELPER, {tmp.filePath("a.m4a")});
        qunsetenv("TKL_STANDIN_HELPER_FAIL");
        QCOMPARE(r.exit_code, 4);
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(r.err, QByteArray("The user declined TCCs for application, window, display capture\n"));
    }

    void stop_before_any_sample_leaves_no_file()
    {
        qputenv("TKL_STANDIN_HELPER_SILENT", "*");
        QTemporaryDir tmp;
        const QString path = tmp.filePath("a.m4a");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("left from an earlier recording");
        old.close();
        const auto r = test::run_command(HELPER, {path}, 30000, "STOP\n");
        qunsetenv("TKL_STANDIN_HELPER_SILENT");
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QByteArray("READY\n"));
        QVERIFY(!QFile::exists(path));
    }
};

TKL_TEST_MAIN(TestSystemAudioProgram)
#include "test_system_audio_program.moc"
