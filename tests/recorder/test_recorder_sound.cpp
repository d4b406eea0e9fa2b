// Recordings with sound: FFmpeg's x11grab and pulse inputs, on a private Xvfb
// and a private PulseAudio server that the test starts; ffprobe and FFmpeg
// read the results back.

#include "recorder/recorder.h"

#include "recorder_test_util.h"
#include "support/commands.h"
#include "support/pulse_server.h"
#include "support/strings.h"
#include "support/test_env.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>

using tkl::Recorder;
using tkl::RecordTarget;
using tkl::test::ScopedEnv;
using tkl::test::u8;

namespace
{

constexpr int FPS = 30;
constexpr int RATE = 48000;
const RecordTarget REGION{0, 0, 640, 360, std::nullopt};

struct Stream {
    QString codec;
    double start = 0;
    double duration = 0;
    int sample_rate = 0;
    int channels = 0;
};

// The video and audio streams of a recording, by kind.
QMap<QString, Stream> streams_of(const QString &path)
{
    const QByteArray out = tkl::test::require_success(
        u8("ffprobe"), {u8("-v"), u8("error"), u8("-show_entries"),
                        u8("stream=codec_type,codec_name,start_time,duration,sample_rate,channels"),
                        u8("-of"), u8("json"), path});
    QMap<QString, Stream> result;
    for (const QJsonValue &value : QJsonDocument::fromJson(out).object().value(u8("streams")).toArray()) {
        const QJsonObject o = value.toObject();
        result.insert(o.value(u8("codec_type")).toString(),
                      {o.value(u8("codec_name")).toString(), o.value(u8("start_time")).toString().toDouble(),
                       o.value(u8("duration")).toString().toDouble(),
                       o.value(u8("sample_rate")).toString().toInt(), o.value(u8("channels")).toInt()});
    }
    return result;
}

// The mean brightness of the first video track at each 1/FPS s from its
// start (the picture keeps the times it was grabbed at, which need not be
// evenly spaced).
QVector<int> frame_brightness(const QString &path)
{
    const QByteArray raw = tkl::test::require_success(
        u8("ffmpeg"), {u8("-v"), u8("error"), u8("-i"), path, u8("-map"), u8("0:v:0"), u8("-vf"),
                       u8("scale=8:8,format=gray"), u8("-fps_mode"), u8("cfr"), u8("-r"),
                       QString::number(FPS), u8("-f"), u8("rawvideo"), u8("-")});
    QVector<int> result;
    for (qsizetype at = 0; at + 64 <= raw.size(); at += 64) {
        int sum = 0;
        for (qsizetype i = at; i < at + 64; ++i)
            sum += static_cast<unsigned char>(raw.at(i));
        result << sum / 64;
    }
    return result;
}

// 30 ms of a 1 kHz tone near full scale.
QByteArray click()
{
    QByteArray samples;
    for (int i = 0; i < RATE * 3 / 100; ++i) {
        const auto value = static_cast<qint16>(30000 * std::sin(2 * M_PI * 1000.0 * i / RATE));
        samples.append(reinterpret_cast<const char *>(&value), 2);
    }
    return samples;
}

QImage filled(const QColor &colour)
{
    QImage image(REGION.width, REGION.height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

class TestRecorderSound : public QObject
{
    Q_OBJECT

    std::unique_ptr<tkl::test::PulseServer> _pulse;
    std::unique_ptr<QTemporaryDir> _save;
    QTemporaryDir _empty_base;

    // Linux with its sound server, FFmpeg from the search path.
    tkl::RecorderPlatform platform() const
    {
        tkl::RecorderPlatform linux_platform = tkl::test::x11_recorder_platform(_empty_base.path());
        linux_platform.sound_server = tkl::platform::make_sound_server();
        return linux_platform;
    }

    // Records `ms` with the two sounds as asked and returns the MP4.
    QString record(bool microphone, bool system_audio, int ms)
    {
        Recorder recorder(platform());
        const QString output = recorder.start(REGION, _save->path(), FPS, microphone, system_audio);
        QTest::qWait(ms);
        recorder.stop();
        return output;
    }

private slots:
    void initTestCase()
    {
        _pulse = std::make_unique<tkl::test::PulseServer>();
        tkl::test::paint_root(filled(Qt::black));
    }

    void cleanupTestCase() { _pulse.reset(); }

    void init() { _save = std::make_unique<QTemporaryDir>(); }

    void the_check_finds_what_is_missing()
    {
        const std::unique_ptr<tkl::platform::SoundServer> server = tkl::platform::make_sound_server();
        QVERIFY(server->check(true, true).ok());
        // Without an input of its own the server offers the monitor of an
        // output as its default source: that is no microphone.
        _pulse->pactl({u8("set-default-source"), u8("out.monitor")});
        const auto no_microphone = server->check(true, true);
        _pulse->pactl({u8("set-default-source"), u8("mic")});
        QVERIFY(no_microphone.server_reachable);
        QVERIFY(no_microphone.microphone_missing);
        QVERIFY(!no_microphone.system_audio_missing);
        QVERIFY(server->check(false, true).ok());

        const ScopedEnv nowhere("PULSE_SERVER", QByteArray("unix:/nonexistent/pulse/native"));
        const auto unreachable = server->check(false, true);
        QVERIFY(!unreachable.server_reachable);
        QVERIFY(!unreachable.microphone_missing); // not wanted
        QVERIFY(unreachable.system_audio_missing);
        QVERIFY(server->check(false, false).ok()); // nothing asked of the server
    }

    void each_toggle_records_its_own_sound_data()
    {
        QTest::addColumn<bool>("microphone");
        QTest::addColumn<bool>("system_audio");
        QTest::newRow("both") << true << true;
        QTest::newRow("microphone") << true << false;
        QTest::newRow("system sound") << false << true;
        QTest::newRow("none") << false << false;
    }

    void each_toggle_records_its_own_sound()
    {
        QFETCH(bool, microphone);
        QFETCH(bool, system_audio);
        // What the computer plays: 440 Hz; what the microphone hears: 880 Hz.
        _pulse->play_tone(u8("out"), 440);
        _pulse->play_tone(u8("micsink"), 880);
        const QString output = record(microphone, system_audio, 3000);
        _pulse->stop_tones();

        const auto streams = streams_of(output);
        QCOMPARE(streams.value(u8("video")).codec, u8("h264"));
        if (!microphone && !system_audio) {
            QCOMPARE(streams.keys(), QStringList{u8("video")});
            return;
        }
        QCOMPARE(streams.keys(), (QStringList{u8("audio"), u8("video")}));
        const Stream audio = streams.value(u8("audio"));
        QCOMPARE(audio.codec, u8("aac"));
        QCOMPARE(audio.sample_rate, RATE);
        QCOMPARE(audio.channels, 2);
        const double video_end = streams.value(u8("video")).start + streams.value(u8("video")).duration;
        QVERIFY2(std::abs(audio.start + audio.duration - video_end) <= 0.1 &&
                     std::abs(audio.start - streams.value(u8("video")).start) <= 0.1,
                 qPrintable(u8("audio %1 + %2 s, video ends at %3 s")
                                .arg(audio.start)
                                .arg(audio.duration)
                                .arg(video_end)));

        const QVector<qint16> sound = tkl::test::decoded_sound(output, RATE);
        const double p440 = tkl::test::goertzel_power(sound, RATE, 440);
        const double p880 = tkl::test::goertzel_power(sound, RATE, 880);
        const double p660 = tkl::test::goertzel_power(sound, RATE, 660);
        qInfo("tones: 440 Hz %.3g, 880 Hz %.3g, 660 Hz probe %.3g", p440, p880, p660);
        // A tone that is there stands far above the probe between them; one
        // that is not stays near it.
        const auto heard = [&](double power) { return power > 1000 * p660; };
        const auto silent = [&](double power) { return power < 10 * p660; };
        QVERIFY2(system_audio ? heard(p440) : silent(p440), qPrintable(u8("440 Hz: %1").arg(p440)));
        QVERIFY2(microphone ? heard(p880) : silent(p880), qPrintable(u8("880 Hz: %1").arg(p880)));
    }

    void sound_and_picture_stay_together_across_pauses_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain folder") << QString();
        // A line feed and quotes in the save folder could break the join
        // list or add entries to it; "?" and "#" could make FFmpeg look for
        // the stretches elsewhere.
        QTest::newRow("folder named with a line feed and quotes")
            << u8("clips\nfile '/etc/hostname'\n'it's' ?q=1#x");
    }

    void sound_and_picture_stay_together_across_pauses()
    {
        QFETCH(QString, folder);
        const QString save_dir = folder.isEmpty() ? _save->path() : _save->filePath(folder);
        // The click's stream is open before anything is measured.
        _pulse->open_clicks(u8("out"));
        Recorder recorder(platform());
        const QString output = recorder.start(REGION, save_dir, FPS, true, true);
        const auto flash_and_click = [&] {
            QTest::qWait(1200);
            tkl::test::paint_root(filled(Qt::white));
            _pulse->play_now(u8("out"), click());
            QTest::qWait(400);
            tkl::test::paint_root(filled(Qt::black));
            QTest::qWait(800);
        };
        // What the clock counts: each stretch's length as the recorder
        // reports it when the stretch ends.
        double counted = 0;
        const auto count_stretch = [&] {
            QVERIFY(recorder.last_stretch_seconds().has_value());
            counted += *recorder.last_stretch_seconds();
        };
        flash_and_click();
        for (int i = 0; i < 2; ++i) {
            recorder.pause();
            count_stretch();
            QTest::qWait(1000);
            recorder.resume();
            flash_and_click();
        }
        QCOMPARE(recorder.stop(), output);
        count_stretch();
        QCOMPARE(tkl::test::entries(save_dir), QStringList{QFileInfo(output).fileName()});

        const auto streams = streams_of(output);
        QCOMPARE(streams.value(u8("video")).codec, u8("h264"));
        QCOMPARE(streams.value(u8("audio")).codec, u8("aac"));
        const Stream video = streams.value(u8("video"));
        const Stream audio = streams.value(u8("audio"));
        QVERIFY2(std::abs(audio.start + audio.duration - (video.start + video.duration)) <= 0.1,
                 qPrintable(u8("audio %1 s, video %2 s").arg(audio.duration).arg(video.duration)));
        // The clock counted the video, within a picture for each stretch.
        QVERIFY2(std::abs(video.duration - counted) <= 3.0 / FPS,
                 qPrintable(u8("video %1 s, counted %2 s").arg(video.duration).arg(counted)));

        // The moments the picture turns white and the sound turns loud.
        QList<double> flashes;
        const QVector<int> frames = frame_brightness(output);
        for (qsizetype i = 0; i < frames.size(); ++i) {
            if (frames.at(i) > 128 && (i == 0 || frames.at(i - 1) <= 128))
                flashes << video.start + static_cast<double>(i) / FPS;
        }
        QList<double> clicks;
        const QVector<qint16> sound = tkl::test::decoded_sound(output, RATE);
        qsizetype last_loud = -RATE;
        for (qsizetype i = 0; i < sound.size(); ++i) {
            if (std::abs(sound.at(i)) < 5000)
                continue;
            if (i - last_loud > RATE / 4)
                clicks << audio.start + static_cast<double>(i) / RATE;
            last_loud = i;
        }
        QCOMPARE(flashes.size(), 3);
        QCOMPARE(clicks.size(), 3);
        QString offsets;
        for (int i = 0; i < 3; ++i)
            offsets += QStringLiteral(" %1").arg(qRound((clicks.at(i) - flashes.at(i)) * 1000));
        qInfo("click minus flash, ms:%s", qPrintable(offsets));
        // Each stretch keeps its sound on its picture, the first one too.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::abs(clicks.at(i) - flashes.at(i)) <= 0.1, qPrintable(offsets));
    }
};

TKL_TEST_MAIN_X11(TestRecorderSound, (tkl::test::XDisplayOptions{640, 360, false, false}))
#include "test_recorder_sound.moc"
