// Recordings whose program ended while recording: the mark it left, its
// streams, and what the next start makes of them. The streams are real
// H.264 transport streams made by FFmpeg.

#include "platform/process_identity.h"
#include "recorder/recording_lock.h"
#include "recorder/recording_recovery.h"

#include "recorder_test_util.h"
#include "support/commands.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace tkl;
using tkl::test::entries;

namespace
{

const QString BASE = QStringLiteral("TarnwickLabQK_20250314_093015");

QString hidden(const QString &dir, const char *suffix, const QString &base = BASE)
{
    return QDir(dir).filePath(QLatin1Char('.') + base + QString::fromLatin1(suffix));
}

// A transport stream of `seconds` of moving test picture, as a capture writes,
// with a tone in AAC when `sound`.
void make_stream(const QString &path, double seconds, bool sound = false)
{
    QStringList args{"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30"};
    if (sound)
        args << QStringList{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-c:a", "aac"};
    args << QStringList{"-t",       QString::number(seconds),
                        "-c:v",     "libx264",
                        "-preset",  "ultrafast",
                        "-pix_fmt", "yuv420p",
                        "-f",       "mpegts",
                        "-y",       path};
    tkl::test::require_success(QStringLiteral("ffmpeg"), args);
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The files of a recording with two stretches, and its mark as the recorder
// writes it. The mark is held while `lock` lives.
struct Interrupted {
    QString output, first, second, list, log, mark;
    explicit Interrupted(const QString &dir, const QString &base = BASE)
        : output(QDir(dir).filePath(base + ".mp4")), first(hidden(dir, ".recording.ts", base)),
          second(hidden(dir, ".recording.2.ts", base)), list(hidden(dir, ".recording.concat.txt", base)),
          log(hidden(dir, ".recording.log", base)), mark(hidden(dir, RECORDING_LOCK_SUFFIX, base))
    {
    }
    // `stop_failed`: the program went on after a stop that failed.
    void write_mark(RecordingLock &lock, bool stop_failed = false) const
    {
        QVERIFY(lock.write(mark, {0, output, {first, second}, list, log, {}, {}, false, stop_failed}));
    }
};

} // namespace

class TestRecordingRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir _empty_base;
    QTemporaryDir _dir;
    // FFmpeg from the search path, never from the project's bin folder.
    const ToolLookup _tools = tkl::test::x11_recorder_platform(_empty_base.path()).tools;

    RecoveryOutcome recover() const { return recover_interrupted_recordings(_dir.path(), _tools); }

private slots:
    void init()
    {
        QDir(_dir.path()).removeRecursively();
        QDir().mkpath(_dir.path());
    }

    void the_mark_names_files_only_and_the_owner()
    {
        const Interrupted rec(_dir.path());
        RecordingLock lock;
        rec.write_mark(lock);
        QFile file(rec.mark);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto info = RecordingLockInfo::from_json(file.readAll());
        QVERIFY(info);
        QCOMPARE(info->pid, QCoreApplication::applicationPid());
        QCOMPARE(info->output, BASE + ".mp4");
        QCOMPARE(info->parts, (QStringList{"." + BASE + ".recording.ts", "." + BASE + ".recording.2.ts"}));
        QCOMPARE(info->log, "." + BASE + ".recording.log");
        // The capture children and what tells them from a later process.
        const RecordingChild child{4242, {"ffmpeg", 1234567}};
        QVERIFY(
            lock.write(rec.mark, {0, rec.output, {rec.first}, rec.list, rec.log, {child}, {}, false, false}));
        QVERIFY(file.seek(0));
        QCOMPARE(RecordingLockInfo::from_json(file.readAll())->children, QList<RecordingChild>{child});
        // A mark that names a file elsewhere is no mark of ours.
        QVERIFY(!RecordingLockInfo::from_json(R"({"output": "../x.mp4", "parts": []})"));
        QVERIFY(!RecordingLockInfo::from_json("not json"));
    }

    void captured_stretches_become_the_recordings_mp4_data()
    {
        QTest::addColumn<bool>("sound");
        QTest::newRow("picture only") << false;
        QTest::newRow("with sound") << true;
    }

    void captured_stretches_become_the_recordings_mp4()
    {
        QFETCH(bool, sound);
        const Interrupted rec(_dir.path());
        make_stream(rec.first, 1.5, sound);
        make_stream(rec.second, 2.0, sound);
        write_file(rec.log, "ffmpeg said things\n");
        {
            RecordingLock lock; // the program that held it has gone
            rec.write_mark(lock);
        }
        const RecoveryOutcome outcome = recover();
        QCOMPARE(outcome.recovered, QStringList{rec.output});
        QVERIFY(outcome.kept.isEmpty());
        QCOMPARE(entries(_dir.path()), QStringList{BASE + ".mp4"});
        const tkl::test::MediaInfo media = tkl::test::probe_media(rec.output);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QVERIFY2(qAbs(media.duration - 3.5) < 0.2, qPrintable(QString::number(media.duration)));
        // The sound of both stretches is kept, as a stop keeps it.
        const QByteArray audio = tkl::test::require_success(
            QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "a", "-show_entries",
                                        "stream=codec_name,duration", "-of", "csv=p=0", rec.output});
        if (sound) {
            QVERIFY2(audio.startsWith("aac,"), audio.constData());
            QVERIFY2(qAbs(audio.mid(4).trimmed().toDouble() - 3.5) < 0.2, audio.constData());
        } else {
            QCOMPARE(audio, QByteArray());
        }
        const QString message = recovery_message(outcome);
        QVERIFY2(message.startsWith("녹화 중에 프로그램이 종료되어, 녹화된 부분을 MP4로 복구했습니다.\n"),
                 qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(rec.output)));
        // Told once.
        QCOMPARE(recovery_message(recover()), QString());
    }

    // A recording whose stop failed was not interrupted by the program's
    // end: the message says which of the two befell each recording.
    void the_message_tells_a_failed_stop_from_an_ended_program()
    {
        const Interrupted ended(_dir.path());
        const Interrupted unstopped(_dir.path(), BASE + "_2");
        for (const Interrupted *rec : {&ended, &unstopped})
            make_stream(rec->first, 1.0);
        {
            RecordingLock first, second;
            ended.write_mark(first);
            unstopped.write_mark(second, true);
        }
        const RecoveryOutcome outcome = recover();
        QCOMPARE(outcome.recovered, (QStringList{ended.output, unstopped.output}));
        QCOMPARE(outcome.unstopped, QStringList{unstopped.output});
        QCOMPARE(recovery_message(outcome),
                 "녹화 중에 프로그램이 종료되어, 녹화된 부분을 MP4로 복구했습니다.\n" +
                     QDir::toNativeSeparators(ended.output) +
                     "\n\n녹화를 끝내지 못해 저장되지 않았던 녹화를 MP4로 복구했습니다.\n" +
                     QDir::toNativeSeparators(unstopped.output));
        QCOMPARE(entries(_dir.path()), (QStringList{BASE + ".mp4", BASE + "_2.mp4"}));
    }

    // Where the system does not end a capture with its program (macOS), the
    // mark names the capture child; the recovery ends it before it joins
    // the stream, and never signals a process that only has its id.
    void a_capture_left_running_is_ended_first_data()
    {
        QTest::addColumn<QString>("marked");
        QTest::addColumn<bool>("ended");
        QTest::newRow("the capture itself") << "same" << true;
        QTest::newRow("another program under its id") << "other name" << false;
        QTest::newRow("a later process under its id") << "other start" << false;
    }

    void a_capture_left_running_is_ended_first()
    {
        QFETCH(QString, marked);
        QFETCH(bool, ended);
        const Interrupted rec(_dir.path());
        // A capture that goes on writing its stream, as an orphaned FFmpeg does.
        QProcess capture;
        capture.setProcessChannelMode(QProcess::ForwardedChannels);
        capture.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30",
                                 "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-f",
                                 "mpegts", "-flush_packets", "1", "-y", rec.first});
        QVERIFY(capture.waitForStarted(10000));
        const auto stop_capture = qScopeGuard([&] {
            capture.kill();
            capture.waitForFinished(10000);
        });
        QVERIFY(tkl::test::wait_for([&] { return QFileInfo(rec.first).size() > 50000; }, 30000));
        const auto identity = platform::process_identity(capture.processId());
        QVERIFY(identity);
        QCOMPARE(identity->name, QStringLiteral("ffmpeg"));
        RecordingChild child{capture.processId(), *identity};
        if (marked == "other name")
            child.identity.name = QStringLiteral("screencapture");
        else if (marked == "other start")
            child.identity.started += 1;
        {
            RecordingLock lock;
            QVERIFY(lock.write(rec.mark,
                               {0, rec.output, {rec.first}, rec.list, rec.log, {child}, {}, false, false}));
        }
        const RecoveryOutcome outcome = recover();
        if (ended) {
            QVERIFY(capture.waitForFinished(10000));
        } else {
            QCOMPARE(capture.state(), QProcess::Running);
            QCOMPARE(platform::process_identity(capture.processId()), identity);
        }
        QCOMPARE(outcome.recovered, QStringList{rec.output});
        QCOMPARE(tkl::test::probe_media(rec.output).video_codec, QStringLiteral("h264"));
    }

    void a_recording_still_running_is_left_alone()
    {
        const Interrupted rec(_dir.path());
        make_stream(rec.first, 1.0);
        RecordingLock lock;
        rec.write_mark(lock);
        const QStringList before = entries(_dir.path());
        const RecoveryOutcome outcome = recover();
        QCOMPARE(recovery_message(outcome), QString());
        QCOMPARE(entries(_dir.path()), before);
    }

    void what_cannot_be_recovered_is_kept_and_named_once()
    {
        const Interrupted rec(_dir.path());
        QByteArray noise(200000, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919 + i / 13) % 251); // no stream FFmpeg can read
        write_file(rec.first, noise);
        write_file(rec.log, "log\n");
        {
            RecordingLock lock;
            rec.write_mark(lock);
        }
        const RecoveryOutcome outcome = recover();
        QVERIFY(outcome.recovered.isEmpty());
        QCOMPARE(outcome.kept, (QStringList{rec.first, rec.log}));
        const QString message = recovery_message(outcome);
        QVERIFY2(message.startsWith(
                     "복구하지 못한 녹화가 있습니다. 녹화된 파일은 지우지 않고 그대로 두었습니다.\n"),
                 qPrintable(message));
        QVERIFY(message.contains(QDir::toNativeSeparators(rec.first)));
        QCOMPARE(outcome.reasons.size(), 1);
        QVERIFY(message.contains(outcome.reasons[0]));
        // The captured data stays, and no file under the recording's name.
        QCOMPARE(entries(_dir.path()),
                 (QStringList{"." + BASE + ".recording.log", "." + BASE + ".recording.ts"}));
        QCOMPARE(recovery_message(recover()), QString());
    }

    void a_damaged_mark_keeps_the_recordings_files()
    {
        const Interrupted rec(_dir.path());
        make_stream(rec.first, 1.0);
        write_file(rec.mark, "{\"output\": ");
        const RecoveryOutcome outcome = recover();
        QCOMPARE(outcome.kept, QStringList{rec.first});
        QVERIFY(recovery_message(outcome).contains(QDir::toNativeSeparators(rec.first)));
        QCOMPARE(entries(_dir.path()), QStringList{"." + BASE + ".recording.ts"});
    }

    void a_recording_that_captured_nothing_leaves_nothing()
    {
        const Interrupted rec(_dir.path());
        write_file(rec.first, {});
        write_file(rec.log, "Cannot open display\n");
        {
            RecordingLock lock;
            rec.write_mark(lock);
        }
        QCOMPARE(recovery_message(recover()), QString());
        QCOMPARE(entries(_dir.path()), QStringList());
    }
};

TKL_TEST_MAIN(TestRecordingRecovery)
#include "test_recording_recovery.moc"
