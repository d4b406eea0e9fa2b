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

    const QString &tool() const { return _tool; }
    // Sets the tool and drops the item being drawn.
    void set_tool(const QString &tool);
    bool passes_mouse_through() const { return _tool == TOOL_SELECT; }

    const QColor &color() const { return _color; }
    void set_color(const QColor &color); // invalid colours are ignored
    int line_width() const { return _line_width; }
    void set_line_width(int width); // at least 1

    const std::vector<AnnotationItem> &items() const { return _items; }
    const std::optional<AnnotationItem> &current_item() const { return _current_item; }

    // Takes back the newest step: a drawn item goes, an erased item comes back
    // where it was, a clear brings back every item it removed. False when
    // there is no step to take back.
    bool undo();
    // Gives back the newest step that undo took back; false when there is
    // none. Any new step drops the steps undone before it.
    bool redo();
    bool can_undo() const { return !_steps.empty(); }
    bool can_redo() const { return !_undone.empty(); }
    // Removes every item, the one being drawn included; one step for undo.
    void clear_all();
    // Adds a finished item (a typed text) as one step.
    void add_item(AnnotationItem item);
    // The number the next numbered marker shows: one past the highest shown.
    int next_marker_number() const;

    Outcome press(const QPointF &point, Qt::MouseButton button);
    Outcome move(const QPointF &point, Qt::MouseButtons buttons);
    Outcome release(Qt::MouseButton button);

    double eraser_radius() const;
    // Removes the newest item hit at the point; true when one was removed.
    bool _erase_at(const QPointF &point);

    // A committed item taken away (undo, erase), or a change of the whole
    // list (a clear, an item brought back).
    struct Removal {
        size_t index = 0; // where the item was in items()
        QRectF area;      // the pixels its painting touched
        bool all = false; // the whole picture is to be drawn anew
    };
    // The removals since the last call, oldest first; a picture of the items
    // kept by their painter can mend just those areas.
    std::vector<Removal> take_removals();

private:
    QString _tool = TOOL_SELECT;
    QColor _color = QColor(0xFF, 0x3B, 0x30);
    int _line_width = 4;
    std::vector<AnnotationItem> _items;
    std::optional<AnnotationItem> _current_item;
    // One step that undo takes back: an item drawn (it is the newest one
    // then), an item erased from `index`, or a clear of `items`.
    struct Step {
        enum class Kind { drawn, erased, cleared } kind = Kind::drawn;
        size_t index = 0;
        std::vector<AnnotationItem> items;
    };
    std::vector<Step> _steps;
    // Steps undo took back, newest last; a drawn step keeps its item here.
    std::vector<Step> _undone;
    void _push_step(Step step);
    void _removed(size_t index);
    void _redraw_all();
    std::vector<Removal> _removals;
};

} // namespace tkl
