#pragma once

#include "annotations/annotation_model.h"

#include <QImage>
#include <QRect>

#include <vector>

namespace tkl
{

// Mosaic cells and the blur's scale, in picture pixels, from an item's width.
int mosaic_cell(int width);
int blur_factor(int width);

// Replaces every pixel of `area` in `image` by the mean of its cell of
// `cell` x `cell` pixels (cells start at the area's top left; a last cell
// narrower than half a cell joins the one before it).
void apply_mosaic(QImage &image, const QRect &area, int cell);
// Replaces every pixel of `area` by a blurred picture of the area (scaled
// down by `factor` and up again, smoothly), read from the area alone.
void apply_blur(QImage &image, const QRect &area, int factor);

// A screenshot being marked up: the grabbed picture, the marks on it (in the
// picture's pixels) and the picture they make together. Mosaic and blur
// replace the pixels under them in that picture; a crop sets the part of it
// that is kept. The picture is kept up to date step by step: a new mark is
// painted over it, a mark taken away has only its area painted anew.
class EditorDocument
{
public:
    explicit EditorDocument(const QImage &picture);

    const QImage &picture() const { return _base; }
    AnnotationModel &model() { return _model; }
    const AnnotationModel &model() const { return _model; }

    // Whether any mark is on the picture (a crop included).
    bool marked() const { return !_model.items().empty(); }

    // The picture with every mark (the crop left aside), brought up to date.
    const QImage &composed();
    // The part the newest crop keeps (within the picture); the whole
    // picture without one.
    QRect crop_rect() const;
    // What is saved: the composed picture within the crop, without alpha.
    QImage output();

private:
    void _paint_items(QPainter &painter, QImage &target, size_t from, const QRect &clip);
    void _render_area(const QRect &area);

    QImage _base;
    AnnotationModel _model;
    QImage _composed;
    // The marks that _composed holds, in order.
    std::vector<AnnotationItem> _rendered;
};

} // namespace tkl
