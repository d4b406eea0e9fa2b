#pragma once

#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "overlays/recording_control.h"
#include "windows/window_source.h"

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class QFrame;
class QTimer;
class QWidget;

namespace tkl
{

class GlobalRightClickMonitor;

// Everything shown around a running recording: the red frame just outside the
// recorded rectangle, the annotation canvas on it, the toolbar and the control
// bar beside it, and the right-click menu. Follows a recorded window that moves.
// It takes no recording decisions: it reports stop and pause requests.
class RecordingBorderOverlay : public QObject
{
    Q_OBJECT

public:
    static constexpr int FOLLOW_INTERVAL_MS = 180;
    static constexpr int KEEP_ALIVE_INTERVAL_MS = 300;

    // `windows` looks the followed window up (none: it is never found);
    // `window_system` keeps the overlay's windows in front (none: Qt alone).
    explicit RecordingBorderOverlay(const QRect &rect,
                                    std::optional<WindowHandle> window_handle = std::nullopt,
                                    std::shared_ptr<const WindowSource> windows = nullptr,
                                    std::shared_ptr<const OverlayWindowSystem> window_system = nullptr,
                                    QObject *parent = nullptr);
    ~RecordingBorderOverlay() override;

    // Shows every window of the overlay over the next turns of the event
    // loop; `shown` follows once all of them are up.
    void show();
    void close();
    bool is_closed() const { return closed_; }

    void set_elapsed(int seconds);
    void set_paused(bool paused);
    void set_annotation_tool(const QString &tool);
    void undo_annotation();
    void clear_annotations();
    void show_context_menu(const QPoint &pos);

    QRect rect() const { return rect_; }
    std::optional<WindowHandle> window_handle() const { return window_handle_; }
    // The parts; null after close().
    RecordingControl *control() const { return control_; }
    AnnotationCanvas *canvas() const { return canvas_; }
    AnnotationToolbar *toolbar() const { return toolbar_; }
    GlobalRightClickMonitor *monitor() const { return monitor_; }
    const QList<QFrame *> &edges() const { return edges_; } // top, bottom, left, right
    QTimer *follow_timer() const { return follow_timer_; }
    QTimer *keep_alive_timer() const { return keep_alive_timer_; }

signals:
    void shown();
    void stop_requested();
    void pause_requested();

private:
    void _apply_geometry();
    void _show_frame_and_bars();
    void _keep_overlay_windows_visible();
    void _follow_window();
    void _change_tool(const QString &tool);
    void _keep_visible_after(int delay_ms);

    QRect rect_;
    std::optional<WindowHandle> window_handle_;
    std::shared_ptr<const WindowSource> windows_;
    std::shared_ptr<const OverlayWindowSystem> window_system_;
    QPointer<RecordingControl> control_;
    QPointer<AnnotationCanvas> canvas_;
    QPointer<AnnotationToolbar> toolbar_;
    GlobalRightClickMonitor *monitor_ = nullptr;
    QList<QFrame *> edges_;
    QTimer *follow_timer_ = nullptr;
    QTimer *keep_alive_timer_ = nullptr;
    bool closed_ = false;
    // The right-click menu while it is open.
    QPointer<QMenu> context_menu_;
};

} // namespace tkl
