// The screenshot editor with a 3840x2160 picture: the time to open it (built,
// shown, first painted), and the time of one undo and one redo with 200
// marks on it (the picture brought up to date and the view repainted).
// Run by hand: bench_editor [repeats]. Prints milliseconds (median, worst).
//
// The first open in a process costs more than the later ones; it is measured
// in fresh processes (`bench_editor --first-open bare|program`, run by the
// bench itself): "bare" opens the editor in a plain application, "program"
// as the program does, with its look and after its main window has been
// shown.
#include "editor/screenshot_editor.h"
#include "main/main_window.h"
#include "main/startup.h"
#include "platform_bundle/platform_bundle.h"
#include "support/test_env.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

QImage screen_picture()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x / 7) & 255, (y / 5) & 255, (x ^ y) & 255);
    }
    return image;
}

// 200 marks of every kind, mosaics and blurs among them, spread over the picture.
void add_marks(tkl::AnnotationModel &model)
{
    QRandomGenerator random(7);
    const QString kinds[] = {tkl::TOOL_PEN,     tkl::TOOL_RECT,        tkl::TOOL_ARROW,
                             tkl::TOOL_ELLIPSE, tkl::TOOL_HIGHLIGHTER, tkl::TOOL_MARKER,
                             tkl::TOOL_TEXT,    tkl::TOOL_MOSAIC,      tkl::TOOL_BLUR};
    for (int i = 0; i < 200; ++i) {
        tkl::AnnotationItem item;
        item.kind = kinds[i % std::size(kinds)];
        item.color = QColor::fromHsv(int(random.bounded(360)), 220, 240);
        item.width = 4;
        const QPointF at(random.bounded(3600), random.bounded(1950));
        item.start = at;
        item.end = at + QPointF(40 + random.bounded(200), 30 + random.bounded(180));
        if (tkl::is_stroke_kind(item.kind))
            for (int p = 0; p < 60; ++p)
                item.points.append(at + QPointF(p * 3, 20 * std::sin(p / 5.0)));
        if (item.kind == tkl::TOOL_MARKER)
            item.text = QString::number(i);
        if (item.kind == tkl::TOOL_TEXT)
            item.text = QStringLiteral("가려야 할 비밀번호 %1").arg(i);
        model.add_item(item);
    }
}

struct Figures {
    double median;
    double worst;
};

Figures figures(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Milliseconds to build, show and paint an editor of `picture`, closed after.
double open_editor(const QImage &picture, QWidget *parent = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    auto *editor = new tkl::ScreenshotEditor(picture, 1, QRect(0, 0, 3840, 2160), {}, parent);
    editor->show();
    QApplication::processEvents();
    editor->view()->repaint();
    const double ms = timer.nsecsElapsed() / 1e6;
    editor->finish();
    QApplication::processEvents();
    return ms;
}

// The first open of this process, printed alone on stdout.
int first_open(int argc, char **argv, bool program)
{
    // A home of its own: the main window reads and writes its settings there.
    tkl::test::TemporaryHome home;
    qputenv("TKL_SKIP_STARTUP_PERMISSIONS", "1");
    QApplication app(argc, argv);
    const QImage picture = screen_picture();
    std::unique_ptr<tkl::MainWindow> window;
    if (program) {
        tkl::set_application_look(app);
        window = std::make_unique<tkl::MainWindow>(tkl::make_platform_bundle());
        window->show();
        // The window painted and settled, as before any capture.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 1000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    std::printf("%.1f\n", open_editor(picture, window.get()));
    return 0;
}

// Median and worst of the first opens of `runs` fresh processes in `mode`.
Figures first_opens(const QString &mode, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-open"), mode});
        if (!child.waitForFinished(60000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s first open did not run\n", qPrintable(mode));
            continue;
        }
        bool ok = false;
        const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
        if (ok)
            times.push_back(ms);
    }
    return times.empty() ? Figures{0, 0} : figures(times);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && QByteArray(argv[1]) == "--first-open")
        return first_open(argc, argv, QByteArray(argv[2]) == "program");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QImage picture = screen_picture();

    const Figures bare = first_opens(QStringLiteral("bare"), 5);
    const Figures program = first_opens(QStringLiteral("program"), 5);
    std::vector<double> opening;
    for (int i = 0; i < repeats; ++i)
        opening.push_back(open_editor(picture));
    const double first = opening.front();
    opening.erase(opening.begin());

    tkl::ScreenshotEditor editor(picture, 1, QRect(0, 0, 3840, 2160), {});
    editor.show();
    QApplication::processEvents();
    add_marks(editor.document().model());
    editor.document().composed();
    editor.view()->repaint();
    std::vector<double> undoing;
    std::vector<double> redoing;
    for (int i = 0; i < repeats * 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        editor.undo();
        editor.document().composed();
        editor.view()->repaint();
        undoing.push_back(timer.nsecsElapsed() / 1e6);
        timer.restart();
        editor.redo();
        editor.document().composed();
        editor.view()->repaint();
        redoing.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Undo down to the first mark and back: every kind taken away once.
    std::vector<double> every;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer timer;
        timer.start();
        editor.undo();
        editor.document().composed();
        editor.view()->repaint();
        every.push_back(timer.nsecsElapsed() / 1e6);
    }
    const Figures open = figures(opening.empty() ? std::vector<double>{first} : opening);
    const Figures undo = figures(undoing);
    const Figures redo = figures(redoing);
    const Figures all = figures(every);
    std::printf(
        "first open 3840x2160 in a fresh process, bare: median %.1f ms, worst %.1f ms (5 processes)\n",
        bare.median, bare.worst);
    std::printf(
        "first open in a fresh process after the program's main window: median %.1f ms, worst %.1f ms "
        "(5 processes)\n",
        program.median, program.worst);
    std::printf("first open in this process (bare): %.1f ms\n", first);
    std::printf("later opens: median %.1f ms, worst %.1f ms\n", open.median, open.worst);
    std::printf("undo of the newest of 200 marks: median %.2f ms, worst %.2f ms\n", undo.median, undo.worst);
    std::printf("redo of it: median %.2f ms, worst %.2f ms\n", redo.median, redo.worst);
    std::printf("undo of each of 200 marks in turn: median %.2f ms, worst %.2f ms\n", all.median, all.worst);
    editor.finish();
    return 0;
}
