#pragma once

#include "annotations/overlay_window_system.h"
#include "platform/screen_scale.h"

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

// The drag rectangle between a press and a release point: a drag of N pixels
// to the right (or left) is N pixels wide, a click is empty.
QRect drag_rect(const QPoint &start, const QPoint &end);

// What the saved file of the logical rectangle `rect` measures: its device
// pixels, and for a video each side rounded down to an even number.
QSize saved_size(const QRect &rect, const platform::ScreenScales &scales, bool video);

class DesktopStill;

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

    // The desktop to select on, taken before the selector opened; without one
    // the live desktop shows through the selector.
    void set_still(std::shared_ptr<const DesktopStill> still);
    const std::shared_ptr<const DesktopStill> &still() const { return _still; }
    // The size label tells the size of a video (even sides) instead of an image.
    void set_for_video(bool video) { _for_video = video; }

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
    std::shared_ptr<const DesktopStill> _still;
    bool _for_video = false;
    platform::ScreenScales _scales = platform::ScreenScales::from_application();
};

} // namespace tkl
