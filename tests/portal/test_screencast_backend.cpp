// The Wayland recording back end against a real headless Wayland desktop:
// the real portal front end, the stand-in ScreenCast back end's PipeWire
// stream (a moving ball), FFmpeg and ffprobe.

#include "platform/sound_server.h"
#include "portal/screencast_backend.h"
#include "recorder/recorder.h"
#include "recorder/recorder_platform.h"
#include "support/commands.h"
#include "support/pulse_server.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

using namespace tkl;

namespace
{

// The size of the stand-in's monitor stream.
constexpr int STREAM_W = 640;
constexpr int STREAM_H = 360;

struct VideoStream {
    QString codec;
    int width = 0;
    int height = 0;
    QString rate;
};

VideoStream video_stream(const QString &path)
{
    const QByteArray out = test::require_success(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,width,height,r_frame_rate"), QStringLiteral("-of"),
         QStringLiteral("json"), path});
    const QJsonObject stream =
        QJsonDocument::fromJson(out).object().value(QStringLiteral("streams")).toArray().first().toObject();
    return {stream.value(QStringLiteral("codec_name")).toString(),
            stream.value(QStringLiteral("width")).toInt(), stream.value(QStringLiteral("height")).toInt(),
            stream.value(QStringLiteral("r_frame_rate")).toString()};
}

// Ends the stand-in's stream producers of the desktop in `folder` (the
// stream goes away as when the desktop stops sharing); how many it ended.
// A producer is known by its program and the stand-in's log in `folder`,
// which it inherits: other desktops' producers are left alone.
int end_stream_producers(const QString &folder)
{
    const QByteArray log = "STANDIN_LOG=" + folder.toUtf8() + "/";
    int ended = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const int id = pid.toInt(&number);
        if (!number)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !environment.open(QIODevice::ReadOnly))
            continue;
        if (!cmdline.readAll().contains("pipewiresink"))
            continue;
        bool ours = false;
        for (const QByteArray &variable : environment.readAll().split('\0'))
            ours = ours || variable.startsWith(log);
        if (ours && ::kill(id, SIGTERM) == 0)
            ++ended;
    }
    return ended;
}

} // namespace

class TestScreenCastBackend : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::WaylandDesktop> _desktop;
    QString _token; // the kept permission
    int _stores = 0;

    RecorderPlatform platform(bool sound = false)
    {
        RecorderPlatform result;
        if (sound)
            result.sound_server = platform::make_sound_server();
        result.make_backend = portal::screencast_recorder({[this] { return _token; },
                                                           [this](const QString &token) {
                                                               _token = token;
                                                               ++_stores;
                                                           }});
        return result;
    }

    QJsonObject last_call(const QString &method) const
    {
        QJsonObject found;
        for (const QJsonObject &call : _desktop->screencast_calls())
            if (call.value(QStringLiteral("method")).toString() == method)
                found = call.value(QStringLiteral("options")).toObject();
        return found;
    }

    // Records `target` for about `seconds` of wall time; the MP4's path.
    QString record(Recorder &recorder, const RecordTarget &target, const QString &dir, double seconds,
                   bool mouse_visible = true)
    {
        recorder.start(target, dir, 30, false, false, mouse_visible);
        QTest::qWait(int(seconds * 1000));
        return recorder.stop();
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::WaylandDesktopOptions options;
        options.monitor_stream = QStringLiteral("%1x%2x30").arg(STREAM_W).arg(STREAM_H);
        if (const QString missing = test::WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<test::WaylandDesktop>(options);
        // The back end talks to the session bus, which is this desktop's.
        qputenv("DBUS_SESSION_BUS_ADDRESS", _desktop->bus_address().toUtf8());
    }

    void cleanupTestCase() { _desktop.reset(); }

    // The whole stream is encoded at the recording's rate, for as long as
    // it was recorded; the permission the desktop gave is kept and given
    // back, and the pointer setting reaches the desktop.
    void records_the_stream_and_keeps_the_permission()
    {
        QTemporaryDir dir;
        Recorder recorder(platform());
        QElapsedTimer wall;
        wall.start();
        const QString path = record(recorder, {0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 3.0);
        const double wall_seconds = wall.elapsed() / 1000.0;
        QVERIFY(QFileInfo(path).isFile());
        const VideoStream stream = video_stream(path);
        QCOMPARE(stream.codec, QStringLiteral("h264"));
        QCOMPARE(stream.width, STREAM_W);
        QCOMPARE(stream.height, STREAM_H);
        QCOMPARE(stream.rate, QStringLiteral("30/1"));
        const test::MediaInfo media = test::probe_media(path);
        QVERIFY2(media.duration > 2.0 && media.duration <= wall_seconds + 0.5,
                 qPrintable(QStringLiteral("%1 s recorded in %2 s").arg(media.duration).arg(wall_seconds)));
        QVERIFY2(std::abs(media.video_frames - media.duration * 30) <= 2,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(media.video_frames).arg(media.duration)));
        QCOMPARE(recorder.view().backend, QStringLiteral("screencast"));

        QVERIFY(!_token.isEmpty());
        QCOMPARE(_stores, 1);
        QCOMPARE(last_call(QStringLiteral("SelectSources")).value(QStringLiteral("persist_mode")).toInt(), 2);
        QCOMPARE(last_call(QStringLiteral("SelectSources")).value(QStringLiteral("cursor_mode")).toInt(), 2);
        QVERIFY(!last_call(QStringLiteral("SelectSources")).value(QStringLiteral("restoring")).toBool());

        const QString first_token = _token;
        const QString again = record(recorder, {0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 1.0, false);
        QVERIFY(QFileInfo(again).isFile());
        QVERIFY(again != path);
        const QJsonObject selected = last_call(QStringLiteral("SelectSources"));
        QVERIFY2(selected.value(QStringLiteral("restoring")).toBool(),
                 QJsonDocument(selected).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(selected.value(QStringLiteral("cursor_mode")).toInt(), 1); // hidden
        QVERIFY(!_token.isEmpty());
    }

    // One engine records the monitor, is refused, then records a window the
    // desktop picks: the refusal is the user's (Declined) and leaves
    // nothing; the window's movie has the window stream's own size, not the
    // monitor's of the recording before; a window keeps no permission and
    // is not given the monitor's.
    void a_window_after_a_monitor_and_a_refusal()
    {
        QTemporaryDir dir;
        Recorder recorder(platform());
        const QString monitor = record(recorder, {0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 1.0);
        QCOMPARE(video_stream(monitor).width, STREAM_W);
        const QString token = _token;
        const int stores = _stores;

        _desktop->refuse_screencasts(true);
        bool declined = false;
        try {
            recorder.start({0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 30);
        } catch (const Declined &refusal) {
            declined = refusal.message().startsWith(QStringLiteral("화면 녹화 요청이 거부되었습니다."));
        }
        _desktop->refuse_screencasts(false);
        QVERIFY(declined);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(monitor).fileName()});

        RecordTarget window{0, 0, STREAM_W, STREAM_H, {}};
        window.desktop_picks_window = true;
        const QString path = record(recorder, window, dir.path(), 1.5);
        const VideoStream stream = video_stream(path);
        QCOMPARE(stream.codec, QStringLiteral("h264"));
        QCOMPARE(stream.width, 320);
        QCOMPARE(stream.height, 240);
        const QJsonObject selected = last_call(QStringLiteral("SelectSources"));
        QCOMPARE(selected.value(QStringLiteral("types")).toInt(), 2);
        QVERIFY(!selected.contains(QStringLiteral("persist_mode")));
        QVERIFY(!selected.value(QStringLiteral("restoring")).toBool());
        QCOMPARE(_token, token);
        QCOMPARE(_stores, stores);
    }

    // An area is cut from the stream's picture.
    void area_is_cut_from_the_stream()
    {
        QTemporaryDir dir;
        Recorder recorder(platform());
        const QString path = record(recorder, {160, 90, 321, 180, {}}, dir.path(), 2.0);
        const VideoStream stream = video_stream(path);
        QCOMPARE(stream.codec, QStringLiteral("h264"));
        QCOMPARE(stream.width, 320); // an odd width loses its last column
        QCOMPARE(stream.height, 180);
    }

    // The stream ending by itself ends the capture; what was recorded is
    // saved.
    void a_stream_that_ends_ends_the_capture()
    {
        QTemporaryDir dir;
        Recorder recorder(platform());
        recorder.start({0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 30);
        QTest::qWait(1500);
        QVERIFY(!recorder.capture_ended());
        QCOMPARE(end_stream_producers(_desktop->folder()), 1);
        QVERIFY(test::wait_for([&] { return recorder.capture_ended(); }, 15000));
        const QString path = recorder.stop();
        const test::MediaInfo media = test::probe_media(path);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QVERIFY2(media.duration > 1.0, qPrintable(QString::number(media.duration)));
    }

    // The sound is recorded as on X11: what the computer plays (440 Hz) and
    // what the microphone hears (880 Hz), mixed, across a pause.
    void sound_is_recorded_beside_the_stream()
    {
        test::PulseServer pulse;
        pulse.play_tone(QStringLiteral("out"), 440);
        pulse.play_tone(QStringLiteral("micsink"), 880);
        QTemporaryDir dir;
        Recorder recorder(platform(true));
        recorder.start({0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 30, true, true);
        QTest::qWait(2000);
        recorder.pause();
        QTest::qWait(1000);
        recorder.resume();
        QTest::qWait(2000);
        const QString path = recorder.stop();
        pulse.stop_tones();

        const test::MediaInfo media = test::probe_media(path);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        QVERIFY2(media.stream_codecs.contains(QStringLiteral("aac")),
                 qPrintable(media.stream_codecs.join(' ')));
        QVERIFY2(media.duration > 3.0 && media.duration < 5.5, qPrintable(QString::number(media.duration)));
        const QVector<qint16> sound = test::decoded_sound(path, 48000);
        const double p440 = test::goertzel_power(sound, 48000, 440);
        const double p880 = test::goertzel_power(sound, 48000, 880);
        const double p660 = test::goertzel_power(sound, 48000, 660);
        qInfo("tones: 440 Hz %.3g, 880 Hz %.3g, 660 Hz probe %.3g", p440, p880, p660);
        QVERIFY(p440 > 1000 * p660);
        QVERIFY(p880 > 1000 * p660);
    }

    // Pause ends the stretch and resume starts the next: the movie holds the
    // recorded time only, both stretches joined.
    void pause_and_resume_join_the_stretches()
    {
        QTemporaryDir dir;
        Recorder recorder(platform());
        recorder.start({0, 0, STREAM_W, STREAM_H, {}}, dir.path(), 30);
        QTest::qWait(1500);
        recorder.pause();
        QVERIFY(recorder.paused());
        const std::optional<double> first = recorder.last_stretch_seconds();
        QVERIFY(first && *first > 0.5);
        QTest::qWait(2000);
        recorder.resume();
        QTest::qWait(1500);
        QCOMPARE(recorder.view().stream_parts.size(), 2);
        const QString path = recorder.stop();
        const test::MediaInfo media = test::probe_media(path);
        QCOMPARE(media.video_codec, QStringLiteral("h264"));
        // The 2 s paused are not in it.
        QVERIFY2(media.duration > 2.0 && media.duration < 4.5, qPrintable(QString::number(media.duration)));
        QVERIFY2(std::abs(media.video_frames - media.duration * 30) <= 2,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(media.video_frames).arg(media.duration)));
    }
};

TKL_TEST_MAIN(TestScreenCastBackend)
#include "test_screencast_backend.moc"
