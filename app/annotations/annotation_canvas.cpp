/*
 * Turns mouse events on a transparent window into operations on the drawing model and paints the
 * result. Press, move and release go to the model, whose answer decides whether QWidget handles
 * the event instead and whether a repaint is scheduled. Painting copies a cached image of the
 * committed items and draws the item being dragged on top, so a drag does not redraw the whole
 * drawing. The cache follows the model through the removals it records, which are taken during
 * painting. Changing the tool also switches the window between catching the mouse and letting it
 * through.
 */
#include "annotations/annotation_canvas.h"

#include "annotations/canvas_hit_test.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace tkl
{

namespace
{

constexpr int ERASER_RING_RADIUS = 12;

// The eraser's ring as the pointer itself: it follows the pointer wherever it
// goes, and the canvas (which is recorded) never holds it.
QCursor eraser_cursor(qreal ratio)
{
    // 28 pixels: the radius of 12 plus half the 2 pixel pen reaches 13 from the centre at 14,
    // which leaves a pixel for antialiasing.
    constexpr int side = 2 * ERASER_RING_RADIUS + 4;
    // The pixmap is sized in device pixels but drawn in logical ones: at ratio 1.5 it is 42 pixels
    // wide while the painter still sees 28.
    QPixmap ring(QSize(side, side) * ratio);
    ring.setDevicePixelRatio(ratio);
    ring.fill(Qt::transparent);
    QPainter painter(&ring);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(255, 255, 255, 210), 2));
    painter.setBrush(QColor(30, 30, 30, 80));
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), ERASER_RING_RADIUS, ERASER_RING_RADIUS);
    painter.end();
    // The hot spot is the ring's centre, so the point the model receives is the middle of the
    // circle.
    return QCursor(ring, side / 2, side / 2);
}

} // namespace

AnnotationCanvas::AnnotationCanvas(const QRect &rect,
                                   std::shared_ptr<const OverlayWindowSystem> window_system, QWidget *parent)
    : QWidget(parent), _window_system(std::move(window_system))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    set_record_rect(rect);
    // The model starts with "select", so a new canvas lets the mouse through until another tool is
    // set.
    _apply_input_mode();
}

void AnnotationCanvas::set_record_rect(const QRect &rect)
{
    _record_rect = rect;
    setGeometry(rect);
}

void AnnotationCanvas::set_tool(const QString &tool)
{
    _model.set_tool(tool);
    // The input mode is read from the model, so this must follow the model's change of tool.
    _apply_input_mode();
    update();
}

void AnnotationCanvas::set_color(const QColor &color)
{
    _model.set_color(color);
}

void AnnotationCanvas::set_line_width(int width)
{
    _model.set_line_width(width);
}

void AnnotationCanvas::undo()
{
    if (_model.undo()) {
        update();
    }
}

void AnnotationCanvas::clear_all()
{
    _model.clear_all();
    update();
}

void AnnotationCanvas::_apply_input_mode()
{
    const bool pass_through = _model.passes_mouse_through();
    // The attribute governs delivery among Qt's own widgets; the call to the window system covers
    // the window as a whole. Both get the same value so that they cannot disagree.
    setAttribute(Qt::WA_TransparentForMouseEvents, pass_through);
    _window_system->set_mouse_pass_through(this, pass_through);
    if (pass_through) {
        setCursor(Qt::ArrowCursor);
    } else if (_model.tool() == TOOL_ERASER) {
        // The ring is made for the pixel ratio at the moment the tool is chosen.
        setCursor(eraser_cursor(devicePixelRatioF()));
    } else {
        setCursor(Qt::CrossCursor);
    }
}

void AnnotationCanvas::mousePressEvent(QMouseEvent *event)
{
    const AnnotationModel::Outcome outcome = _model.press(event->position(), event->button());
    if (!outcome.accepted) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (outcome.repaint) {
        update();
    }
}

void AnnotationCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const AnnotationModel::Outcome outcome = _model.move(event->position(), event->buttons());
    if (!outcome.accepted) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (outcome.repaint) {
        update();
    }
}

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const AnnotationModel::Outcome outcome = _model.release(event->button());
    if (!outcome.accepted) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (outcome.repaint) {
        update();
    }
}

void AnnotationCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 1, not 0, where the system would let clicks through empty pixels.
    if (!_model.passes_mouse_through() && clicks_pass_transparent_pixels())
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
    paint_annotations(painter);
}

// Between calls the cache holds the first _cached_count committed items. Here it is brought up to
// date in three steps: forget removed items, mend or restart the picture, then add the items it
// lacks.
void AnnotationCanvas::_paint_committed(QPainter &painter)
{
    const std::vector<AnnotationItem> &items = _model.items();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // Both sizes are in device pixels. A cache not yet made has size zero and so counts as one to
    // rebuild.
    bool rebuild = _committed_cache.size() != pixels || _committed_cache.devicePixelRatio() != ratio;
    // A removed item that the picture holds leaves a hole to mend; one that
    // it does not hold yet leaves nothing.
    QRectF damage;
    // An index refers to the list as it was at that removal, so the removals are replayed oldest
    // first and the count is lowered as they go. With 5 items cached, undoing items 4 and 3 takes
    // the count from 5 to 4 to 3; undoing an item 5 that was not yet painted changes nothing.
    for (const AnnotationModel::Removal &removal : _model.take_removals()) {
        if (removal.all) {
            rebuild = true;
        } else if (removal.index < _cached_count) {
            --_cached_count;
            damage |= removal.area;
        }
    }
    if (items.empty()) {
        _committed_cache = QImage();
        _cached_count = 0;
        return;
    }
    // Rounded outward to whole pixels, so the partly covered pixels at the edge are cleared too,
    // then cut to the canvas.
    const QRect mend = damage.toAlignedRect() & rect();
    // Mending more than half the picture costs as much as drawing it anew.
    if (rebuild || _cached_count > items.size() ||
        qint64(mend.width()) * mend.height() * 2 > qint64(width()) * height()) {
        // With the count back at zero, the loop at the end draws the whole list into the blank
        // picture.
        _committed_cache = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _committed_cache.setDevicePixelRatio(ratio);
        _committed_cache.fill(Qt::transparent);
        _cached_count = 0;
    } else if (!mend.isEmpty()) {
        // The hole is cleared and the items that touch it are drawn into it
        // again in their order, clipped to it.
        QPainter cache_painter(&_committed_cache);
        // Drawing a transparent colour over pixels in the normal mode would leave them as they
        // are; Source replaces them. The normal mode must return before the items are drawn.
        cache_painter.setCompositionMode(QPainter::CompositionMode_Source);
        cache_painter.fillRect(mend, Qt::transparent);
        cache_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        cache_painter.setClipRect(mend);
        cache_painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t i = 0; i < _cached_count; ++i) {
            if (painted_bounds(items[i]).intersects(mend)) {
                paint_annotation_item(cache_painter, items[i]);
            }
        }
    }
    // New items can simply go on top because they stand at the end of the list. An item brought
    // back into the middle makes the model ask for a full redraw instead.
    if (_cached_count < items.size()) {
        QPainter cache_painter(&_committed_cache);
        cache_painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t i = _cached_count; i < items.size(); ++i) {
            paint_annotation_item(cache_painter, items[i]);
        }
        _cached_count = items.size();
    }
    painter.drawImage(QPointF(0, 0), _committed_cache);
}

// The dragged item changes with the pointer, so it stays out of the cache until its release
// commits it. Calling this with another painter also takes the model's pending removals, but it
// applies them to the same cache, so the next repaint is still right.
void AnnotationCanvas::paint_annotations(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    _paint_committed(painter);
    if (_model.current_item()) {
        paint_annotation_item(painter, *_model.current_item());
    }
}

} // namespace tkl
