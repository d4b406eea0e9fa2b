// The screenshot editor with a 3840x2160 picture: the time to open it (built,
// shown, first painted), and the time of one undo and one redo with 200
// marks on it (the picture brought up to date and the view repainted).
// Run by hand: bench_editor [repeats]. Prints milliseconds (median, worst).
#include "editor/screenshot_editor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const QImage picture = screen_picture();

    std::vector<double> opening;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto *editor = new tkl::ScreenshotEditor(picture, 1, QRect(0, 0, 3840, 2160), {});
        editor->show();
        QApplication::processEvents();
        editor->view()->repaint();
        opening.push_back(timer.nsecsElapsed() / 1e6);
        editor->finish();
        QApplication::processEvents();
    }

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
    const Figures open = figures(opening);
    const Figures undo = figures(undoing);
    const Figures redo = figures(redoing);
    const Figures all = figures(every);
    std::printf("open 3840x2160: median %.1f ms, worst %.1f ms\n", open.median, open.worst);
    std::printf("undo of the newest of 200 marks: median %.2f ms, worst %.2f ms\n", undo.median, undo.worst);
    std::printf("redo of it: median %.2f ms, worst %.2f ms\n", redo.median, redo.worst);
    std::printf("undo of each of 200 marks in turn: median %.2f ms, worst %.2f ms\n", all.median, all.worst);
    editor.finish();
    return 0;
}
