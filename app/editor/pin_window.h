#pragma once

#include <QImage>
#include <QWidget>

#include <optional>

namespace tkl
{

// A picture pinned to the screen: a frameless window above the others,
// moved by dragging, zoomed with the wheel, copied with Ctrl+C and closed
// with Esc (or a double click). Any number may be open; each deletes itself
// when closed.
class PinWindow : public QWidget
{
    Q_OBJECT

public:
    // `picture` in device pixels of a screen of device pixel ratio `ratio`;
    // shown at its real size with its top left corner at `at`.
    PinWindow(const QImage &picture, qreal ratio, const QPoint &at);

    double zoom() const { return _zoom; }
    void set_zoom(double zoom);
    const QImage &picture() const { return _picture; }

    // Every pin that is open, oldest first.
    static QList<PinWindow *> open_pins();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QImage _picture;
    qreal _ratio;
    double _zoom = 1.0;
    std::optional<QPoint> _drag_offset;
};

} // namespace tkl
