/*
 * Shows a picture in a window of its own that can be dragged, zoomed, copied and closed. Size
 * follows from the picture, the screen's ratio and _zoom, all brought together in set_zoom();
 * painting then fills whatever size the window has. A drag lives in _drag_offset from left press
 * to release. Open windows are found through a shared list of guarded pointers, which does not own
 * them.
 */
#include "editor/pin_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tkl
{
namespace
{

// A QPointer turns null when its window is deleted, so the entries need no removal on close.
QList<QPointer<PinWindow>> &pins()
{
    static QList<QPointer<PinWindow>> list;
    return list;
}

constexpr int BORDER = 1;

} // namespace

PinWindow::PinWindow(const QImage &picture, qreal ratio, const QPoint &at)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      _picture(picture), _ratio(ratio > 0 ? ratio : 1.0)
{
    setAttribute(Qt::WA_DeleteOnClose, true);
    setWindowTitle(QStringLiteral("화면에 고정"));
    setToolTip(QStringLiteral("끌어서 옮기기 · 휠로 확대/축소 · Ctrl+C 복사 · Esc 닫기"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
    move(at);
    set_zoom(1.0);
    // Entries of deleted pins are cleared out when the next one opens, which keeps the list from
    // growing.
    pins().removeIf([](const QPointer<PinWindow> &pin) { return pin.isNull(); });
    pins().append(this);
}

QList<PinWindow *> PinWindow::open_pins()
{
    QList<PinWindow *> open;
    // A closed pin may still await its deletion, so a live pointer is not enough: it must be
    // visible too.
    for (const QPointer<PinWindow> &pin : std::as_const(pins()))
        if (pin && pin->isVisible())
            open.append(pin);
    return open;
}

void PinWindow::set_zoom(double zoom)
{
    _zoom = std::clamp(zoom, 0.1, 5.0);
    // The real size is one picture pixel to one pixel of the screen it came from.
    const QSizeF logical = QSizeF(_picture.size()) * _zoom / _ratio;
    // A picture 800 pixels wide from a screen of ratio 2 is 400 wide at zoom 1, and 402 with the
    // border on both sides.
    resize(std::max(8, int(std::lround(logical.width()))) + 2 * BORDER,
           std::max(8, int(std::lround(logical.height()))) + 2 * BORDER);
    update();
}

void PinWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(_zoom - 1.0) > 0.001);
    painter.drawImage(rect().adjusted(BORDER, BORDER, -BORDER, -BORDER), _picture);
    painter.setPen(QPen(hasFocus() ? QColor(0x10, 0xA4, 0x66) : QColor(0x59, 0x61, 0x68), BORDER));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inward puts the one-pixel line on the window's outermost pixels.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void PinWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // Kept from the window's corner to the pointer, so the point that was grabbed stays under
        // the pointer while the window moves.
        _drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        setCursor(Qt::ClosedHandCursor);
        activateWindow();
        setFocus(Qt::MouseFocusReason);
    }
}

void PinWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (_drag_offset && event->buttons().testFlag(Qt::LeftButton))
        move(event->globalPosition().toPoint() - *_drag_offset);
}

void PinWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        _drag_offset.reset();
        setCursor(Qt::OpenHandCursor);
    }
}

void PinWindow::mouseDoubleClickEvent(QMouseEvent *)
{
    close();
}

void PinWindow::wheelEvent(QWheelEvent *event)
{
    // Qt reports 120 for one notch of a common wheel; two notches up multiply the zoom by 1.21.
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        set_zoom(_zoom * std::pow(1.1, steps));
    event->accept();
}

void PinWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
    } else if (event->matches(QKeySequence::Copy)) {
        // The whole picture is copied at its own size, whatever the zoom.
        QGuiApplication::clipboard()->setImage(_picture);
    } else if (event->modifiers() == Qt::ControlModifier && event->key() == Qt::Key_0) {
        set_zoom(1.0);
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace tkl
