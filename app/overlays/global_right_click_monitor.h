#pragma once

#include "annotations/overlay_window_system.h"

#include <QObject>
#include <QPoint>

#include <memory>

namespace tkl
{

// Reports right mouse-downs that go to other applications, with the global
// cursor position, through the window system's monitor (an AppKit global event
// monitor on macOS; none elsewhere).
class GlobalRightClickMonitor : public QObject
{
    Q_OBJECT

public:
    explicit GlobalRightClickMonitor(std::shared_ptr<const OverlayWindowSystem> window_system,
                                     QObject *parent = nullptr);
    ~GlobalRightClickMonitor() override;

    // True when the monitor was installed.
    bool start();
    void stop();
    bool running() const { return _token != nullptr; }

signals:
    void right_clicked(const QPoint &global_pos);

private:
    std::shared_ptr<const OverlayWindowSystem> _window_system;
    void *_token = nullptr;
};

} // namespace tkl
