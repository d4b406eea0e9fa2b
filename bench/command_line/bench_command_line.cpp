// Times a full-screen screenshot taken from a shell on a 1920x1080 Xvfb
// display, each from the start of a process to the end of it (the printed
// path for ours):
//   version  - `TarnwickLabQK --version`: starting and ending our program alone
//   show     - `TarnwickLabQK --show`: a round trip to the running program
//   hidden   - `TarnwickLabQK --capture full` with the program's window minimised
//   visible  - the same with its window on screen (it hides it first and waits 350 ms)
//   cold     - `TarnwickLabQK --capture full` while no program runs, to the
//              printed path (the program it starts is ended after each run)
//   scrot    - `scrot <file>`, a whole process that grabs and writes a PNG
// The program runs under openbox (for the minimised window), with a home and
// runtime folder of its own. Prints medians and the ratios against scrot.
#include "support/commands.h"
#include "support/test_env.h"
#include "support/x_display.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tkl::test;

namespace
{

// Blocks of colour with noise, so the PNG encoder has real work.
QImage desktop(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(2026);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random.bounded(9));
            line[x] =
                qRgb((x / 40 * 23) % 200 + noise, (y / 30 * 41) % 200 + noise, ((x + y) / 50 * 17) % 200);
        }
    }
    return image;
}

// The median of the runs that succeeded (failed runs are negative).
double median(std::vector<double> values)
{
    std::erase_if(values, [](double value) { return value < 0; });
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds from the start of `program` to its end; negative on failure.
double time_process(const QString &program, const QStringList &arguments, QString *out = nullptr)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        return -1;
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (out)
        *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return ms;
}

// Whether the program's main window is mapped (shown and not minimised).
bool main_window_viewable()
{
    const CommandResult found =
        run_command(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^TarnwickLabQK$")});
    return found.exit_code == 0 && !found.out.trimmed().isEmpty();
}

// The main window's id: the shown window of that name (Qt also makes an
// unmapped window with the program's name, which a window manager ignores).
QString main_window_id()
{
    const CommandResult found =
        run_command(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                QStringLiteral("--name"), QStringLiteral("^TarnwickLabQK$")});
    return QString::fromUtf8(found.out).split(QLatin1Char('\n')).value(0).trimmed();
}

// Milliseconds from the start of a `--capture full` given while no program
// runs to the path it prints; the program it then starts is ended again.
// Negative on failure.
double time_cold_capture(const QString &exe)
{
    QProcess command;
    QElapsedTimer clock;
    clock.start();
    command.start(exe, {QStringLiteral("--capture"), QStringLiteral("full")});
    while (!command.canReadLine() && command.state() != QProcess::NotRunning && clock.elapsed() < 60000)
        command.waitForReadyRead(100);
    const double ms = clock.nsecsElapsed() / 1e6;
    const QString path = QString::fromUtf8(command.readLine()).trimmed();
    command.waitForFinished(60000);
    const bool saved = QFileInfo(path).isFile();
    if (!saved)
        std::fprintf(stderr, "cold --capture full printed no file: %s\n", qPrintable(path));
    // The program the command started, found by its internal option.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (arguments.value(0) == exe.toLocal8Bit() && arguments.contains("--show-saved")) {
            ::kill(pid.toInt(), SIGTERM);
            wait_for([&] { return !QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }, 20000);
        }
    }
    return saved ? ms : -1;
}

} // namespace

int main(int argc, char **argv)
{
    TemporaryHome home; // also a runtime folder of its own: no other instance is reached
    XDisplayOptions options;
    options.window_manager = true; // openbox, for the minimised window
    XDisplay display(options);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    paint_root(desktop(1920, 1080));

    const QString exe = QStringLiteral(TKL_APP_EXE);
    QTemporaryDir scratch;
    std::vector<double> cold, scrot;
    for (int run = 0; run < runs; ++run) {
        cold.push_back(time_cold_capture(exe));
        scrot.push_back(time_process(QStringLiteral("scrot"),
                                     {QStringLiteral("-o"), scratch.filePath(QStringLiteral("scrot.png"))}));
    }

    QProcess program;
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(QProcess::nullDevice());
    program.start(exe, {});
    if (!wait_for(
            [&] { return main_window_viewable() && time_process(exe, {QStringLiteral("--show")}) >= 0; },
            60000)) {
        std::fprintf(stderr, "the program did not come up\n");
        return 1;
    }
    QThread::msleep(1000);

    std::vector<double> version, show, hidden, visible;
    for (int run = 0; run < runs; ++run) {
        version.push_back(time_process(exe, {QStringLiteral("--version")}));
        show.push_back(time_process(exe, {QStringLiteral("--show")}));

        wait_for(main_window_viewable, 20000);
        QThread::msleep(300);
        QString path;
        visible.push_back(time_process(exe, {QStringLiteral("--capture"), QStringLiteral("full")}, &path));
        if (!QFileInfo(path).isFile())
            std::fprintf(stderr, "no file printed: %s\n", qPrintable(path));

        wait_for(main_window_viewable, 20000);
        const QString window = main_window_id();
        run_command(QStringLiteral("xdotool"),
                    {QStringLiteral("windowminimize"), QStringLiteral("--sync"), window});
        if (!wait_for([] { return !main_window_viewable(); }, 20000))
            std::fprintf(stderr, "the window did not minimise\n");
        QThread::msleep(300);
        hidden.push_back(time_process(exe, {QStringLiteral("--capture"), QStringLiteral("full")}, &path));
        if (!QFileInfo(path).isFile())
            std::fprintf(stderr, "no file printed: %s\n", qPrintable(path));
        run_command(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});

        scrot.push_back(time_process(QStringLiteral("scrot"),
                                     {QStringLiteral("-o"), scratch.filePath(QStringLiteral("scrot.png"))}));
    }
    const double reference = median(scrot);
    std::printf("%d runs, 1920x1080, medians in ms (ratio to scrot)\n", runs);
    const std::pair<const char *, std::vector<double> *> rows[] = {
        {"TarnwickLabQK --version", &version},         {"TarnwickLabQK --show (round trip)", &show},
        {"--capture full, window minimised", &hidden}, {"--capture full, window on screen", &visible},
        {"--capture full, no program running", &cold}, {"scrot", &scrot},
    };
    for (const auto &[name, values] : rows) {
        const auto failed =
            std::count_if(values->begin(), values->end(), [](double value) { return value < 0; });
        std::printf("  %-36s %8.1f  (%.2f)", name, median(*values), median(*values) / reference);
        if (failed)
            std::printf("  %d of %d runs failed", int(failed), runs);
        std::printf("\n");
    }

    program.terminate();
    program.waitForFinished(10000);
    return 0;
}
