#pragma once

#include "annotations/annotation_model.h"
#include "annotations/overlay_window_system.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace tkl
{

// A transparent, frameless, always-on-top window over the recorded rectangle.
// With "select" every mouse event passes through to the applications below;
// with any other tool a left drag draws (or erases) through AnnotationModel.
class AnnotationCanvas : public QWidget
{
    Q_OBJECT

public:
    // `window_system` lets the mouse through while the tool is "select".
    AnnotationCanvas(const QRect &rect, std::shared_ptr<const OverlayWindowSystem> window_system,
                     QWidget *parent = nullptr);

    QRect record_rect() const { return _record_rect; }
    void set_record_rect(const QRect &rect);

    const QString &tool() const { return _model.tool(); }
    void set_tool(const QString &tool);
    void set_color(const QColor &color);
    void set_line_width(int width);
    void undo();
    void clear_all();

    const AnnotationModel &model() const { return _model; }

    // Paints the drawing as a repaint does (committed items and the item being
    // drawn), onto any painter. The eraser's ring is the pointer, not painted.
    void paint_annotations(QPainter &painter);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _apply_input_mode();
    void _paint_committed(QPainter &painter);

    std::shared_ptr<const OverlayWindowSystem> _window_system;
    AnnotationModel _model;
    QRect _record_rect;
    // The committed items drawn once: new items are added to the picture; a
    // removal mends only the area the removed item covered (the items there
    // are drawn again, clipped to it); it is drawn anew after a clear or a
    // change of size.
    QImage _committed_cache;
    size_t _cached_count = 0;
};

} // namespace tkl
