// Starts the program N times (default 7) on a fresh Xvfb display with an
// empty HOME and measures:
//   first paint - from the launch to the first painted main window: the
//                 window is mapped and the line across its middle no longer
//                 shows what the screen showed before the launch;
//   idle RSS    - the resident memory 3 s later, with nothing to do.
// The files the program reads are in the page cache after the first run
// (the machine is shared: its caches are not dropped); the first run is
// printed on its own. After each run of the program a bare Qt window of the
// same size is started the same way (bench_startup_floor): the floor that Qt,
// the X server and this machine set, against which the program is compared.
// bench_startup [runs [program]]; the program defaults to the one built here.

#include "support/x_display.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

struct Line {
    int x = 0, y = 0, width = 0;
};

std::vector<uint32_t> read_line(xcb_connection_t *c, xcb_window_t root, const Line &line)
{
    std::vector<uint32_t> pixels;
    xcb_get_image_reply_t *reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(line.x),
                                          int16_t(line.y), uint16_t(line.width), 1, ~0u),
                            nullptr);
    if (reply) {
        const auto *data = reinterpret_cast<const uint32_t *>(xcb_get_image_data(reply));
        pixels.assign(data, data + line.width);
        std::free(reply);
    }
    return pixels;
}

// The mapped top-level window of process `pid`, as a line across its middle.
bool find_window(xcb_connection_t *c, xcb_window_t root, qint64 pid, Line *line)
{
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 11, "_NET_WM_PID"), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t pid_atom = atom->atom;
    std::free(atom);
    bool found = false;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree || pid_atom == XCB_ATOM_NONE) {
        std::free(tree);
        return false;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_property_reply_t *prop = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = prop && xcb_get_property_value_length(prop) == 4 &&
                          *static_cast<const uint32_t *>(xcb_get_property_value(prop)) == uint32_t(pid);
        std::free(prop);
        if (!ours)
            continue;
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        xcb_get_geometry_reply_t *geometry =
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
        if (viewable && geometry && geometry->width > 20 && geometry->height > 20) {
            line->x = geometry->x + 10;
            line->y = geometry->y + geometry->height / 2;
            line->width = geometry->width - 20;
            found = true;
        }
        std::free(geometry);
    }
    std::free(tree);
    return found;
}

// The resident memory of a process, in MB: in all, and its parts (anonymous,
// files, shared memory such as the kept screenshot segment, which the X
// server maps too).
struct Resident {
    double all = -1, anon = -1, file = -1, shmem = -1;
};
Resident resident_mb(qint64 pid)
{
    Resident r;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return r;
    const auto mb = [](const QByteArray &line, int key) {
        return line.mid(key).trimmed().split(' ').value(0).toDouble() / 1024.0;
    };
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            r.all = mb(line, 6);
        else if (line.startsWith("RssAnon:"))
            r.anon = mb(line, 8);
        else if (line.startsWith("RssFile:"))
            r.file = mb(line, 8);
        else if (line.startsWith("RssShmem:"))
            r.shmem = mb(line, 9);
    }
    return r;
}

// The steps the program logs under tkl.startup ("tkl.startup: 12.3 ms step").
std::vector<std::pair<QString, double>> startup_steps(const QByteArray &log)
{
    std::vector<std::pair<QString, double>> steps;
    static const QRegularExpression line(QStringLiteral("tkl\\.startup: ([0-9.]+) ms (.+)"));
    for (const QByteArray &text : log.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch())
            steps.emplace_back(match.captured(2).trimmed(), match.captured(1).toDouble());
    }
    return steps;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Waits up to `timeout_ms` for events from the X server, and takes all
// that came.
void wait_for_events(xcb_connection_t *c, int timeout_ms)
{
    if (xcb_generic_event_t *queued = xcb_poll_for_queued_event(c)) {
        std::free(queued);
    } else {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, timeout_ms);
    }
    while (xcb_generic_event_t *event = xcb_poll_for_event(c))
        std::free(event);
}

// One start of `program`: the time from the launch to its first painted
// window, its resident memory `idle_ms` later, and what it logged.
struct Start {
    double painted = -1;
    Resident resident;
    QByteArray log;
};
Start start_once(const QString &program, xcb_connection_t *c, xcb_window_t root, int idle_ms)
{
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The program's own record of its start, read from its error output.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tkl.startup=true"));
    env.insert(QStringLiteral("TKL_SKIP_STARTUP_PERMISSIONS"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    // What the screen shows before the window is there.
    std::vector<std::vector<uint32_t>> screen;
    for (int y = 0; y < 1080; ++y)
        screen.push_back(read_line(c, root, {0, y, 1920}));
    QElapsedTimer clock;
    clock.start();
    child.start(program, {});
    if (!child.waitForStarted(10000))
        qFatal("%s did not start", qPrintable(program));
    Line line;
    std::vector<uint32_t> before;
    Start result;
    while (clock.elapsed() < 30000 && result.painted < 0) {
        if (before.empty()) {
            // Until a window is mapped the X server is left alone: asked
            // again only when it reports a mapped window (or every 50 ms).
            wait_for_events(c, 50);
            if (find_window(c, root, child.processId(), &line) && line.y >= 0 && line.y < 1080 &&
                line.x >= 0 && line.x + line.width <= 1920)
                before.assign(screen[size_t(line.y)].begin() + line.x,
                              screen[size_t(line.y)].begin() + line.x + line.width);
            continue;
        }
        const std::vector<uint32_t> now = read_line(c, root, line);
        int changed = 0;
        for (size_t i = 0; i < now.size() && i < before.size(); ++i)
            changed += (now[i] & 0xffffff) != (before[i] & 0xffffff);
        if (changed * 2 > line.width)
            result.painted = double(clock.nsecsElapsed()) / 1e6;
        QThread::usleep(500);
    }
    if (result.painted < 0)
        qFatal("no painted window of %s within 30 s", qPrintable(program));
    QThread::msleep(idle_ms);
    result.resident = resident_mb(child.processId());
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
    result.log = child.readAllStandardError();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString program = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(TKL_APP_PATH);
    // The floor: Qt's own start on this desktop, a bare window of the same
    // size with one line of Korean, started after each run of the program.
    const QString floor = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_startup_floor");
    tkl::test::XDisplay display({1920, 1080, false, false});
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        qFatal("no X connection");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The server tells of every window mapped on the screen.
    const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
    xcb_flush(c);

    std::printf("%s\nrun  first paint ms  idle RSS MB    anon   file  shmem   floor ms\n",
                qPrintable(program));
    std::vector<double> paints, rss, floors;
    // Each step of the start in the program's order, with its times.
    std::vector<std::pair<QString, std::vector<double>>> steps;
    // From the launch to main (the dynamic loader), and from the logged
    // paint to the pixels on the screen: the first paint less its logged time.
    std::vector<double> before_main;
    for (int run = 0; run < runs; ++run) {
        const Start start = start_once(program, c, root, 3000);
        const double floor_paint = start_once(floor, c, root, 200).painted;
        const Resident &resident = start.resident;
        std::printf("%3d  %14.0f  %11.1f  %6.1f %6.1f %6.1f  %9.0f\n", run + 1, start.painted, resident.all,
                    resident.anon, resident.file, resident.shmem, floor_paint);
        std::fflush(stdout);
        if (run > 0 || runs == 1) {
            paints.push_back(start.painted);
            rss.push_back(resident.all);
            floors.push_back(floor_paint);
            const auto logged = startup_steps(start.log);
            const auto paint = std::find_if(logged.begin(), logged.end(), [](const auto &step) {
                return step.first == QLatin1String("first paint");
            });
            if (paint != logged.end())
                before_main.push_back(start.painted - paint->second);
            for (const auto &[step, ms] : logged) {
                auto known =
                    std::find_if(steps.begin(), steps.end(), [&](const auto &s) { return s.first == step; });
                if (known == steps.end())
                    known = steps.insert(steps.end(), {step, {}});
                known->second.push_back(ms);
            }
        }
    }
    std::printf("median of runs 2 to %d: first paint %.0f ms, idle RSS %.1f MB (goals <= 150 ms, <= 50 MB)\n",
                runs, median(paints), median(rss));
    std::printf("the floor, a bare Qt window: first paint %.0f ms; the program is %.2fx the floor\n",
                median(floors), median(paints) / median(floors));
    // The split: each step's median time since the program's main, and what
    // it added to the step before (the launch to main is the dynamic loader).
    std::printf("the start as the program logs it (median ms since main, and the step's share):\n");
    std::printf("  %-36s %7.1f\n", "launch to main, and paint to screen", median(before_main));
    double before = 0;
    for (const auto &[step, times] : steps) {
        const double at = median(times);
        std::printf("  %-36s %7.1f  %+7.1f\n", qPrintable(step), at, at - before);
        before = at;
    }
    xcb_disconnect(c);
    return 0;
}
