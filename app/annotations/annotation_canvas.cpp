#include "annotations/annotation_canvas.h"

#include "annotations/canvas_hit_test.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace tkl
{

namespace
{

constexpr int ERASER_RING_RADIUS = 12;

} // namespace

AnnotationCanvas::AnnotationCanvas(const QRect &rect,
                                   std::shared_ptr<const OverlayWindowSystem> window_system, QWidget *parent)
    : QWidget(parent), window_system_(std::move(window_system))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    set_record_rect(rect);
    _apply_input_mode();
}

void AnnotationCanvas::set_record_rect(const QRect &rect)
{
    record_rect_ = rect;
    setGeometry(rect);
}

void AnnotationCanvas::set_tool(const QString &tool)
{
    model_.set_tool(tool);
    _apply_input_mode();
    update();
}

void AnnotationCanvas::set_color(const QColor &color)
{
    model_.set_color(color);
}

void AnnotationCanvas::set_line_width(int width)
{
    model_.set_line_width(width);
}

void AnnotationCanvas::undo()
{
    if (model_.undo()) {
        update();
    }
}

void AnnotationCanvas::clear_all()
{
    model_.clear_all();
    update();
}

void AnnotationCanvas::_apply_input_mode()
{
    const bool pass_through = model_.passes_mouse_through();
    setAttribute(Qt::WA_TransparentForMouseEvents, pass_through);
    window_system_->set_mouse_pass_through(this, pass_through);
    if (pass_through) {
        setCursor(Qt::ArrowCursor);
    } else if (model_.tool() == TOOL_ERASER) {
        setCursor(Qt::ForbiddenCursor);
    } else {
        setCursor(Qt::CrossCursor);
    }
}

void AnnotationCanvas::mousePressEvent(QMouseEvent *event)
{
    const AnnotationModel::Outcome outcome = model_.press(event->position(), event->button());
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
    const AnnotationModel::Outcome outcome = model_.move(event->position(), event->buttons());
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
    const AnnotationModel::Outcome outcome = model_.release(event->button());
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
    if (!model_.passes_mouse_through() && clicks_pass_transparent_pixels())
        painter.fillRect(rect(), QColor(0, 0, 0, 1));
    paint_annotations(painter);
}

void AnnotationCanvas::_paint_committed(QPainter &painter)
{
    const std::vector<AnnotationItem> &items = model_.items();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    bool rebuild = committed_cache_.size() != pixels || committed_cache_.devicePixelRatio() != ratio;
    // A removed item that the picture holds leaves a hole to mend; one that
    // it does not hold yet leaves nothing.
    QRectF damage;
    for (const AnnotationModel::Removal &removal : model_.take_removals()) {
        if (removal.all) {
            rebuild = true;
        } else if (removal.index < cached_count_) {
            --cached_count_;
            damage |= removal.area;
        }
    }
    if (items.empty()) {
        committed_cache_ = QImage();
        cached_count_ = 0;
        return;
    }
    const QRect mend = damage.toAlignedRect() & rect();
    // Mending more than half the picture costs as much as drawing it anew.
    if (rebuild || cached_count_ > items.size() ||
        qint64(mend.width()) * mend.height() * 2 > qint64(width()) * height()) {
        committed_cache_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        committed_cache_.setDevicePixelRatio(ratio);
        committed_cache_.fill(Qt::transparent);
        cached_count_ = 0;
    } else if (!mend.isEmpty()) {
        // The hole is cleared and the items that touch it are drawn into it
        // again in their order, clipped to it.
        QPainter cache_painter(&committed_cache_);
        cache_painter.setCompositionMode(QPainter::CompositionMode_Source);
        cache_painter.fillRect(mend, Qt::transparent);
        cache_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        cache_painter.setClipRect(mend);
        cache_painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t i = 0; i < cached_count_; ++i) {
            if (painted_bounds(items[i]).intersects(mend)) {
                paint_annotation_item(cache_painter, items[i]);
            }
        }
    }
    if (cached_count_ < items.size()) {
        QPainter cache_painter(&committed_cache_);
        cache_painter.setRenderHint(QPainter::Antialiasing, true);
        for (size_t i = cached_count_; i < items.size(); ++i) {
            paint_annotation_item(cache_painter, items[i]);
        }
        cached_count_ = items.size();
    }
    painter.drawImage(QPointF(0, 0), committed_cache_);
}

void AnnotationCanvas::paint_annotations(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    _paint_committed(painter);
    if (model_.current_item()) {
        paint_annotation_item(painter, *model_.current_item());
    }
    if (model_.tool() == TOOL_ERASER) {
        const QPoint cursor = mapFromGlobal(QCursor::pos());
        if (rect().contains(cursor)) {
            painter.setPen(QPen(QColor(255, 255, 255, 210), 2));
            painter.setBrush(QColor(30, 30, 30, 80));
            painter.drawEllipse(QPointF(cursor), ERASER_RING_RADIUS, ERASER_RING_RADIUS);
        }
    }
}

} // namespace tkl
