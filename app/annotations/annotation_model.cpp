/*
 * Keeps the committed items, the one being dragged and two stacks of steps, and changes them in
 * answer to mouse operations. A press starts an item, moves extend it, and the release commits it
 * if it is large enough; the eraser and markers change the list at once. Changes to the list are
 * recorded as steps that move between the undo and redo stacks. Removals are also noted for
 * whoever paints the items, and must be noted while the item is still in the list, because its
 * bounds are read there.
 */
#include "annotations/annotation_model.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tkl
{
namespace
{

double distance(const QPointF &a, const QPointF &b)
{
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

} // namespace

void AnnotationModel::set_tool(const QString &tool)
{
    _tool = tool;
    // An item left over would stay on screen after a switch to the eraser, whose release does not
    // touch it.
    _current_item.reset();
}

void AnnotationModel::set_color(const QColor &color)
{
    if (color.isValid()) {
        _color = color;
    }
}

void AnnotationModel::set_line_width(int width)
{
    _line_width = std::max(1, width);
}

bool AnnotationModel::undo()
{
    if (_steps.empty()) {
        return false;
    }
    Step step = std::move(_steps.back());
    _steps.pop_back();
    switch (step.kind) {
    case Step::Kind::drawn:
        // Must come before the item is moved out, since its bounds are read from the list.
        _removed(_items.size() - 1);
        // The step takes the item along so that redo can put it back.
        step.items = {std::move(_items.back())};
        _items.pop_back();
        break;
    case Step::Kind::erased:
        // Copied, not moved: after a redo this step returns to the undo stack, and a second undo
        // needs the item again.
        _items.insert(_items.begin() + std::ptrdiff_t(step.index), step.items.front());
        _redraw_all();
        break;
    // The list is copied from the step for the same reason, so that undo, redo and undo bring back
    // the same items.
    case Step::Kind::cleared:
        // Items drawn since the clear were taken back before it.
        _items = step.items;
        _redraw_all();
        break;
    }
    _undone.push_back(std::move(step));
    return true;
}

bool AnnotationModel::redo()
{
    if (_undone.empty()) {
        return false;
    }
    Step step = std::move(_undone.back());
    _undone.pop_back();
    switch (step.kind) {
    case Step::Kind::drawn:
        // No removal to report: the list has grown at its end, and the painter adds what it lacks.
        _items.push_back(std::move(step.items.front()));
        step.items.clear();
        break;
    case Step::Kind::erased:
        _removed(step.index);
        _items.erase(_items.begin() + std::ptrdiff_t(step.index));
        break;
    case Step::Kind::cleared:
        _items.clear();
        _redraw_all();
        break;
    }
    _steps.push_back(std::move(step));
    return true;
}

void AnnotationModel::_push_step(Step step)
{
    _steps.push_back(std::move(step));
    // The undone steps hold indexes and items for a list that the new step has just changed, so
    // they no longer fit.
    _undone.clear();
}

void AnnotationModel::add_item(AnnotationItem item)
{
    _items.push_back(std::move(item));
    // Neither index nor item is stored. Steps are undone newest first, so the item is the last in
    // the list when its turn comes.
    _push_step({Step::Kind::drawn, 0, {}});
}

int AnnotationModel::next_marker_number() const
{
    int highest = 0;
    // Markers 1, 2 and 5 give 6; once 5 is erased the next is 3. Text that is not a number counts
    // as 0.
    for (const AnnotationItem &item : _items)
        if (item.kind == TOOL_MARKER)
            highest = std::max(highest, item.text.toInt());
    return highest + 1;
}

void AnnotationModel::clear_all()
{
    if (!_items.empty()) {
        // An empty list makes no step, so undo does not spend a turn on nothing. The clear() that
        // follows gives the moved-from list a definite empty state.
        _push_step({Step::Kind::cleared, 0, std::move(_items)});
    }
    _items.clear();
    _current_item.reset();
    _redraw_all();
}

void AnnotationModel::_redraw_all()
{
    _removals.assign(1, Removal{0, {}, true});
}

void AnnotationModel::_removed(size_t index)
{
    // Nobody has asked for a long while: as good as everything.
    constexpr size_t MAX_KEPT = 256;
    // A full redraw is already due and covers this removal too.
    if (!_removals.empty() && _removals.back().all)
        return;
    if (_removals.size() >= MAX_KEPT) {
        _redraw_all();
        return;
    }
    _removals.push_back({index, painted_bounds(_items[index]), false});
}

std::vector<AnnotationModel::Removal> AnnotationModel::take_removals()
{
    return std::exchange(_removals, {});
}

double AnnotationModel::eraser_radius() const
{
    // The floor of 13 holds up to width 5; width 6 gives 15 and width 10 gives 25.
    return std::max(13.0, 2.5 * _line_width);
}

// Searches from the newest item, the topmost one, and removes at most one per call. A drag across
// several items therefore makes one undo step for each.
bool AnnotationModel::_erase_at(const QPointF &point)
{
    const double radius = eraser_radius();
    for (auto it = _items.rbegin(); it != _items.rend(); ++it) {
        if (_hit_item(*it, point, radius)) {
            // A reverse iterator's base() lies one element after the one it refers to; stepping on
            // by one first gives the hit item itself.
            const auto at = std::next(it).base();
            const size_t index = size_t(at - _items.begin());
            // The bounds are read before the next line moves the item into the step.
            _removed(index);
            _push_step({Step::Kind::erased, index, {std::move(*at)}});
            _items.erase(at);
            return true;
        }
    }
    return false;
}

AnnotationModel::Outcome AnnotationModel::press(const QPointF &point, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || _tool == TOOL_SELECT) {
        return {};
    }
    if (_tool == TOOL_ERASER) {
        // Accepted even when nothing was hit, so the press does not fall through to the widget's
        // default handling.
        return {true, _erase_at(point)};
    }
    AnnotationItem item;
    item.kind = _tool;
    item.color = _color;
    item.width = _line_width;
    // A marker is committed by the press itself; the release then finds no item in progress and
    // changes nothing.
    if (_tool == TOOL_MARKER) {
        item.start = point;
        item.text = QString::number(next_marker_number());
        add_item(std::move(item));
        return {true, true};
    }
    if (is_stroke_kind(_tool)) {
        item.points.append(point);
    } else if (is_shape_kind(_tool) || is_area_kind(_tool)) {
        item.start = point;
        item.end = point;
    } else {
        // Tools that are not drawn by dragging, such as text, leave the press to the caller.
        return {};
    }
    _current_item = std::move(item);
    return {true, true};
}

AnnotationModel::Outcome AnnotationModel::move(const QPointF &point, Qt::MouseButtons buttons)
{
    const bool left_held = buttons.testFlag(Qt::LeftButton);
    if (_tool == TOOL_ERASER && left_held) {
        return {true, _erase_at(point)};
    }
    if (!_current_item || !left_held) {
        return {};
    }
    AnnotationItem &item = *_current_item;
    if (is_stroke_kind(item.kind)) {
        // Points closer than 1.5 pixels to the last one are skipped to keep strokes short: from
        // (10, 10), a move to (11, 11) is 1.41 away and dropped, while (12, 11) is 2.24 away and
        // added.
        if (item.points.isEmpty() || distance(point, item.points.back()) >= MIN_STROKE_STEP) {
            item.points.append(point);
        }
    } else {
        item.end = point;
    }
    return {true, true};
}

AnnotationModel::Outcome AnnotationModel::release(Qt::MouseButton button)
{
    if (button != Qt::LeftButton) {
        return {};
    }
    if (_tool == TOOL_ERASER || !_current_item) {
        return {true, false};
    }
    AnnotationItem item = std::move(*_current_item);
    // Moving the item out leaves the optional filled, so it has to be reset explicitly.
    _current_item.reset();
    // An area needs some width and height; a shape some length.
    const QPointF size = item.end - item.start;
    // A level drag of 40 pixels is kept as a rectangle, whose length counts, but dropped as a
    // mosaic, which has no height. A stroke needs a second point, so a mere click leaves none.
    const bool keep = is_stroke_kind(item.kind) ? item.points.size() >= 2
                      : is_area_kind(item.kind)
                          ? std::abs(size.x()) >= MIN_SHAPE_LENGTH && std::abs(size.y()) >= MIN_SHAPE_LENGTH
                          : distance(item.start, item.end) >= MIN_SHAPE_LENGTH;
    if (keep) {
        _items.push_back(std::move(item));
        _push_step({Step::Kind::drawn, 0, {}});
    }
    // Repaints even when the item is dropped, because it was visible during the drag.
    return {true, true};
}

} // namespace tkl
