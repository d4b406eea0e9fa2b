/*
 * Builds the marked-up picture from a grabbed picture and a list of marks, and does as little
 * painting as it can. composed() compares the model's marks with those already painted in
 * _rendered. Marks added at the end are painted straight over _composed; other changes send the
 * touched area through _render_area(), which starts again from _base. Both ways end in
 * _paint_items(), which hands mosaic and blur to the pixel functions and the rest to the painter.
 * _composed and _rendered must change together, or the next comparison starts from a wrong state.
 */
#include "editor/editor_document.h"

#include <QPainter>

#include <algorithm>

namespace tkl
{

// Width 2 gives the floor of 8, width 4 gives 12 and width 10 gives 30.
int mosaic_cell(int width)
{
    return std::max(8, 3 * width);
}

// Width 2 gives the floor of 6, width 4 gives 8 and width 10 gives 20.
int blur_factor(int width)
{
    return std::max(6, 2 * width);
}

namespace
{

// The cell edges along one side of `length` pixels.
std::vector<int> cell_edges(int length, int cell)
{
    std::vector<int> edges;
    for (int at = 0; at < length; at += cell)
        edges.push_back(at);
    // With cells of 8, a length of 20 gives 0, 8, 16, 20, as the last 4 pixels are half a cell; a
    // length of 19 leaves 3, so 16 is dropped and the last cell runs from 8 to 19.
    if (edges.size() > 1 && length - edges.back() < cell / 2)
        edges.pop_back();
    edges.push_back(length);
    return edges;
}

bool is_effect(const AnnotationItem &item)
{
    return item.kind == TOOL_MOSAIC || item.kind == TOOL_BLUR;
}

// A drag may go in any direction, so the corners are put in order first. Rounding goes outward: a
// pixel touched in part belongs to the area.
QRect item_area(const AnnotationItem &item, const QRect &bounds)
{
    return QRectF(item.start, item.end).normalized().toAlignedRect() & bounds;
}

} // namespace

// The pixels are read and written as QRgb, so the image must have 32 bits per pixel; paintable()
// sees to that for the document's pictures.
void apply_mosaic(QImage &image, const QRect &area_in, int cell)
{
    const QRect area = area_in & image.rect();
    if (area.isEmpty())
        return;
    // The step in cell_edges() must be positive for its loop to end.
    cell = std::max(2, cell);
    const std::vector<int> xs = cell_edges(area.width(), cell);
    const std::vector<int> ys = cell_edges(area.height(), cell);
    for (size_t row = 0; row + 1 < ys.size(); ++row) {
        for (size_t column = 0; column + 1 < xs.size(); ++column) {
            // The sums need 64 bits: at 255 a pixel, 32 bits would overflow after some 16.8
            // million pixels.
            quint64 sum[4] = {};
            const int left = area.left() + xs[column], right = area.left() + xs[column + 1];
            const int top = area.top() + ys[row], bottom = area.top() + ys[row + 1];
            for (int y = top; y < bottom; ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
                for (int x = left; x < right; ++x) {
                    sum[0] += qRed(line[x]);
                    sum[1] += qGreen(line[x]);
                    sum[2] += qBlue(line[x]);
                    sum[3] += qAlpha(line[x]);
                }
            }
            const quint64 count = quint64(right - left) * quint64(bottom - top);
            const QRgb mean =
                qRgba(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count), int(sum[3] / count));
            for (int y = top; y < bottom; ++y) {
                auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
                std::fill(line + left, line + right, mean);
            }
        }
    }
}

void apply_blur(QImage &image, const QRect &area_in, int factor)
{
    const QRect area = area_in & image.rect();
    if (area.isEmpty())
        return;
    // A copy of the area alone keeps neighbouring pixels from bleeding into its edges when it is
    // scaled.
    const QImage part = image.copy(area);
    // An area of 100 x 50 with factor 8 shrinks to 12 x 6. The floor of 1 keeps an area narrower
    // than the factor from shrinking to nothing.
    const QSize small(std::max(1, area.width() / std::max(2, factor)),
                      std::max(1, area.height() / std::max(2, factor)));
    const QImage blurred = part.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(image.format());
    QPainter painter(&image);
    // The blurred pixels replace the old ones, alpha included, instead of being blended over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), blurred);
}

namespace
{

// The picture in a format the painter draws on as it is: a grabbed screen
// (RGB32) is kept and shared, not copied; a picture with alpha is
// premultiplied.
QImage paintable(const QImage &picture)
{
    if (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32_Premultiplied)
        return picture;
    return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

} // namespace

EditorDocument::EditorDocument(const QImage &picture) : _base(paintable(picture))
{
    // With a ratio of 1, painter coordinates are picture pixels, the unit the marks use.
    _base.setDevicePixelRatio(1);
    _composed = _base;
}

// Goes from the newest mark to the oldest and passes over crops that lie outside the picture.
QRect EditorDocument::crop_rect() const
{
    const std::vector<AnnotationItem> &items = _model.items();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->kind == TOOL_CROP) {
            const QRect kept = item_area(*it, _base.rect());
            if (!kept.isEmpty())
                return kept;
        }
    return _base.rect();
}

QImage EditorDocument::output()
{
    return composed().copy(crop_rect()).convertToFormat(QImage::Format_RGB32);
}

// Expects `painter` to be active on `target` and leaves it so. The clip holds back the painter
// alone: mosaic and blur change their whole area, so a caller with a smaller clip must have
// widened it to hold them.
void EditorDocument::_paint_items(QPainter &painter, QImage &target, size_t from, const QRect &clip)
{
    const std::vector<AnnotationItem> &items = _model.items();
    for (size_t i = from; i < items.size(); ++i) {
        const AnnotationItem &item = items[i];
        if (item.kind == TOOL_CROP || !painted_bounds(item).intersects(clip))
            continue;
        if (is_effect(item)) {
            // The painter lets go of the picture while the pixels change.
            painter.end();
            const QRect area = item_area(item, target.rect());
            if (item.kind == TOOL_MOSAIC)
                apply_mosaic(target, area, mosaic_cell(item.width));
            else
                apply_blur(target, area, blur_factor(item.width));
            // begin() resets the painter's state, so the hint and the clip have to be set again
            // for the marks that follow.
            painter.begin(&target);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setClipRect(clip);
        } else {
            paint_annotation_item(painter, item);
        }
    }
}

void EditorDocument::_render_area(const QRect &area)
{
    QPainter painter(&_composed);
    // Source mode puts the grabbed pixels back as they were; SourceOver must return before the
    // marks are blended on top.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(area.topLeft(), _base, area);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setClipRect(area);
    _paint_items(painter, _composed, 0, area);
}

const QImage &EditorDocument::composed()
{
    const std::vector<AnnotationItem> &items = _model.items();
    _model.take_removals(); // the comparison below finds what changed
    // The length of the common beginning. With A B C painted and A C in the model it is 1, so the
    // areas of B and C are painted anew.
    size_t same = 0;
    while (same < items.size() && same < _rendered.size() && items[same] == _rendered[same])
        ++same;
    if (same == _rendered.size() && same == items.size())
        return _composed;
    if (same == _rendered.size()) {
        // Only new marks: painted over the picture in their order.
        QPainter painter(&_composed);
        painter.setRenderHint(QPainter::Antialiasing, true);
        _paint_items(painter, _composed, same, _composed.rect());
    } else {
        // Marks taken away or changed: their area is painted anew from the
        // grabbed picture, widened to every mosaic and blur it reaches,
        // whose cells read pixels around it.
        QRect damage;
        // Both the old and the new marks count: the old place must be cleared and the new one
        // filled.
        for (size_t i = same; i < _rendered.size(); ++i)
            damage |= painted_bounds(_rendered[i]).toAlignedRect();
        for (size_t i = same; i < items.size(); ++i)
            damage |= painted_bounds(items[i]).toAlignedRect();
        damage &= _base.rect();
        // Taking in one effect can make the area reach another, so the search repeats until
        // nothing grows. An effect left half inside would be applied a second time to its pixels
        // outside, which _render_area() does not restore.
        for (bool grew = true; grew;) {
            grew = false;
            for (const AnnotationItem &item : items) {
                if (!is_effect(item))
                    continue;
                const QRect area = item_area(item, _base.rect());
                if (area.intersects(damage) && !damage.contains(area)) {
                    damage |= area;
                    grew = true;
                }
            }
        }
        if (!damage.isEmpty())
            _render_area(damage);
    }
    _rendered = items;
    return _composed;
}

} // namespace tkl
