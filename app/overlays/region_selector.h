#pragma once

#include "annotations/overlay_window_system.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

namespace tkl
{

// The label shown for a dragged rectangle: "<width> × <height>".
QString size_label_text(const QSize &size);

// Where the size label of `selection` goes. Normally inside the selection
// shrunk by 8 px on every side, at its top-left; when that inner rectangle is
// too small for a label of `text_size`, the label sits just outside the
// selection (below it, or above it when there is no room below), kept within
// `bounds` (the selector's own rectangle).
QRect size_label_rect(const QRect &selection, const QSize &text_size, const QRect &bounds);

// The drag rectangle between a press and a release point, both corners
// inclusive, normalised so that width and height are not negative.
QRect drag_rect(const QPoint &start, const QPoint &end);

// A full-desktop overlay on which the user drags a rectangle. It dims every
// monitor, shows the rectangle as an undimmed hole with a green outline and its
// size, and reports the rectangle in global desktop coordinates.
class RegionSelector : public QWidget
{
    Q_OBJECT

public:
    // The smallest width and height of a drag that counts as a choice.
    static constexpr int MIN_SIZE = 10;

    // `window_system` brings the selector in front of other applications
    // (Qt alone when null).
    explicit RegionSelector(std::shared_ptr<const OverlayWindowSystem> window_system = nullptr);

signals:
    // The chosen rectangle in global logical desktop coordinates. The selector
    // has already hidden itself when this arrives.
    void region_selected(const QRect &rect);
    // Escape, or a drag smaller than MIN_SIZE in either direction.
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _cancel();

    QPoint start;           // press position, the selector's own coordinates
    QPoint end;             // current or release position
    bool selecting = false; // from a left press until its release
    std::shared_ptr<const OverlayWindowSystem> _window_system;
};

} // namespace tkl
