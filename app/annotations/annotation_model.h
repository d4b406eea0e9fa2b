#pragma once

#include "annotations/annotation_item.h"

#include <optional>
#include <vector>

namespace tkl
{

// The canvas's drawing state and rules, free of widgets: the active tool,
// colour and width, the committed items and the item being dragged. Mouse
// operations take canvas-local points and answer whether they took the event
// and whether the picture changed.
class AnnotationModel
{
public:
    struct Outcome {
        bool accepted = false; // false: the widget's default handling applies
        bool repaint = false;
    };

    static constexpr double MIN_STROKE_STEP = 1.5;
    static constexpr double MIN_SHAPE_LENGTH = 3.0;

    const QString &tool() const { return tool_; }
    // Sets the tool and drops the item being drawn.
    void set_tool(const QString &tool);
    bool passes_mouse_through() const { return tool_ == TOOL_SELECT; }

    const QColor &color() const { return color_; }
    void set_color(const QColor &color); // invalid colours are ignored
    int line_width() const { return line_width_; }
    void set_line_width(int width); // at least 1

    const std::vector<AnnotationItem> &items() const { return items_; }
    const std::optional<AnnotationItem> &current_item() const { return current_item_; }

    // Removes the newest committed item; false when there is none.
    bool undo();
    // Removes every item, the one being drawn included.
    void clear_all();

    Outcome press(const QPointF &point, Qt::MouseButton button);
    Outcome move(const QPointF &point, Qt::MouseButtons buttons);
    Outcome release(Qt::MouseButton button);

    double eraser_radius() const;
    // Removes the newest item hit at the point; true when one was removed.
    bool _erase_at(const QPointF &point);

    // A committed item taken away (undo, erase), or all of them (clear).
    struct Removal {
        size_t index = 0; // where the item was in items()
        QRectF area;      // the pixels its painting touched
        bool all = false; // everything went
    };
    // The removals since the last call, oldest first; a picture of the items
    // kept by their painter can mend just those areas.
    std::vector<Removal> take_removals();

private:
    QString tool_ = TOOL_SELECT;
    QColor color_ = QColor(0xFF, 0x3B, 0x30);
    int line_width_ = 4;
    std::vector<AnnotationItem> items_;
    std::optional<AnnotationItem> current_item_;
    void _removed(size_t index);
    std::vector<Removal> removals_;
};

} // namespace tkl
