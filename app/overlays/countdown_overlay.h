#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>

class QTimer;

namespace tkl
{

class OverlayWindowSystem;

// A small badge that counts whole seconds down over `target` (a screen area,
// global logical coordinates) before a screenshot or a recording starts:
// the number left and a line of text under it. Escape (or a right click on
// the badge) cancels. It leaves the screen before `finished` is emitted, so
// whatever is grabbed after it does not show it.
class CountdownOverlay : public QWidget
{
    Q_OBJECT
public:
    CountdownOverlay(int seconds, const QRect &target, const QString &caption,
                     std::shared_ptr<const OverlayWindowSystem> window_system);

    // Shows the badge and starts counting.
    void start();
    // Seconds still to count; 0 once the count is over.
    int remaining() const { return _remaining; }

    static constexpr QSize BADGE_SIZE{220, 150};
    // How long the badge is given to leave the screen before `finished`.
    static constexpr int LEAVE_MS = 250;

signals:
    // The count reached zero and the badge has left the screen.
    void finished();
    // The user cancelled; the badge has left the screen.
    void cancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _tick();
    void _end(bool cancelled);
    int _remaining;
    QString _caption;
    std::shared_ptr<const OverlayWindowSystem> _window_system;
    QTimer *_timer = nullptr;
    bool _ended = false;
};

} // namespace tkl
