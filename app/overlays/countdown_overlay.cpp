/*
 * A frameless badge that stays on top, counts whole seconds down and then reports either the end
 * or a cancel. The start call shows it and runs a one-second timer whose ticks lower _remaining.
 * The last tick, Escape and a right click all go through _end, which hides the badge and emits its
 * one signal LEAVE_MS later. The object has to live on past its own hiding for that signal to be
 * sent.
 */
#include "overlays/countdown_overlay.h"

#include "annotations/overlay_window_system.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tkl
{

// A count of zero or less becomes 1, so at least one full tick passes before the end.
CountdownOverlay::CountdownOverlay(int seconds, const QRect &target, const QString &caption,
                                   std::shared_ptr<const OverlayWindowSystem> window_system)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      _remaining(std::max(1, seconds)), _caption(caption), _window_system(std::move(window_system))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("TarnwickLabQK 카운트다운"));
    setFocusPolicy(Qt::StrongFocus);
    // In the middle of the target, kept on the screen that holds its centre.
    QRect badge(QPoint(), BADGE_SIZE);
    badge.moveCenter(target.center());
    if (const QScreen *screen = QGuiApplication::screenAt(target.center())) {
        const QRect area = screen->geometry();
        // The upper limit is raised to the left edge because std::clamp needs low <= high; a
        // screen narrower than the badge then pins it to the left. On a screen spanning x 0 to
        // 1919 the 220 px badge stops at 1699.
        badge.moveLeft(
            std::clamp(badge.left(), area.left(), std::max(area.left(), area.right() - badge.width())));
        badge.moveTop(
            std::clamp(badge.top(), area.top(), std::max(area.top(), area.bottom() - badge.height())));
    }
    setGeometry(badge);
    _timer = new QTimer(this);
    _timer->setInterval(1000);
    connect(_timer, &QTimer::timeout, this, &CountdownOverlay::_tick);
    if (_window_system)
        _window_system->prepare(this);
}

void CountdownOverlay::start()
{
    show();
    raise();
    _timer->start();
}

void CountdownOverlay::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Escape must reach the badge without a click: it takes the keyboard
    // once the window system has put it on the screen.
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    if (_window_system)
        _window_system->activate_selector_window(this);
    // The keyboard is asked for three times, as the window may not be ready at once. The check
    // keeps a late attempt from taking the keyboard back after _end has released it.
    for (const int delay_ms : {30, 150, 400})
        QTimer::singleShot(delay_ms, this, [this] {
            if (isVisible() && !_ended)
                grabKeyboard();
        });
}

void CountdownOverlay::_tick()
{
    // From 3 the badge shows 3, 2 and 1 for a second each; the third tick ends the count, so 0 is
    // not painted.
    if (--_remaining > 0) {
        update();
        return;
    }
    _end(false);
}

void CountdownOverlay::_end(bool cancelled)
{
    // Escape pressed during the LEAVE_MS wait stops here, so finished and cancelled cannot both be
    // emitted.
    if (_ended)
        return;
    _ended = true;
    _timer->stop();
    releaseKeyboard();
    hide();
    // The window system is given a moment to take the badge off the screen.
    QTimer::singleShot(LEAVE_MS, this, [this, cancelled] {
        // The parameter hides the signal of the same name, hence the explicit this.
        if (cancelled)
            emit this->cancelled();
        else
            emit finished();
    });
}

void CountdownOverlay::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _end(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void CountdownOverlay::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton)
        _end(true);
}

void CountdownOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor(24, 26, 32));
    painter.setPen(QPen(QColor(239, 68, 68), 3));
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
    QFont number = font();
    number.setPixelSize(72);
    number.setBold(true);
    painter.setFont(number);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 8, width(), 96), Qt::AlignCenter, QString::number(_remaining));
    QFont small = font();
    small.setPixelSize(14);
    painter.setFont(small);
    painter.setPen(QColor(200, 204, 214));
    painter.drawText(QRect(8, 104, width() - 16, 36), Qt::AlignCenter | Qt::TextWordWrap, _caption);
}

} // namespace tkl
