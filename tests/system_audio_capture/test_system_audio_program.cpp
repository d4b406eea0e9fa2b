// The helper program run as a process, with the FFmpeg tone stand-in capture.

#include "support/commands.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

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

    void writes_aac_until_its_stop_line_data()
    {
        QTest::addColumn<bool>("close_input");
        QTest::newRow("STOP line") << false;
        QTest::newRow("end of input") << true;
    }
    void writes_aac_until_its_stop_line()
    {
        QFETCH(bool, close_input);
        QTemporaryDir tmp;
        const QString path = tmp.filePath("system_0001.m4a");
        QProcess helper;
        QVERIFY(start_until_ready(helper, path));
        QTest::qWait(1500);
        if (close_input)
            helper.closeWriteChannel();
        else
            helper.write("STOP\n");
        QVERIFY(helper.waitForFinished(30000));
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput(), QByteArray()); // nothing after READY
        const test::MediaInfo info = test::probe_media(path);
        QCOMPARE(info.stream_codecs, QStringList{"aac"});
        QVERIFY(info.duration > 0);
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
