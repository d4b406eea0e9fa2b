// A recording back end added from outside the engine: new files and one line
// where the platform is made. The engine and the session record through it,
// with real FFmpeg, without any display, and nothing of them knows it.

#include "recorder/recorder.h"
#include "recorder/recording_session.h"
#include "synthetic_backend.h"

#include "support/strings.h"
#include "support/test_env.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

using tkl::test::u8;
using tkl::test::wait_for;

namespace
{

// ffprobe's answer for `path`: codec, width and height of the first video
// stream, and the container's duration.
QStringList probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start(u8("ffprobe"), {u8("-v"), u8("error"), u8("-select_streams"), u8("v:0"),
                                  u8("-show_entries"), u8("stream=codec_name,width,height:format=duration"),
                                  u8("-of"), u8("default=nw=1:nk=1"), path});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).split(u8("\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestSyntheticBackend : public QObject
{
    Q_OBJECT

    QTemporaryDir _save;

    static tkl::RecorderPlatform platform()
    {
        tkl::RecorderPlatform platform;
        platform.make_backend = tkl::test::make_synthetic_backend; // the one line
        return platform;
    }

private slots:
    void initTestCase() { QVERIFY2(!QStandardPaths::findExecutable(u8("ffmpeg")).isEmpty(), "needs FFmpeg"); }

    void the_engine_records_pauses_and_joins_through_it()
    {
        tkl::Recorder recorder(platform());
        const QString output = recorder.start({0, 0, 321, 241, std::nullopt}, _save.path(), 30);
        QCOMPARE(recorder.view().backend, u8("ffmpeg"));
        QTest::qWait(1200);
        recorder.pause();
        QTest::qWait(800); // not recorded
        recorder.resume();
        QTest::qWait(1200);
        QCOMPARE(recorder.stop(), output);
        const QStringList answer = probe(output);
        QCOMPARE(answer.mid(0, 3), (QStringList{u8("h264"), u8("320"), u8("240")}));
        const double seconds = answer.value(3).toDouble();
        // Two stretches of about 1.2 s; the pause is not in the file.
        QVERIFY2(seconds > 1.8 && seconds < 3.2, qPrintable(answer.value(3)));
        // Only the MP4 stays.
        QCOMPARE(QDir(_save.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(output).fileName()});
    }

    void the_session_records_through_it()
    {
        QTemporaryDir save;
        tkl::RecordingSession session(platform());
        QSignalSpy saved(&session, &tkl::RecordingSession::saved);
        QSignalSpy failed(&session, &tkl::RecordingSession::save_failed);
        QCOMPARE(session.start({{0, 0, 200, 100, std::nullopt}, save.path()}), tkl::CommandOutcome::begun);
        QVERIFY(wait_for([&] { return session.state() == tkl::SessionState::recording; }, 30000));
        QTest::qWait(1000);
        QCOMPARE(session.stop(), tkl::CommandOutcome::begun);
        QVERIFY(wait_for([&] { return !saved.isEmpty() || !failed.isEmpty(); }, 60000));
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QCOMPARE(probe(saved.first().first().toString()).mid(0, 3),
                 (QStringList{u8("h264"), u8("200"), u8("100")}));
    }
};

TKL_TEST_MAIN(TestSyntheticBackend)
#include "test_synthetic_backend.moc"
