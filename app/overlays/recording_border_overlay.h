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
//
// A recording whose place on the desktop is not known (a window the desktop's
// own chooser picked on Wayland) is given a null rectangle: then only the
// control bar shows, at the top right of the main screen; no frame, canvas
// or toolbar stands around a place that would be a guess.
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
    bool is_closed() const { return _closed; }

    void set_elapsed(int seconds);
    void set_paused(bool paused);
    void set_annotation_tool(const QString &tool);
    void undo_annotation();
    void clear_annotations();
    void show_context_menu(const QPoint &pos);
    // Whether a drawing tool (any but "select") is active.
    bool drawing() const;

    QRect rect() const { return _rect; }
    // Whether the recorded rectangle is known (the frame and drawing shown).
    bool place_known() const { return _place_known; }
    std::optional<WindowHandle> window_handle() const { return _window_handle; }
    // The parts; null after close().
    RecordingControl *control() const { return _control; }
    AnnotationCanvas *canvas() const { return _canvas; }
    AnnotationToolbar *toolbar() const { return _toolbar; }
    GlobalRightClickMonitor *monitor() const { return _monitor; }
    const QList<QFrame *> &edges() const { return _edges; } // top, bottom, left, right
    QTimer *follow_timer() const { return _follow_timer; }
    QTimer *keep_alive_timer() const { return _keep_alive_timer; }

signals:
    void shown();
    void stop_requested();
    void pause_requested();
    // The tool changed from "select" to a drawing tool, or back.
    void drawing_changed(bool drawing);

private:
    void _apply_geometry();
    void _show_frame_and_bars();
    void _keep_overlay_windows_visible();
    void _follow_window();
    void _change_tool(const QString &tool);
    void _keep_visible_after(int delay_ms);

    QRect _rect;
    bool _place_known = true;
    std::optional<WindowHandle> _window_handle;
    std::shared_ptr<const WindowSource> _windows;
    std::shared_ptr<const OverlayWindowSystem> _window_system;
    QPointer<RecordingControl> _control;
    QPointer<AnnotationCanvas> _canvas;
    QPointer<AnnotationToolbar> _toolbar;
    GlobalRightClickMonitor *_monitor = nullptr;
    QList<QFrame *> _edges;
    QTimer *_follow_timer = nullptr;
    QTimer *_keep_alive_timer = nullptr;
    bool _closed = false;
    // The right-click menu while it is open.
    QPointer<QMenu> _context_menu;
};

} // namespace tkl
