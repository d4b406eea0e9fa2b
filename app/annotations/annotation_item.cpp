#include "annotations/annotation_item.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tkl
{

const QStringList &annotation_tool_names()
{
    static const QStringList names{TOOL_SELECT, TOOL_PEN,     TOOL_HIGHLIGHTER, TOOL_ARROW,
                                   TOOL_RECT,   TOOL_ELLIPSE, TOOL_ERASER};
    return names;
}

bool is_stroke_kind(const QString &kind)
{
    return kind == TOOL_PEN || kind == TOOL_HIGHLIGHTER;
}

bool is_shape_kind(const QString &kind)
{
    return kind == TOOL_ARROW || kind == TOOL_RECT || kind == TOOL_ELLIPSE;
}

double _distance_to_segment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF v = b - a;
    const QPointF w = p - a;
    const double vv = QPointF::dotProduct(v, v);
    if (vv <= 0.0001) {
        return std::hypot(w.x(), w.y());
    }
    const double t = std::clamp(QPointF::dotProduct(w, v) / vv, 0.0, 1.0);
    const QPointF nearest = a + t * v;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

bool _hit_item(const AnnotationItem &item, const QPointF &p, double radius)
{
    const double reach = radius + item.width;
    if (is_stroke_kind(item.kind)) {
        for (qsizetype i = 1; i < item.points.size(); ++i) {
            if (_distance_to_segment(p, item.points[i - 1], item.points[i]) <= reach) {
                return true;
            }
        }
        return false;
    }
    if (item.kind == TOOL_ARROW) {
        return _distance_to_segment(p, item.start, item.end) <= reach;
    }
    if (item.kind == TOOL_RECT || item.kind == TOOL_ELLIPSE) {
        const double left = std::min(item.start.x(), item.end.x()) - radius;
        const double right = std::max(item.start.x(), item.end.x()) + radius;
        const double top = std::min(item.start.y(), item.end.y()) - radius;
        const double bottom = std::max(item.start.y(), item.end.y()) + radius;
        return left <= p.x() && p.x() <= right && top <= p.y() && p.y() <= bottom;
    }
    return false;
}

int highlighter_pen_width(int width)
{
    return std::max(12, 4 * width);
}

double arrow_head_length(int width)
{
    return std::max(12.0, 4.0 * width);
}

std::pair<QPointF, QPointF> arrow_head_barbs(const QPointF &start, const QPointF &end, int width)
{
    const double theta = std::atan2(end.y() - start.y(), end.x() - start.x());
    const double h = arrow_head_length(width);
    constexpr double spread = std::numbers::pi / 6.0;
    const QPointF first = end - h * QPointF(std::cos(theta - spread), std::sin(theta - spread));
    const QPointF second = end - h * QPointF(std::cos(theta + spread), std::sin(theta + spread));
    return {first, second};
}

namespace
{

QPen item_pen(const QColor &color, int width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void _draw_arrow_head(QPainter &painter, const AnnotationItem &item)
{
    const auto [first, second] = arrow_head_barbs(item.start, item.end, item.width);
    QPainterPath head;
    head.moveTo(item.end);
    head.lineTo(first);
    head.moveTo(item.end);
    head.lineTo(second);
    painter.setPen(item_pen(item.color, item.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(head);
}

QRectF normalised(const QPointF &a, const QPointF &b)
{
    return QRectF(a, b).normalized();
}

} // namespace

void paint_annotation_item(QPainter &painter, const AnnotationItem &item)
{
    QPen pen = item_pen(item.color, item.width);
    if (item.kind == TOOL_HIGHLIGHTER) {
        QColor translucent = item.color;
        translucent.setAlpha(HIGHLIGHTER_ALPHA);
        pen.setColor(translucent);
        pen.setWidth(highlighter_pen_width(item.width));
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (is_stroke_kind(item.kind)) {
        if (item.points.size() == 1) {
            painter.drawPoint(item.points.front());
        } else if (item.points.size() > 1) {
            // One stroke of the joined segments: a translucent stroke does not
            // darken where it crosses itself.
            painter.drawPolyline(item.points.constData(), int(item.points.size()));
        }
    } else if (item.kind == TOOL_RECT) {
        painter.drawRoundedRect(normalised(item.start, item.end), 3, 3);
    } else if (item.kind == TOOL_ELLIPSE) {
        painter.drawEllipse(normalised(item.start, item.end));
    } else if (item.kind == TOOL_ARROW) {
        painter.drawLine(item.start, item.end);
        _draw_arrow_head(painter, item);
    }
}

QRectF painted_bounds(const AnnotationItem &item)
{
    QList<QPointF> points = item.points;
    int pen = item.width;
    if (is_stroke_kind(item.kind)) {
        if (item.kind == TOOL_HIGHLIGHTER)
            pen = highlighter_pen_width(item.width);
    } else {
        points = {item.start, item.end};
        if (item.kind == TOOL_ARROW) {
            const auto [first, second] = arrow_head_barbs(item.start, item.end, item.width);
            points << first << second;
        }
    }
    if (points.isEmpty())
        return {};
    double left = points.front().x(), right = left, top = points.front().y(), bottom = top;
    for (const QPointF &p : std::as_const(points)) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // Half the pen beyond the line (round caps and joins), and a pixel or two
    // of antialiasing.
    const double margin = pen / 2.0 + 2.0;
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-margin, -margin, margin, margin);
}

} // namespace tkl
