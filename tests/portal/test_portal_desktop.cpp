// The portal client and the PipeWire frame source against a real headless
// Wayland desktop: the real xdg-desktop-portal, wlroots' Screenshot, the
// stand-in ScreenCast back end's PipeWire streams and KDE's GlobalShortcuts.

#include "config/actions.h"
#include "hotkeys/shortcut_model.h"
#include "portal/global_shortcuts_session.h"
#include "portal/pipewire_frame_source.h"
#include "portal/portal_screenshot.h"
#include "portal/screencast_session.h"
#include "recorder/raw_video_command.h"
#include "support/commands.h"
#include "support/test_env.h"
#include "support/wayland_desktop.h"

#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QSignalSpy>

#include <mutex>

using namespace tkl;
using namespace tkl::portal;

namespace
{

// Picks the QImage format by byte order: red first for rgbx and rgba, RGB32 for the rest. Both
// targets ignore the fourth byte, so an undefined or varying alpha cannot make two equal pictures
// differ.
QImage frame_image(const VideoFrame &frame)
{
    const QImage::Format format = frame.format == PixelFormat::rgbx || frame.format == PixelFormat::rgba
                                      ? QImage::Format_RGBX8888
                                      : QImage::Format_RGB32;
    // A QImage built on foreign pixels only borrows them. copy() makes it own its data, so the
    // picture stays valid after the stream's buffer is used again.
    return QImage(frame.pixels, frame.size.width(), frame.size.height(), frame.stride, format).copy();
}

// What a frame source handed over, gathered from its thread.
class FrameLog
{
public:
    // The returned function keeps a pointer to this log and runs on the source's thread, so the
    // log must outlive the source. The tests declare the FrameLog before the PipeWireFrameSource,
    // which destroys the source first.
    PipeWireFrameSource::FrameCallback callback()
    {
        return [this](const VideoFrame &frame) {
            std::lock_guard lock(_mutex);
            ++_count;
            // A set, so a stream of constant size leaves one entry however many frames arrive, and
            // a change of size in mid-stream would add a second.
            _sizes.insert(QStringLiteral("%1x%2").arg(frame.size.width()).arg(frame.size.height()));
            if (_count == 1)
                _first = frame_image(frame);
            _last = frame_image(frame);
            QByteArray packed;
            // Copies only the visible part of each row and drops the padding that the stride may
            // add, since raw video input has no notion of a stride. A 640x360 frame gives 360 rows
            // of 2560 bytes, 921600 bytes in all.
            for (int y = 0; y < frame.size.height(); ++y)
                packed.append(reinterpret_cast<const char *>(frame.pixels + y * frame.stride),
                              frame.size.width() * 4);
            _packed << packed;
        };
    }
    int count() const
    {
        // The readers lock too, because the test thread calls them while the source's thread may
        // be adding a frame.
        std::lock_guard lock(_mutex);
        return _count;
    }
    QSet<QString> sizes() const
    {
        std::lock_guard lock(_mutex);
        return _sizes;
    }
    QImage first() const
    {
        std::lock_guard lock(_mutex);
        return _first;
    }
    QImage last() const
    {
        std::lock_guard lock(_mutex);
        return _last;
    }
    // The frames packed row after row, as FFmpeg's raw video input wants
    // them, since the last call.
    QList<QByteArray> take_packed()
    {
        std::lock_guard lock(_mutex);
        // Takes the list and leaves an empty one in a single step under the lock, so each frame is
        // handed out exactly once and none is lost between reading and clearing.
        return std::exchange(_packed, {});
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex _mutex;
    int _count = 0;
    QSet<QString> _sizes;
    QImage _first;
    QImage _last;
    QList<QByteArray> _packed;
};

QString size_text(const QSize &size)
{
    // The same spelling as in FrameLog's set of sizes, so the two can be compared with the sizes
    // in the test tables.
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

// One desktop and one portal client serve all the tests, since starting a whole desktop for each
// would be slow. Each test opens its own session on them and must not leave windows behind that
// change the screen for the next.
class TestPortalDesktop : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::WaylandDesktop> _desktop;
    std::unique_ptr<PortalClient> _client;

    // A started screen cast of `types`, checked.
    ScreenCastStart start_cast(ScreenCastSession &session, const ScreenCastRequest &request)
    {
        std::optional<ScreenCastStart> started;
        session.start(request, [&](const ScreenCastStart &s) { started = s; });
        // Only the arrival of an answer is checked here. A refused or failed start is returned
        // like a good one, and each caller looks at response.done() itself.
        if (!test::wait_for([&] { return started.has_value(); }, 30000))
            throw std::runtime_error("the screen cast did not start in 30 s");
        return *started;
    }

    // Waits for the portal's PipeWire descriptor and returns it with its ownership. The callers
    // pass it on with release(), after which this side no longer closes it.
    UniqueFd remote(ScreenCastSession &session)
    {
        std::optional<Response> answer;
        UniqueFd fd;
        session.open_pipewire_remote([&](const Response &r, UniqueFd given) {
            answer = r;
            fd = std::move(given);
        });
        // The order of the two conditions matters: `answer` is read only after the wait has shown
        // that it holds a value.
        if (!test::wait_for([&] { return answer.has_value(); }, 15000) || !answer->done())
            throw std::runtime_error("OpenPipeWireRemote gave no descriptor");
        return fd;
    }

    QJsonObject last_call(const QString &method) const
    {
        // Goes through the whole list and overwrites `found` at each match, so the last matching
        // call wins over those of earlier sessions. If there is no match the object stays empty,
        // and its values then read as 0 or false.
        QJsonObject found;
        for (const QJsonObject &call : _desktop->screencast_calls())
            if (call.value(QStringLiteral("method")).toString() == method)
                found = call.value(QStringLiteral("options")).toObject();
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::WaylandDesktopOptions options;
        // Set before missing_programs() is asked, so the check covers the same desktop that is
        // started below.
        options.shortcuts = true;
        if (const QString missing = test::WaylandDesktop::missing_programs(options); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        _desktop = std::make_unique<test::WaylandDesktop>(options);
        // Connects to the desktop's own bus by its address and not to the session bus of whoever
        // runs the tests, whose portal would answer instead.
        const QDBusConnection bus =
            QDBusConnection::connectToBus(_desktop->bus_address(), QStringLiteral("desktop"));
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        _client = std::make_unique<PortalClient>(bus);
    }

    void cleanupTestCase()
    {
        // The client goes first because its connection is on the bus that belongs to the desktop.
        _client.reset();
        _desktop.reset();
    }

    // The portal's picture is the compositor's, read at once: the wlroots
    // back end writes every picture to the same file.
    void screenshot_equals_the_compositors_picture()
    {
        const auto take = [&] {
            std::optional<ScreenshotResult> result;
            take_screenshot(*_client, this, [&](const ScreenshotResult &r) { result = r; });
            if (!test::wait_for([&] { return result.has_value(); }, 30000))
                throw std::runtime_error("no screenshot in 30 s");
            return *result;
        };
        const ScreenshotResult plain = take();
        QVERIFY2(plain.response.done(), qPrintable(failure_message(Feature::screenshot, plain.response)));
        // Both pictures are brought to RGB32, so the comparison is about pixels and not about the
        // format each one was loaded in. Nothing on the screen is meant to change between the two
        // captures.
        const QImage plain_grim = _desktop->grim_picture().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(plain.image.convertToFormat(QImage::Format_RGB32), plain_grim);

        // A window of another program, through XWayland, changes the screen.
        QImage pattern(400, 300, QImage::Format_RGB32);
        QPainter painter(&pattern);
        QLinearGradient gradient(0, 0, 400, 300);
        gradient.setColorAt(0, Qt::red);
        gradient.setColorAt(1, Qt::yellow);
        painter.fillRect(pattern.rect(), gradient);
        // The painter must be finished before the image it paints on is saved.
        painter.end();
        const QString pattern_path = QDir(_desktop->folder()).filePath(QStringLiteral("pattern.png"));
        QVERIFY(pattern.save(pattern_path));
        QProcess window;
        // With the desktop's environment the window opens on the headless compositor and not on
        // the screen of the person running the test.
        window.setProcessEnvironment(_desktop->environment());
        window.start(QStringLiteral("display"),
                     {QStringLiteral("-title"), QStringLiteral("pattern"), pattern_path});
        QVERIFY(window.waitForStarted());
        QImage shown_grim;
        // Polls the compositor until the screen differs from the first picture, as a started
        // process does not yet mean a visible window.
        QVERIFY(test::wait_for(
            [&] {
                shown_grim = _desktop->grim_picture().convertToFormat(QImage::Format_RGB32);
                return shown_grim != plain_grim;
            },
            20000));
        QTest::qWait(500); // the window's first paint settles
        // Taken again after the pause, because the picture that ended the wait may show a window
        // only partly painted.
        shown_grim = _desktop->grim_picture().convertToFormat(QImage::Format_RGB32);
        const ScreenshotResult shown = take();
        // The window is taken down before the checks, since a failing check leaves the function at
        // once and later tests use the same desktop.
        window.kill();
        window.waitForFinished();
        QVERIFY(shown.response.done());
        QCOMPARE(shown.image.convertToFormat(QImage::Format_RGB32), shown_grim);
        // The first answer kept its own picture.
        QCOMPARE(plain.image.convertToFormat(QImage::Format_RGB32), plain_grim);
    }

    void screencast_streams_moving_frames_data()
    {
        QTest::addColumn<quint32>("types");
        QTest::addColumn<bool>("mouse");
        QTest::addColumn<QString>("size");
        // The cursor mode the back end should receive: 2 when the pointer is drawn into the
        // frames, 1 when it is hidden. It is derived from the request's `mouse` flag, so the two
        // columns must agree.
        QTest::addColumn<int>("cursor_mode");
        QTest::newRow("monitor, pointer drawn")
            << quint32(monitor_source) << true << QStringLiteral("640x360") << 2;
        QTest::newRow("window, pointer hidden")
            << quint32(window_source) << false << QStringLiteral("320x240") << 1;
    }

    void screencast_streams_moving_frames()
    {
        QFETCH(quint32, types);
        QFETCH(bool, mouse);
        QFETCH(QString, size);
        QFETCH(int, cursor_mode);
        ScreenCastSession session(*_client);
        // The empty third value means that no earlier permission is restored.
        const ScreenCastStart started = start_cast(session, {types, mouse, {}});
        QVERIFY2(started.response.done(), qPrintable(failure_message(Feature::screencast, started.response)));
        // Checked before first() is used below, which needs a list that is not empty.
        QCOMPARE(started.streams.size(), 1);
        QCOMPARE(size_text(started.streams.first().size), size);
        QCOMPARE(started.streams.first().source_type, types);
        // Reads what the back end was given, not what the client meant to send, so the options are
        // proven to have passed through the real front end.
        const QJsonObject selected = last_call(QStringLiteral("SelectSources"));
        QCOMPARE(selected.value(QStringLiteral("types")).toInt(), int(types));
        QCOMPARE(selected.value(QStringLiteral("cursor_mode")).toInt(), cursor_mode);

        FrameLog frames;
        PipeWireFrameSource source(frames.callback());
        // The descriptor is given up to the source here, and the node id tells it which stream to
        // join on that PipeWire connection.
        source.start(remote(session).release(), started.streams.first().node_id);
        QVERIFY2(test::wait_for([&] { return frames.count() >= 15; }, 15000),
                 qPrintable(QStringLiteral("%1 frames").arg(frames.count())));
        QCOMPARE(frames.sizes(), QSet<QString>{size});
        QVERIFY(source.format().has_value());
        QCOMPARE(size_text(source.format()->size), size);
        // Differing pictures show that new content arrives, where the count alone would also be
        // reached by the same frame handed over 15 times.
        QVERIFY2(frames.first() != frames.last(), "the ball did not move");
        source.stop();
        // The count is read after stop() has returned, so a callback still running later would
        // raise it during the 300 ms wait.
        const int stopped_at = frames.count();
        QTest::qWait(300);
        QCOMPARE(frames.count(), stopped_at);
    }

    // The permission is kept: the portal's token, given back, brings the
    // first session's choice back to the desktop's back end.
    void restore_token_reaches_the_next_session()
    {
        // Declared outside the block so that it outlives the first session. That session is gone
        // when the second starts, so the earlier choice can only come back through the token.
        QString token;
        {
            ScreenCastSession first(*_client);
            const ScreenCastStart started = start_cast(first, {monitor_source, true, {}});
            QVERIFY(started.response.done());
            token = started.restore_token;
            QVERIFY(!token.isEmpty());
            QCOMPARE(last_call(QStringLiteral("SelectSources")).value(QStringLiteral("persist_mode")).toInt(),
                     2);
        }
        ScreenCastSession second(*_client);
        const ScreenCastStart again = start_cast(second, {monitor_source, true, token});
        QVERIFY2(again.response.done(), qPrintable(failure_message(Feature::screencast, again.response)));
        // The front end turned the token back into the back end's restore data.
        const QJsonObject selected = last_call(QStringLiteral("SelectSources"));
        // `selected` is the second session's call, because last_call() returns the latest match.
        // On failure the whole set of options is printed.
        QVERIFY2(selected.value(QStringLiteral("restoring")).toBool(),
                 QJsonDocument(selected).toJson(QJsonDocument::Compact).constData());
        QCOMPARE(selected.value(QStringLiteral("persist_mode")).toInt(), 2);
        // The second start must hand out a token as well, or the permission could be restored only
        // once.
        QVERIFY(!again.restore_token.isEmpty());
    }

    // When the desktop ends the stream, the source says so once.
    void closed_session_ends_the_stream()
    {
        ScreenCastSession session(*_client);
        const ScreenCastStart started = start_cast(session, {monitor_source, true, {}});
        QVERIFY(started.response.done());
        FrameLog frames;
        PipeWireFrameSource source(frames.callback());
        // The spy is attached before the source starts, so an early ended() would be counted too.
        QSignalSpy ended(&source, &PipeWireFrameSource::ended);
        source.start(remote(session).release(), started.streams.first().node_id);
        // Waits until frames flow, so that close() ends a running stream and not one still being
        // set up.
        QVERIFY(test::wait_for([&] { return frames.count() >= 3; }, 15000));
        session.close();
        QVERIFY(test::wait_for([&] { return !ended.isEmpty(); }, 15000));
        // One signal has already arrived; the extra wait gives a second one the chance to show
        // before the count is compared with 1.
        QTest::qWait(300);
        QCOMPARE(ended.size(), 1);
        QVERIFY2(ended.first().first().toString().contains(QStringLiteral("스트림")),
                 qPrintable(ended.first().first().toString()));
    }

    void frames_encode_to_h264_data()
    {
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<QString>("size");
        QTest::newRow("whole stream") << QRect() << QStringLiteral("640x360");
        // H.264 in its usual 4:2:0 form needs even sides, so the 301x201 rectangle must come out
        // as 300x200.
        QTest::newRow("odd rectangle") << QRect(10, 20, 301, 201) << QStringLiteral("300x200");
    }

    // The stream's frames, piped into FFmpeg, make an H.264 stream of the
    // stream's (or the rectangle's) size.
    void frames_encode_to_h264()
    {
        QFETCH(QRect, crop);
        QFETCH(QString, size);
        ScreenCastSession session(*_client);
        const ScreenCastStart started = start_cast(session, {monitor_source, true, {}});
        QVERIFY(started.response.done());
        FrameLog frames;
        PipeWireFrameSource source(frames.callback());
        source.start(remote(session).release(), started.streams.first().node_id);
        // Raw video carries no header, so FFmpeg has to be told the size and pixel layout on its
        // command line. The command can be built only once the stream has settled them.
        QVERIFY(test::wait_for([&] { return source.format().has_value(); }, 15000));
        const PipeWireFrameSource::Format format = *source.format();

        const QString stream = QDir(_desktop->folder()).filePath(QStringLiteral("cast.ts"));
        QStringList command = ffmpeg_commands::raw_video_capture_command(
            QStringLiteral("ffmpeg"), {format.size, format.pixels, 30}, stream,
            crop.isNull() ? std::nullopt : std::optional<QRect>(crop),
            EncoderSettings{
                QStringLiteral("libx264"), QStringLiteral("ultrafast"), {}, 0, QStringLiteral("4.1")});
        QProcess ffmpeg;
        // FFmpeg's messages go straight to the test's output, where they help with a failure and
        // cannot fill a pipe that nobody reads.
        ffmpeg.setProcessChannelMode(QProcess::ForwardedChannels);
        // start() takes the argument list by reference, so it sees the list after takeFirst() has
        // removed the program name, whichever argument is evaluated first.
        ffmpeg.start(command.takeFirst(), command);
        QVERIFY(ffmpeg.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        int written = 0;
        // Throws away the frames gathered while FFmpeg was starting, so the two seconds below
        // begin with fresh ones and `written` counts only what is really piped.
        frames.take_packed();
        while (clock.elapsed() < 2000) {
            for (const QByteArray &packed : frames.take_packed()) {
                ffmpeg.write(packed);
                ++written;
            }
            // Pushes the queued bytes into the pipe, waiting at most 100 ms, so that the frames do
            // not pile up in memory while the loop runs.
            ffmpeg.waitForBytesWritten(100);
            QTest::qWait(10);
        }
        source.stop();
        // End of input is what makes FFmpeg encode its remaining pictures and exit; without it the
        // wait below would run out. Frames that came in after the last take_packed() are neither
        // written nor counted.
        ffmpeg.closeWriteChannel();
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);
        // Guards the comparisons below against a nearly empty stream: 20 frames in 2 s is a rate
        // of 10 a second.
        QVERIFY(written >= 20);

        // With -count_frames ffprobe decodes the whole stream and reports the pictures it really
        // found, not a number from a header. It prints that count as a JSON string, unlike width
        // and height, so it is read with toString() first.
        const QByteArray probe = test::require_success(
            QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
             QStringLiteral("v:0"), QStringLiteral("-show_entries"),
             QStringLiteral("stream=codec_name,width,height,nb_read_frames"), QStringLiteral("-count_frames"),
             QStringLiteral("-of"), QStringLiteral("json"), stream});
        const QJsonObject video = QJsonDocument::fromJson(probe)
                                      .object()
                                      .value(QStringLiteral("streams"))
                                      .toArray()
                                      .first()
                                      .toObject();
        QCOMPARE(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
        QCOMPARE(QStringLiteral("%1x%2")
                     .arg(video.value(QStringLiteral("width")).toInt())
                     .arg(video.value(QStringLiteral("height")).toInt()),
                 size);
        // Every picture handed over is one picture of the stream.
        QCOMPARE(video.value(QStringLiteral("nb_read_frames")).toString().toInt(), written);
    }

    // The session's shortcuts reach the desktop's shortcut service, and a
    // shortcut it triggers comes back as activated().
    void shortcut_triggered_by_the_desktop_is_activated()
    {
        // The token names the session's component in the desktop's shortcut service, and the D-Bus
        // path further down is built from it: "/component/tkl_shortcut_test".
        const QString token = QStringLiteral("tkl_shortcut_test");
        GlobalShortcutsSession session(*_client, token);
        // Listens from before the session exists, so no activation can slip by.
        QSignalSpy activated(&session, &GlobalShortcutsSession::activated);
        std::optional<Response> created;
        session.create(portal_shortcuts(default_shortcuts(), base_actions()),
                       [&](const Response &r) { created = r; });
        QVERIFY(test::wait_for([&] { return created.has_value(); }, 30000));
        QVERIFY2(created->done(), qPrintable(failure_message(Feature::shortcuts, *created)));

        std::optional<Response> answer;
        std::optional<QList<PortalShortcut>> listed;
        session.list_shortcuts([&](const Response &r, const QList<PortalShortcut> &s) {
            answer = r;
            listed = s;
        });
        // Waiting for `listed` is enough, as the callback sets `answer` just before it.
        QVERIFY(test::wait_for([&] { return listed.has_value(); }, 15000));
        QVERIFY(answer->done());
        QCOMPARE(listed->size(), base_actions().size());
        const auto full = std::find_if(listed->begin(), listed->end(), [](const PortalShortcut &s) {
            return s.id == QLatin1String("capture_full");
        });
        // Must come before `full` is read, since the search returns end() when the id is missing.
        QVERIFY(full != listed->end());
        QCOMPARE(full->description, QStringLiteral("전체 화면 캡처"));
        // The desktop bound the shortcut the settings ask for.
        QCOMPARE(full->trigger_description, QStringLiteral("Ctrl+Alt+2"));

        // Triggers the shortcut from a separate program on the desktop's bus, in place of a key
        // press. The activation therefore has to travel from the shortcut service through the
        // portal back to this session.
        QProcess gdbus;
        gdbus.setProcessEnvironment(_desktop->environment());
        gdbus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gdbus.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     QStringLiteral("org.kde.kglobalaccel"), QStringLiteral("--object-path"),
                     QStringLiteral("/component/") + token, QStringLiteral("--method"),
                     QStringLiteral("org.kde.kglobalaccel.Component.invokeShortcut"),
                     QStringLiteral("capture_full")});
        QVERIFY(gdbus.waitForFinished(15000));
        QCOMPARE(gdbus.exitCode(), 0);
        // waitForFinished() above runs no event loop for the client, so the signal may only be
        // delivered during this wait.
        QVERIFY(test::wait_for([&] { return !activated.isEmpty(); }, 10000));
        QCOMPARE(activated.first().first().toString(), QStringLiteral("capture_full"));
    }
};

// TestPortalDesktop has Q_OBJECT and is defined in this .cpp, so its moc output is included after
// it.
TKL_TEST_MAIN(TestPortalDesktop)
#include "test_portal_desktop.moc"
