#pragma once

#include <QObject>
#include <QPoint>

namespace tkl
{

// Reports right mouse-downs that go to other applications, with the global
// cursor position (an AppKit global event monitor on macOS; nothing elsewhere).
class GlobalRightClickMonitor : public QObject
{
    Q_OBJECT

public:
    explicit GlobalRightClickMonitor(QObject *parent = nullptr);
    ~GlobalRightClickMonitor() override;

    // True when the monitor was installed.
    bool start();
    void stop();
    bool running() const { return token_ != nullptr; }

signals:
    void right_clicked(const QPoint &global_pos);

private:
    void *token_ = nullptr;
};

} // namespace tkl
