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
    tool_ = tool;
    current_item_.reset();
}

void AnnotationModel::set_color(const QColor &color)
{
    if (color.isValid()) {
        color_ = color;
    }
}

void AnnotationModel::set_line_width(int width)
{
    line_width_ = std::max(1, width);
}

bool AnnotationModel::undo()
{
    if (items_.empty()) {
        return false;
    }
    _removed(items_.size() - 1);
    items_.pop_back();
    return true;
}

void AnnotationModel::clear_all()
{
    items_.clear();
    current_item_.reset();
    removals_.assign(1, Removal{0, {}, true});
}

void AnnotationModel::_removed(size_t index)
{
    // Nobody has asked for a long while: as good as everything.
    constexpr size_t MAX_KEPT = 256;
    if (!removals_.empty() && removals_.back().all)
        return;
    if (removals_.size() >= MAX_KEPT) {
        removals_.assign(1, Removal{0, {}, true});
        return;
    }
    removals_.push_back({index, painted_bounds(items_[index]), false});
}

std::vector<AnnotationModel::Removal> AnnotationModel::take_removals()
{
    return std::exchange(removals_, {});
}

double AnnotationModel::eraser_radius() const
{
    return std::max(13.0, 2.5 * line_width_);
}

bool AnnotationModel::_erase_at(const QPointF &point)
{
    const double radius = eraser_radius();
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (_hit_item(*it, point, radius)) {
            const auto at = std::next(it).base();
            _removed(size_t(at - items_.begin()));
            items_.erase(at);
            return true;
        }
    }
    return false;
}

AnnotationModel::Outcome AnnotationModel::press(const QPointF &point, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || tool_ == TOOL_SELECT) {
        return {};
    }
    if (tool_ == TOOL_ERASER) {
        return {true, _erase_at(point)};
    }
    AnnotationItem item;
    item.kind = tool_;
    item.color = color_;
    item.width = line_width_;
    if (is_stroke_kind(tool_)) {
        item.points.append(point);
    } else if (is_shape_kind(tool_)) {
        item.start = point;
        item.end = point;
    } else {
        return {};
    }
    current_item_ = std::move(item);
    return {true, true};
}

AnnotationModel::Outcome AnnotationModel::move(const QPointF &point, Qt::MouseButtons buttons)
{
    const bool left_held = buttons.testFlag(Qt::LeftButton);
    if (tool_ == TOOL_ERASER && left_held) {
        return {true, _erase_at(point)};
    }
    if (!current_item_ || !left_held) {
        return {};
    }
    AnnotationItem &item = *current_item_;
    if (is_stroke_kind(item.kind)) {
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
    if (tool_ == TOOL_ERASER || !current_item_) {
        return {true, false};
    }
    AnnotationItem item = std::move(*current_item_);
    current_item_.reset();
    const bool keep = is_stroke_kind(item.kind) ? item.points.size() >= 2
                                                : distance(item.start, item.end) >= MIN_SHAPE_LENGTH;
    if (keep) {
        items_.push_back(std::move(item));
    }
    return {true, true};
}

} // namespace tkl
