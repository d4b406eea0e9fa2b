// Repaint time of the annotation canvas over 1920x1080 with many pen strokes.
// Run by hand: bench_canvas [repeats]. Prints milliseconds per repaint (median).
#include "annotations/annotation_canvas.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

constexpr int POINTS_PER_STROKE = 100;

void send_mouse(QWidget &widget, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
                Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, widget.mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A random walk of 100 points, 2 to 6 px apart, inside the canvas.
std::vector<QPointF> random_stroke(QRandomGenerator &random, const QSize &size)
{
    std::vector<QPointF> points;
    QPointF p(random.bounded(size.width()), random.bounded(size.height()));
    for (int i = 0; i < POINTS_PER_STROKE; ++i) {
        points.push_back(p);
        const double angle = random.bounded(6.283);
        const double step = 2.0 + random.bounded(4.0);
        p += QPointF(step * std::cos(angle), step * std::sin(angle));
        p.setX(std::clamp(p.x(), 0.0, size.width() - 1.0));
        p.setY(std::clamp(p.y(), 0.0, size.height() - 1.0));
    }
    return points;
}

void draw_stroke(tkl::AnnotationCanvas &canvas, const std::vector<QPointF> &points, bool release = true)
{
    send_mouse(canvas, QEvent::MouseButtonPress, points.front(), Qt::LeftButton, Qt::LeftButton);
    for (size_t i = 1; i < points.size(); ++i)
        send_mouse(canvas, QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton);
    if (release)
        send_mouse(canvas, QEvent::MouseButtonRelease, points.back(), Qt::LeftButton, Qt::NoButton);
}

double median_ms(int repeats, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, atoi(argv[1])) : 9;
    const QRect rect(0, 0, 1920, 1080);
    QImage target(rect.size(), QImage::Format_ARGB32_Premultiplied);

    std::printf(
        "strokes  full_repaint_ms  during_drawing_ms  after_commit_ms  after_undo_ms  after_erase_ms  "
        "after_clear_ms\n");
    for (int count : {50, 500, 2000}) {
        QRandomGenerator random(1234);
        tkl::AnnotationCanvas canvas(rect, std::make_shared<tkl::QtOverlayWindowSystem>());
        canvas.set_tool(tkl::TOOL_PEN);
        for (int i = 0; i < count; ++i)
            draw_stroke(canvas, random_stroke(random, rect.size()));

        // Every committed item drawn again, as a repaint without a cached picture does.
        const double full = median_ms(repeats, [&] {
            target.fill(Qt::transparent);
            QPainter painter(&target);
            painter.setRenderHint(QPainter::Antialiasing, true);
            for (const tkl::AnnotationItem &item : canvas.model().items())
                tkl::paint_annotation_item(painter, item);
        });

        // The canvas's own repaint while a new stroke of 100 points is being drawn.
        draw_stroke(canvas, random_stroke(random, rect.size()), false);
        auto repaint = [&] {
            target.fill(Qt::transparent);
            QPainter painter(&target);
            canvas.paint_annotations(painter);
        };
        repaint();
        const double during = median_ms(repeats, repaint);

        // The first repaint after that stroke is committed (added to the cached picture).
        send_mouse(canvas, QEvent::MouseButtonRelease, QPointF(0, 0), Qt::LeftButton, Qt::NoButton);
        const double after_commit = median_ms(1, repaint);
        // The first repaint after an undo, an erase (of a stroke in the middle
        // of the list) and a clear. Each is timed from the command on.
        const double after_undo = median_ms(1, [&] {
            canvas.undo();
            repaint();
        });
        const QPointF middle = canvas.model().items()[canvas.model().items().size() / 2].points.front();
        canvas.set_tool(tkl::TOOL_ERASER);
        const size_t before_erase = canvas.model().items().size();
        const double after_erase = median_ms(1, [&] {
            send_mouse(canvas, QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
            repaint();
        });
        send_mouse(canvas, QEvent::MouseButtonRelease, middle, Qt::LeftButton, Qt::NoButton);
        if (canvas.model().items().size() != before_erase - 1)
            qFatal("the eraser removed nothing");
        canvas.set_tool(tkl::TOOL_PEN);
        const double after_clear = median_ms(1, [&] {
            canvas.clear_all();
            repaint();
        });
        std::printf("%7d  %15.2f  %17.2f  %15.2f  %13.2f  %14.2f  %14.2f\n", count, full, during,
                    after_commit, after_undo, after_erase, after_clear);
    }
    return 0;
}
