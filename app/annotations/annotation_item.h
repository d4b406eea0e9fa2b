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
// The screenshot editor's own tools, beyond the toolbar's seven.
inline const QString TOOL_TEXT = QStringLiteral("text");
inline const QString TOOL_MOSAIC = QStringLiteral("mosaic");
inline const QString TOOL_BLUR = QStringLiteral("blur");
inline const QString TOOL_MARKER = QStringLiteral("marker");
inline const QString TOOL_CROP = QStringLiteral("crop");

// In the toolbar's order.
const QStringList &annotation_tool_names();
bool is_stroke_kind(const QString &kind);
bool is_shape_kind(const QString &kind);
// Dragged rectangles that act on the picture under them (mosaic, blur) or on
// its bounds (crop); painting an item does not draw them.
bool is_area_kind(const QString &kind);

// One drawn item, in canvas-local coordinates. Strokes use `points`; shapes
// and areas use `start` and `end`; a text has its top left corner at `start`;
// a numbered marker has its centre at `start` and its number in `text`.
struct AnnotationItem {
    QString kind;
    QList<QPointF> points;
    QPointF start;
    QPointF end;
    QColor color;
    int width = 1;
    QString text;

    friend bool operator==(const AnnotationItem &, const AnnotationItem &) = default;
};

// The pixel size of a text's font and the radius of a numbered marker, from
// the item's width (2, 4, 6, 10 give 16, 24, 32, 48 and 14, 18, 22, 30).
int text_pixel_size(int width);
double marker_radius(int width);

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
