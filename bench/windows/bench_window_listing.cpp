// Times the X11 window listing, which the window selector runs on every hover
// refresh (every 45 ms), with 50 client windows of another process under
// openbox on Xvfb, and the same without a window manager (the fallback over
// the root's children). Prints the median, the 90th percentile and the
// fastest run of list_windows() and of window_at_point() in microseconds, and
// the processor time one listing costs this process and the X server (which
// does not depend on how busy the machine is).

#include "support/test_env.h"
#include "support/x_clients.h"
#include "support/x_display.h"
#include "windows/window_source.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

qint64 server_pid = 0;

struct Figures {
    double median = 0, p90 = 0, fastest = 0;
    double own_cpu = 0, server_cpu = 0; // microseconds per run
};

double own_cpu_us()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

// utime + stime of the X server from /proc, in microseconds.
double server_cpu_us()
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(server_pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
    // After ") ": state is field 3, utime 14 and stime 15 of the whole line.
    const double ticks = fields.value(12).toDouble() + fields.value(13).toDouble();
    return ticks * 1e6 / double(sysconf(_SC_CLK_TCK));
}

template <typename F> Figures time_runs(int runs, F work)
{
    std::vector<double> micros;
    const double own_before = own_cpu_us(), server_before = server_cpu_us();
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        micros.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    const double own = (own_cpu_us() - own_before) / runs, server = (server_cpu_us() - server_before) / runs;
    std::sort(micros.begin(), micros.end());
    return {micros[micros.size() / 2], micros[micros.size() * 9 / 10], micros.front(), own, server};
}

void report(const char *what, size_t listed, const Figures &f)
{
    std::printf("%-44s listed %3zu   median %7.0f us   p90 %7.0f us   fastest %6.0f us   cpu: ours %5.0f us, "
                "X server %5.0f us\n",
                what, listed, f.median, f.p90, f.fastest, f.own_cpu, f.server_cpu);
}

void measure(const char *label, int runs)
{
    const auto source = tkl::native_x11_window_source();
    const size_t listed = source->list_windows().size();
    report(label, listed, time_runs(runs, [&] { (void)source->list_windows(); }));
    // A point on the title strip of the back-most window: the walk passes all.
    report("  window_at_point (back-most window's strip)", listed,
           time_runs(runs, [&] { (void)tkl::window_at_point(*source, 105, 105, true, 72); }));
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 400;
    tkl::test::TemporaryHome home;
    tkl::test::XDisplay display;
    server_pid = display.server_pid();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);

    // 50 windows of another process, 400 x 300, cascading from (100, 100).
    tkl::test::ClientWindows clients({QStringLiteral("--count"), QStringLiteral("50"),
                                      QStringLiteral("--geometry"), QStringLiteral("400x300+100+100"),
                                      QStringLiteral("--net-name"), QStringLiteral("창 제목")});
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("50 client windows, %d runs each, load average %.1f\n", runs, load[0]);
    measure("no window manager (root children)", runs);
    {
        tkl::test::WindowManager openbox;
        const auto source = tkl::native_x11_window_source();
        for (int i = 0; i < 400 && source->list_windows().size() < 50; ++i)
            QThread::msleep(25);
        measure("openbox (_NET_CLIENT_LIST_STACKING)", runs);
    }
    return 0;
}
