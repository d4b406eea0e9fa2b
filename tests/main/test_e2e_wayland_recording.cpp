// The built program records a Wayland desktop (headless sway with XWayland,
// the desktop portal and a stand-in screen cast of a moving ball), driven by
// its command line as a script would: the movie comes from the portal's
// PipeWire stream, and the desktop's permission is kept for the next one; a
// window is the one the desktop picks, and a refusal is a cancel.
#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"
#include "wayland_driver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace tkl::test;

namespace
{

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 720;

QJsonObject probe_video(const QString &path)
{
    const QByteArray out = require_success(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
         QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
         QStringLiteral("stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration"),
         QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject root = QJsonDocument::fromJson(out).object();
    QJsonObject video = root.value(QStringLiteral("streams")).toArray().first().toObject();
    video.insert(QStringLiteral("duration"),
                 root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")));
    return video;
}

} // namespace

class TestE2eWaylandRecording : public QObject
{
    Q_OBJECT

    std::unique_ptr<WaylandDesktop> _desktop;
    QTemporaryDir _home;

    QString settings_path() const { return _home.path() + QStringLiteral("/TarnwickLabQK/settings.json"); }

    QJsonObject settings() const
    {
        QFile file(settings_path());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object()
                                              : QJsonObject();
    }

    QList<QJsonObject> select_sources_calls() const
    {
        QList<QJsonObject> calls;
        for (const QJsonObject &call : _desktop->screencast_calls())
            if (call.value(QStringLiteral("method")).toString() == QStringLiteral("SelectSources"))
                calls << call.value(QStringLiteral("options")).toObject();
        return calls;
    }

private slots:
    void initTestCase()
    {
        WaylandDesktopOptions options;
        options.size = QSize(SCREEN_W, SCREEN_H);
        options.monitor_stream = QStringLiteral("%1x%2x30").arg(SCREEN_W).arg(SCREEN_H);
        options.window_stream = QStringLiteral("800x600x30");
        if (const QString missing = WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<WaylandDesktop>(options);
        // No countdown before a recording.
        QDir().mkpath(QFileInfo(settings_path()).path());
        QFile file(settings_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{\"countdown\": 0, \"save_dir\": \"" + _home.path().toUtf8() + "/videos\"}");
    }

    void cleanupTestCase() { _desktop.reset(); }

    // `--record full` ... `--stop` gives an H.264 movie of the screen's size
    // at the recording's rate, about as long as it was recorded; the
    // desktop's permission lands in the settings and is given back to it
    // the second time.
    void full_screen_recording_through_the_portal()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        for (int round = 0; round < 2; ++round) {
            const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("full")});
            QVERIFY2(record.status == 0, qPrintable(record.err));
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(3000);
            const Result stop = run(env, {QStringLiteral("--stop")});
            const double wall_seconds = wall.elapsed() / 1000.0;
            QVERIFY2(stop.status == 0, qPrintable(stop.err));
            QVERIFY2(QFileInfo(stop.out).isFile(), qPrintable(stop.out));

            const QJsonObject video = probe_video(stop.out);
            QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
            QCOMPARE(video.value(QStringLiteral("width")).toInt(), SCREEN_W);
            QCOMPARE(video.value(QStringLiteral("height")).toInt(), SCREEN_H);
            QCOMPARE(video.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("30/1"));
            const double duration = video.value(QStringLiteral("duration")).toString().toDouble();
            const int frames = video.value(QStringLiteral("nb_read_frames")).toString().toInt();
            const QString seen = QStringLiteral("%1 frames, %2 s, recorded within %3 s")
                                     .arg(frames)
                                     .arg(duration)
                                     .arg(wall_seconds);
            QVERIFY2(duration > 2.0 && duration <= wall_seconds + 1.0, qPrintable(seen));
            QVERIFY2(std::abs(frames - duration * 30) <= 2, qPrintable(seen));

            const QString token = settings().value(QStringLiteral("screencast_restore_token")).toString();
            QVERIFY2(!token.isEmpty(), QJsonDocument(settings()).toJson().constData());
            const QList<QJsonObject> calls = select_sources_calls();
            QCOMPARE(calls.size(), round + 1);
            QCOMPARE(calls.last().value(QStringLiteral("persist_mode")).toInt(), 2);
            // The first recording asks; the second gives the permission back.
            QCOMPARE(calls.last().value(QStringLiteral("restoring")).toBool(), round == 1);
        }
    }

    // `--pause` twice: the paused time is not in the movie, both stretches are.
    void a_paused_recording_holds_the_recorded_time_only()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        // Each command's sending and answer, in seconds since the start:
        // the program acts between the two, so they bound what it records.
        QElapsedTimer clock;
        clock.start();
        struct Span {
            double sent = 0, answered = 0;
        };
        const auto timed = [&](const QStringList &arguments, Span &span) {
            span.sent = double(clock.elapsed()) / 1000;
            const Result result = run(env, arguments);
            span.answered = double(clock.elapsed()) / 1000;
            return result;
        };
        Span started, paused, resumed, stopped;
        const Result record = timed({QStringLiteral("--record"), QStringLiteral("full")}, started);
        QVERIFY2(record.status == 0, qPrintable(record.err));
        QTest::qWait(2000);
        const Result pause = timed({QStringLiteral("--pause")}, paused);
        QVERIFY2(pause.status == 0, qPrintable(pause.err));
        QTest::qWait(3000);
        const Result resume = timed({QStringLiteral("--pause")}, resumed);
        QVERIFY2(resume.status == 0, qPrintable(resume.err));
        QTest::qWait(2000);
        const Result stop = timed({QStringLiteral("--stop")}, stopped);
        QVERIFY2(stop.status == 0, qPrintable(stop.err));

        const QJsonObject video = probe_video(stop.out);
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        const double duration = video.value(QStringLiteral("duration")).toString().toDouble();
        const int frames = video.value(QStringLiteral("nb_read_frames")).toString().toInt();
        // Both stretches (about 2 s each) and not the 3 s paused between them.
        const double least = (paused.sent - started.answered) + (stopped.sent - resumed.answered);
        const double most = (paused.answered - started.sent) + (stopped.answered - resumed.sent);
        QVERIFY2(
            duration > least - 0.5 && duration < most + 0.5,
            qPrintable(
                QStringLiteral("%1 s, recorded between %2 and %3 s").arg(duration).arg(least).arg(most)));
        QVERIFY2(std::abs(frames - duration * 30) <= 2,
                 qPrintable(QStringLiteral("%1 frames in %2 s").arg(frames).arg(duration)));
    }

    // `--record area --region`: the red border stands just outside the
    // rectangle on the desktop (the compositor places no window of the
    // overlay), and the movie is of the rectangle's size.
    void an_area_recording_shows_its_border_around_the_rectangle()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        const QRect area(320, 120, 640, 480);
        const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("area"),
                                        QStringLiteral("--region"), QStringLiteral("640x480+320+120")});
        QVERIFY2(record.status == 0, qPrintable(record.err));
        const auto red = [](const QColor &colour) {
            return colour.red() > 200 && colour.green() < 110 && colour.blue() < 110;
        };
        // Each side: the pixel two out from the rectangle is the border's,
        // the rectangle's own edge is not.
        QImage screen;
        const QList<QPair<QPoint, QPoint>> sides = {
            {QPoint(area.center().x(), area.top() - 2), QPoint(area.center().x(), area.top())},
            {QPoint(area.center().x(), area.bottom() + 2), QPoint(area.center().x(), area.bottom())},
            {QPoint(area.left() - 2, area.center().y()), QPoint(area.left(), area.center().y())},
            {QPoint(area.right() + 2, area.center().y()), QPoint(area.right(), area.center().y())},
        };
        const bool framed = wait_for(
            [&] {
                screen = _desktop->grim_picture();
                for (const auto &[outside, inside] : sides)
                    if (!red(screen.pixelColor(outside)) || red(screen.pixelColor(inside)))
                        return false;
                return true;
            },
            15000);
        if (!framed)
            screen.save(_home.path() + QStringLiteral("/border.png"));
        QVERIFY2(framed, qPrintable(_home.path() + QStringLiteral("/border.png")));

        QTest::qWait(3000);
        const Result stop = run(env, {QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        const QJsonObject video = probe_video(stop.out);
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), area.width());
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), area.height());
    }

    // The user cancels the desktop's chooser: the command ends as cancelled
    // (status 3) with the Korean reason, nothing is left in the save folder,
    // and the next recording starts as usual.
    void a_refused_screen_cast_is_a_cancel()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QDir videos(_home.path() + QStringLiteral("/videos"));
        const QStringList before = videos.entryList(QDir::Files);
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        _desktop->refuse_screencasts(true);
        const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("full")});
        _desktop->refuse_screencasts(false);
        QCOMPARE(record.status, 3);
        QCOMPARE(record.out, QString());
        QVERIFY2(record.err.contains(QStringLiteral("화면 녹화 요청이 거부되었습니다")),
                 qPrintable(record.err));
        QCOMPARE(videos.entryList(QDir::Files), before);
        // Nothing to stop: no recording began.
        QCOMPARE(run(env, {QStringLiteral("--stop")}).status, 1);

        const Result again = run(env, {QStringLiteral("--record"), QStringLiteral("full")});
        QVERIFY2(again.status == 0, qPrintable(again.err));
        QTest::qWait(1500);
        const Result stop = run(env, {QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        QVERIFY2(QFileInfo(stop.out).isFile(), qPrintable(stop.out));
    }

    // `--record window`: no window selector, the desktop picks the window
    // (a window source, picked anew: the monitor's kept permission is
    // neither given nor replaced), and the movie is the window's stream at
    // its own size.
    void a_window_recording_is_the_picked_windows_stream()
    {
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));
        const QString token = settings().value(QStringLiteral("screencast_restore_token")).toString();
        const qsizetype selected_before = select_sources_calls().size();

        const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("window")});
        QVERIFY2(record.status == 0, qPrintable(record.err));
        QTest::qWait(3000);
        const Result stop = run(env, {QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        QVERIFY2(QFileInfo(stop.out).isFile(), qPrintable(stop.out));

        const QJsonObject video = probe_video(stop.out);
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 800);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 600);
        const double duration = video.value(QStringLiteral("duration")).toString().toDouble();
        QVERIFY2(duration > 2.0, qPrintable(QString::number(duration)));

        const QList<QJsonObject> calls = select_sources_calls();
        QCOMPARE(calls.size(), selected_before + 1);
        QCOMPARE(calls.last().value(QStringLiteral("types")).toInt(), 2);
        QVERIFY(!calls.last().contains(QStringLiteral("persist_mode")));
        QVERIFY(!calls.last().value(QStringLiteral("restoring")).toBool());
        QCOMPARE(settings().value(QStringLiteral("screencast_restore_token")).toString(), token);
    }

    // Without the portal on the session's bus the recording does not start
    // and the user hears why; nothing is left in the save folder.
    void without_the_portal_the_recording_fails_with_the_reason()
    {
        const BareBus bare;
        QProcessEnvironment env = program_environment(*_desktop);
        env.insert(QStringLiteral("HOME"), _home.path());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bare.address());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const QStringList before = QDir(_home.path() + QStringLiteral("/videos")).entryList(QDir::Files);
        const Program program(env);
        QVERIFY(wait_for_main_window(*_desktop));

        const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("full")});
        QVERIFY2(record.status != 0, qPrintable(record.out));
        QVERIFY2(record.err.contains(QStringLiteral("화면 녹화 포털을 찾을 수 없습니다")),
                 qPrintable(record.err));
        QCOMPARE(QDir(_home.path() + QStringLiteral("/videos")).entryList(QDir::Files), before);
    }

    // An output of scale 2: the stream holds the output's pixels, twice
    // XWayland's screen across and down. As on X11 at scale 2, an area
    // recording holds every pixel of the output under its rectangle.
    void on_a_scale_2_output_an_area_recording_holds_all_its_pixels()
    {
        WaylandDesktopOptions options;
        options.size = QSize(SCREEN_W, SCREEN_H);
        options.scale = 2;
        options.monitor_stream = QStringLiteral("%1x%2x30").arg(SCREEN_W).arg(SCREEN_H);
        const WaylandDesktop scaled(options);
        QProcessEnvironment env = scaled.environment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("HOME"), _home.path());
        QTemporaryDir runtime;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        const Program program(env);
        QVERIFY(wait_for_main_window(scaled));

        const Result record = run(env, {QStringLiteral("--record"), QStringLiteral("area"),
                                        QStringLiteral("--region"), QStringLiteral("200x100+50+40")});
        QVERIFY2(record.status == 0, qPrintable(record.err));
        QTest::qWait(2000);
        const Result stop = run(env, {QStringLiteral("--stop")});
        QVERIFY2(stop.status == 0, qPrintable(stop.err));
        const QJsonObject video = probe_video(stop.out);
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(video.value(QStringLiteral("width")).toInt(), 400);
        QCOMPARE(video.value(QStringLiteral("height")).toInt(), 200);
    }
};

TKL_TEST_MAIN(TestE2eWaylandRecording)
#include "test_e2e_wayland_recording.moc"
