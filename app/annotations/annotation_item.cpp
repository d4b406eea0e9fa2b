/*
 * Holds the geometry and painting of a single drawn item: which kinds exist, how large their parts
 * are, what an eraser touches and which pixels are covered. Sizes come from small functions of the
 * item's width, and both painting and bounds use them, so the two agree. That agreement matters
 * because the canvas clears and redraws just the bounds of a removed item; whatever was painted
 * outside them would stay behind. Kinds are compared as strings, and one that no branch knows is
 * neither painted nor hit.
 */
#include "annotations/annotation_item.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tkl
{

// Built on the first call and kept, so the returned reference stays valid. The screenshot editor's
// extra tools are left out.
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

bool is_area_kind(const QString &kind)
{
    return kind == TOOL_MOSAIC || kind == TOOL_BLUR || kind == TOOL_CROP;
}

// A width below 1 counts as 1, so the smallest text is 14 pixels high.
int text_pixel_size(int width)
{
    return 12 + 2 * std::max(1, width);
}

double marker_radius(int width)
{
    return 10.0 + 2.0 * std::max(1, width);
}

double _distance_to_segment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF v = b - a;
    const QPointF w = p - a;
    const double vv = QPointF::dotProduct(v, v);
    // vv is the squared length; a segment shorter than a hundredth of a pixel is taken as a point,
    // which also keeps the division below from dividing by zero.
    if (vv <= 0.0001) {
        return std::hypot(w.x(), w.y());
    }
    // t is where p falls along the segment, held between its ends. For a = (0, 0), b = (10, 0) and
    // p = (13, 4), t is 130 / 100 = 1.3 and becomes 1, so the nearest point is b and the distance
    // is 5.
    const double t = std::clamp(QPointF::dotProduct(w, v) / vv, 0.0, 1.0);
    const QPointF nearest = a + t * v;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

bool _hit_item(const AnnotationItem &item, const QPointF &p, double radius)
{
    // Lines are hit within the radius plus their width: radius 13 and width 4 reach 17 pixels from
    // the centre line.
    const double reach = radius + item.width;
    if (is_stroke_kind(item.kind)) {
        // Needs two points to form a segment, so a stroke with a single point is not hit.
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
    if (item.kind == TOOL_TEXT || item.kind == TOOL_MARKER) {
        return painted_bounds(item).adjusted(-radius, -radius, radius, radius).contains(p);
    }
    if (item.kind == TOOL_RECT || item.kind == TOOL_ELLIPSE || item.kind == TOOL_MOSAIC ||
        item.kind == TOOL_BLUR) {
        // The drag may have gone in any direction, hence min and max. The inside counts as well as
        // the outline: a point in the middle of a rectangle hits it, and so does one in the corner
        // of an ellipse's box.
        const double left = std::min(item.start.x(), item.end.x()) - radius;
        const double right = std::max(item.start.x(), item.end.x()) + radius;
        const double top = std::min(item.start.y(), item.end.y()) - radius;
        const double bottom = std::max(item.start.y(), item.end.y()) + radius;
        return left <= p.x() && p.x() <= right && top <= p.y() && p.y() <= bottom;
    }
    // A crop area ends here, so the eraser does not remove it.
    return false;
}

int highlighter_pen_width(int width)
{
    // Four times the width with a floor of 12: width 2 gives 12, width 4 gives 16.
    return std::max(12, 4 * width);
}

double arrow_head_length(int width)
{
    return std::max(12.0, 4.0 * width);
}

std::pair<QPointF, QPointF> arrow_head_barbs(const QPointF &start, const QPointF &end, int width)
{
    // The barbs run back from the tip along the shaft's direction, turned by 30 degrees either
    // way. From (0, 0) to (100, 0) with width 4 the head is 16 long and the barbs end near (86.1,
    // 8) and (86.1, -8). When both ends coincide the angle is 0 and the head points right.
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
    // Returning to the tip before the second barb keeps the head as two open lines.
    head.moveTo(item.end);
    head.lineTo(first);
    head.moveTo(item.end);
    head.lineTo(second);
    painter.setPen(item_pen(item.color, item.width));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(head);
}

// Black on light colours, white on dark ones.
QColor readable_on(const QColor &background)
{
    // Yellow has a grey value of 215 and gets black; a red of (255, 59, 48) has 124 and gets
    // white.
    return qGray(background.rgb()) > 150 ? QColor(Qt::black) : QColor(Qt::white);
}

QRectF normalised(const QPointF &a, const QPointF &b)
{
    // A drag up or to the left gives a negative size; normalising swaps the edges so that width
    // and height are positive.
    return QRectF(a, b).normalized();
}

// Measuring and drawing share this font; a difference between them would make the bounds wrong.
QFont text_font(int width)
{
    QFont font;
    font.setPixelSize(text_pixel_size(width));
    font.setBold(true);
    return font;
}

// The text's lines, each at its baseline, and their bounds.
QRectF text_bounds(const AnnotationItem &item)
{
    const QFontMetricsF metrics(text_font(item.width));
    // Empty text still splits into one empty line, so its bounds have no width but one line of
    // height.
    const QStringList lines = item.text.split(QLatin1Char('\n'));
    double widest = 0;
    for (const QString &line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return QRectF(item.start, QSizeF(widest, metrics.lineSpacing() * double(lines.size())));
}

void _draw_text(QPainter &painter, const AnnotationItem &item)
{
    const QFont font = text_font(item.width);
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(item.color);
    // drawText takes the baseline, while start is the top left corner, so the first line is moved
    // down by the ascent.
    double y = item.start.y() + metrics.ascent();
    for (const QString &line : item.text.split(QLatin1Char('\n'))) {
        painter.drawText(QPointF(item.start.x(), y), line);
        y += metrics.lineSpacing();
    }
}

void _draw_marker(QPainter &painter, const AnnotationItem &item)
{
    const double radius = marker_radius(item.width);
    painter.setPen(QPen(QColor(255, 255, 255, 230), 2));
    painter.setBrush(item.color);
    painter.drawEllipse(item.start, radius, radius);
    QFont font;
    // Follows the disc's size: width 4 gives radius 18 and digits of 19 pixels.
    font.setPixelSize(int(radius * 1.1));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(readable_on(item.color));
    painter.drawText(QRectF(item.start.x() - radius, item.start.y() - radius, 2 * radius, 2 * radius),
                     Qt::AlignCenter, item.text);
}

} // namespace

// Sets its own pen and brush, so nothing has to be prepared except antialiasing, and leaves the
// painter with them changed. The area kinds match no branch below and draw nothing.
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
        // A stroke that has just begun has one point; the round cap shows it as a dot before the
        // first move.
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
    } else if (item.kind == TOOL_TEXT) {
        _draw_text(painter, item);
    } else if (item.kind == TOOL_MARKER) {
        _draw_marker(painter, item);
    }
}

// May be larger than what is painted but must not be smaller, since the canvas mends exactly this
// area when the item goes.
QRectF painted_bounds(const AnnotationItem &item)
{
    if (item.kind == TOOL_TEXT)
        return text_bounds(item).adjusted(-2, -2, 2, 2);
    if (item.kind == TOOL_MARKER) {
        // The white outline reaches 1 pixel past the radius; the other 2 are room for
        // antialiasing.
        const double reach = marker_radius(item.width) + 3;
        return QRectF(item.start - QPointF(reach, reach), item.start + QPointF(reach, reach));
    }
    if (is_area_kind(item.kind))
        return normalised(item.start, item.end);
    QList<QPointF> points = item.points;
    int pen = item.width;
    if (is_stroke_kind(item.kind)) {
        if (item.kind == TOOL_HIGHLIGHTER)
            pen = highlighter_pen_width(item.width);
    } else {
        // The two corners suffice for a rectangle and an ellipse, but an arrow's barbs can stick
        // out: a level arrow has a box without height, and its barbs lie above and below it.
        points = {item.start, item.end};
        if (item.kind == TOOL_ARROW) {
            const auto [first, second] = arrow_head_barbs(item.start, item.end, item.width);
            points << first << second;
        }
    }
    // A stroke without points paints nothing and has an empty area.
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
    // Width 4 gives a margin of 4 pixels; a highlighter of the same width is painted 16 wide and
    // gets 10.
    return QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-margin, -margin, margin, margin);
}

} // namespace tkl
