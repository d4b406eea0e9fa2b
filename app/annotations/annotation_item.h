#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

namespace tkl
{

// The seven tool names shared by the canvas, the toolbar, the overlay and the hotkeys.
inline const QString TOOL_SELECT = QStringLiteral("select");
inline const QString TOOL_PEN = QStringLiteral("pen");
inline const QString TOOL_HIGHLIGHTER = QStringLiteral("highlighter");
inline const QString TOOL_ARROW = QStringLiteral("arrow");
inline const QString TOOL_RECT = QStringLiteral("rect");
inline const QString TOOL_ELLIPSE = QStringLiteral("ellipse");
inline const QString TOOL_ERASER = QStringLiteral("eraser");

// In the toolbar's order.
const QStringList &annotation_tool_names();
bool is_stroke_kind(const QString &kind);
bool is_shape_kind(const QString &kind);

// One drawn item, in canvas-local coordinates. Strokes use `points`; shapes use
// `start` and `end`.
struct AnnotationItem {
    QString kind;
    QList<QPointF> points;
    QPointF start;
    QPointF end;
    QColor color;
    int width = 1;
};

// Distance from p to the segment a-b (to a when the segment has no length).
double _distance_to_segment(const QPointF &p, const QPointF &a, const QPointF &b);

// Whether an eraser of radius r at p touches the item.
bool _hit_item(const AnnotationItem &item, const QPointF &p, double radius);

// Painted widths and lengths derived from an item's width.
int highlighter_pen_width(int width);
double arrow_head_length(int width);
inline constexpr int HIGHLIGHTER_ALPHA = 86;

// The two barb ends of an arrow head at `end`, 30 degrees either side of the shaft.
std::pair<QPointF, QPointF> arrow_head_barbs(const QPointF &start, const QPointF &end, int width);

// The pixels painting the item can touch (pen width, caps, arrow head and
// antialiasing included), in canvas-local coordinates.
QRectF painted_bounds(const AnnotationItem &item);

// Paints one item with antialiasing as the caller set it.
void paint_annotation_item(QPainter &painter, const AnnotationItem &item);

} // namespace tkl
