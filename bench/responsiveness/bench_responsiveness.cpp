// How long the main window's event loop stalls while a recording starts,
// pauses, resumes and stops. A 10 ms timer ticks in the window's thread; the
// longest gap between two ticks during each command (from the command until
// the status line shows its outcome, plus 300 ms) is that command's stall.
// A moving picture (a child process) fills the 1920x1080 Xvfb display, and
// the main window records all of it for N seconds (default 10): 3 s, pause
// 2 s, resume, the rest, stop.
//
// `bench_responsiveness --pattern` is the moving picture itself.
//
// `bench_responsiveness --screenshot [runs]` measures the same for a
// full-screen screenshot of a 3840x2160 display (the command until the status
// line says it was saved), beside the same screenshot saved on the window's
// thread, as it was before screenshots left it.

#include "capture/screenshot.h"
#include "main/main_window.h"
#include "platform/process.h"
#include "platform_bundle/platform_bundle.h"
#include "support/test_env.h"
#include "support/x_display.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace
{

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

class Pattern : public QWidget
{
public:
    Pattern()
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1920, 1080);
        connect(&_timer, &QTimer::timeout, this, [this] {
            ++_frame;
            update();
        });
        _timer.start(16);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromHsv(_frame * 3 % 360, 120, 200));
        p.fillRect((_frame * 24) % width(), 0, 240, height(), Qt::black);
    }

private:
    QTimer _timer;
    int _frame = 0;
};

// The ticks of a 10 ms timer, in ms since the bench began.
struct Ticker {
    QElapsedTimer clock;
    QTimer timer;
    std::vector<qint64> ticks;

    Ticker()
    {
        clock.start();
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { ticks.push_back(clock.elapsed()); });
        timer.start(10);
    }

    // The longest gap between two ticks that overlaps [from, to].
    qint64 longest_gap(qint64 from, qint64 to) const
    {
        qint64 longest = 0;
        for (std::size_t i = 1; i < ticks.size(); ++i) {
            if (ticks[i] < from || ticks[i - 1] > to)
                continue;
            longest = std::max(longest, ticks[i] - ticks[i - 1]);
        }
        return longest;
    }
};

bool status_reads(const QWidget &window, const QString &text)
{
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->text() == text)
            return true;
    }
    return false;
}

// Lets the event loop run until `done` or `timeout_ms`.
bool run_until(const std::function<bool()> &done, int timeout_ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The application, timing every event its own thread hands out at the
// outermost level, so a stall can be traced to the event (and the object)
// that made it.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Dispatch {
        qint64 at_ms;
        qint64 took_ms;
        QByteArray what;
    };
    std::vector<Dispatch> slow; // dispatches of 20 ms or more
    QElapsedTimer clock;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // The recording engine's thread is not the window's.
        if (_depth > 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        ++_depth;
        const qint64 from = clock.elapsed();
        QByteArray what = QByteArray(receiver->metaObject()->className()) + " event " +
                          QByteArray::number(int(event->type()));
        if (const auto *window = qobject_cast<const QWindow *>(receiver))
            what += " window " + window->objectName().toUtf8() + " " + QByteArray::number(window->width()) +
                    "x" + QByteArray::number(window->height());
        const bool result = QApplication::notify(receiver, event);
        --_depth;
        const qint64 took = clock.elapsed() - from;
        if (took >= 20)
            slow.push_back({from, took, what});
        return result;
    }

private:
    int _depth = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && QByteArray(argv[1]) == "--pattern") {
        QApplication app(argc, argv);
        Pattern pattern;
        pattern.show();
        return app.exec();
    }
    const bool screenshot = argc > 1 && QByteArray(argv[1]) == "--screenshot";
    const int seconds = !screenshot && argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 10;
    const int shots = screenshot && argc > 2 ? QString::fromLatin1(argv[2]).toInt() : 5;
    tkl::test::TemporaryHome home;
    tkl::test::XDisplay display(screenshot ? tkl::test::XDisplayOptions{3840, 2160, false, false}
                                           : tkl::test::XDisplayOptions{1920, 1080, false, false});
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("TKL_SKIP_STARTUP_PERMISSIONS", "1");
    TimedApplication app(argc, argv);

    tkl::platform::ChildProcess pattern;
    pattern.start(QCoreApplication::applicationFilePath(), {S("--pattern")},
                  tkl::platform::ChildOptions{false, {}, false, true, {}});
    QThread::msleep(1500);

    tkl::MainWindow window(tkl::make_platform_bundle());
    window.show();
    Ticker ticker;
    app.clock = ticker.clock;
    run_until([] { return false; }, 1000);

    struct Row {
        const char *command;
        qint64 stall_ms;
        qint64 until_status_ms;
        std::vector<TimedApplication::Dispatch> slow;
    };
    std::vector<Row> rows;
    // Each command's stall and time to its status, then the slow events.
    const auto print_rows = [&rows] {
        std::printf("%-8s %10s %16s\n", "command", "stall ms", "to status ms");
        for (const Row &row : rows)
            std::printf("%-8s %10lld %16lld\n", row.command, static_cast<long long>(row.stall_ms),
                        static_cast<long long>(row.until_status_ms));
        std::printf("\nevents that took 20 ms or more to handle\n");
        for (const Row &row : rows)
            for (const TimedApplication::Dispatch &dispatch : row.slow)
                std::printf("%-8s %6lld ms  %s\n", row.command, static_cast<long long>(dispatch.took_ms),
                            dispatch.what.constData());
        std::fflush(stdout);
    };
    const auto measure = [&](const char *name, const std::function<void()> &command, const char *status) {
        const qint64 from = ticker.clock.elapsed();
        QTimer::singleShot(0, &window, command);
        if (!run_until([&] { return status_reads(window, S(status)); }, 120000))
            qFatal("%s: the status line never read %s", name, status);
        const qint64 done = ticker.clock.elapsed();
        run_until([] { return false; }, 300);
        std::vector<TimedApplication::Dispatch> slow;
        for (const TimedApplication::Dispatch &dispatch : app.slow)
            if (dispatch.at_ms >= from && dispatch.at_ms <= done + 300)
                slow.push_back(dispatch);
        rows.push_back({name, ticker.longest_gap(from, done + 300), done - from, slow});
    };

    if (screenshot) {
        tkl::PlatformBundle bundle = tkl::make_platform_bundle();
        for (int run = 0; run < shots; ++run) {
            window.reset_status();
            measure(
                "shot", [&] { window.capture_full(); }, tkl::STATUS_SAVED);
            run_until([] { return false; }, 500);
            // The same grab, encoding and writing on the window's thread.
            const qint64 from = ticker.clock.elapsed();
            QTimer::singleShot(0, &window, [&] {
                tkl::capture_all_monitors(window.save_dir(), S("PNG"), 95, bundle.open_screen_grabber);
            });
            run_until([] { return false; }, 1500);
            rows.push_back({"inline", ticker.longest_gap(from, ticker.clock.elapsed()), 0, {}});
        }
        std::printf("full-screen screenshots of 3840x2160; longest gap between 10 ms ticks\n");
        std::printf("shot: through the window (grab, encoding, writing off its thread)\n");
        std::printf("inline: the same saved on the window's thread\n");
        print_rows();
        return 0;
    }

    measure(
        "start", [&] { window.start_record_target(QRect(0, 0, 1920, 1080)); }, "● 녹화 중");
    run_until([] { return false; }, 3000);
    measure(
        "pause", [&] { window.pause_resume(); }, "● 녹화 일시정지");
    run_until([] { return false; }, 2000);
    measure(
        "resume", [&] { window.pause_resume(); }, "● 녹화 중");
    run_until([] { return false; }, std::max(0, seconds - 3) * 1000);
    measure(
        "stop", [&] { window.stop_recording(); }, "● 녹화 저장 완료");

    std::printf("%d s recording of 1920x1080 at %d fps; longest gap between 10 ms ticks\n", seconds,
                window.view().settings.fps);
    print_rows();
    return 0;
}
