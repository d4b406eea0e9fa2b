#include "overlays/recording_border_overlay.h"

#include "annotations/annotation_canvas.h"
#include "annotations/annotation_toolbar.h"
#include "overlays/global_right_click_monitor.h"
#include "overlays/overlay_placement.h"
#include "overlays/recording_control.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace tkl
{
namespace
{

QFrame *make_edge()
{
    auto *edge = new QFrame;
    edge->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                         Qt::WindowDoesNotAcceptFocus);
    edge->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    edge->setAttribute(Qt::WA_ShowWithoutActivating, true);
    edge->setStyleSheet(QStringLiteral("background:#EF3E3E;border:none;"));
    return edge;
}

// The popup or modal dialog of this program that is open now, if any.
QWidget *user_window_in_front()
{
    if (QWidget *popup = QApplication::activePopupWidget()) {
        return popup;
    }
    return QApplication::activeModalWidget();
}

template <typename Widget> void close_and_delete(QPointer<Widget> &widget)
{
    if (widget) {
        widget->close();
        widget->deleteLater();
    }
    widget = nullptr;
}

} // namespace

RecordingBorderOverlay::RecordingBorderOverlay(const QRect &rect, std::optional<WindowHandle> window_handle,
                                               std::shared_ptr<const WindowSource> windows,
                                               std::shared_ptr<const OverlayWindowSystem> window_system,
                                               QObject *parent)
    : QObject(parent), rect_(rect), window_handle_(window_handle),
      windows_(windows ? std::move(windows) : std::make_shared<NullWindowSource>()),
      window_system_(window_system ? std::move(window_system) : std::make_shared<QtOverlayWindowSystem>())
{
    control_ = new RecordingControl;
    connect(control_, &RecordingControl::stop_requested, this, &RecordingBorderOverlay::stop_requested);
    connect(control_, &RecordingControl::pause_requested, this, &RecordingBorderOverlay::pause_requested);

    canvas_ = new AnnotationCanvas(rect_, window_system_);

    toolbar_ = new AnnotationToolbar;
    connect(toolbar_, &AnnotationToolbar::tool_selected, this, &RecordingBorderOverlay::_change_tool);
    connect(toolbar_, &AnnotationToolbar::color_selected, canvas_, &AnnotationCanvas::set_color);
    connect(toolbar_, &AnnotationToolbar::width_selected, canvas_, &AnnotationCanvas::set_line_width);
    connect(toolbar_, &AnnotationToolbar::undo_requested, canvas_, &AnnotationCanvas::undo);
    connect(toolbar_, &AnnotationToolbar::clear_requested, canvas_, &AnnotationCanvas::clear_all);

    monitor_ = new GlobalRightClickMonitor(window_system_, this);
    // Queued: the menu's nested event loop must not run inside the system's
    // event callback that reported the click.
    connect(monitor_, &GlobalRightClickMonitor::right_clicked, this,
            &RecordingBorderOverlay::show_context_menu, Qt::QueuedConnection);

    for (int i = 0; i < 4; ++i) {
        edges_.append(make_edge());
    }

    follow_timer_ = new QTimer(this);
    follow_timer_->setInterval(FOLLOW_INTERVAL_MS);
    connect(follow_timer_, &QTimer::timeout, this, &RecordingBorderOverlay::_follow_window);
    keep_alive_timer_ = new QTimer(this);
    keep_alive_timer_->setInterval(KEEP_ALIVE_INTERVAL_MS);
    connect(keep_alive_timer_, &QTimer::timeout, this,
            &RecordingBorderOverlay::_keep_overlay_windows_visible);
}

RecordingBorderOverlay::~RecordingBorderOverlay()
{
    close();
}

void RecordingBorderOverlay::_apply_geometry()
{
    if (closed_) {
        return;
    }
    canvas_->set_record_rect(rect_);

    QScreen *screen = QGuiApplication::screenAt(rect_.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : rect_;

    toolbar_->adjustSize();
    control_->adjustSize();
    const OverlayPlacement placement =
        compute_overlay_placement(rect_, available, toolbar_->sizeHint(), control_->sizeHint());
    for (int i = 0; i < edges_.size(); ++i) {
        edges_[i]->setGeometry(placement.edges[static_cast<size_t>(i)]);
    }
    toolbar_->move(placement.toolbar);
    control_->move(placement.control);

    if (canvas_->isVisible() || toolbar_->isVisible() || control_->isVisible()) {
        _keep_overlay_windows_visible();
    }
}

void RecordingBorderOverlay::show()
{
    if (closed_) {
        return;
    }
    _apply_geometry();
    // A window's first appearance costs the event loop tens of milliseconds
    // (the canvas covers the whole rectangle), so the windows come up in
    // turns of their own, canvas first, then the edges, the toolbar and the
    // control bar: the main window and the clock run between them.
    QTimer::singleShot(0, this, [this] {
        if (closed_) {
            return;
        }
        canvas_->show();
        QTimer::singleShot(0, this, &RecordingBorderOverlay::_show_frame_and_bars);
    });
}

void RecordingBorderOverlay::_show_frame_and_bars()
{
    if (closed_) {
        return;
    }
    for (QFrame *edge : std::as_const(edges_)) {
        edge->show();
    }
    toolbar_->show();
    control_->show();
    _keep_overlay_windows_visible();
    _keep_visible_after(100);
    keep_alive_timer_->start();
    monitor_->start();
    if (window_handle_) {
        follow_timer_->start();
    }
    emit shown();
}

void RecordingBorderOverlay::_keep_visible_after(int delay_ms)
{
    QTimer::singleShot(delay_ms, this, &RecordingBorderOverlay::_keep_overlay_windows_visible);
}

void RecordingBorderOverlay::_keep_overlay_windows_visible()
{
    if (closed_) {
        return;
    }
    // A popup or dialog the user opened (the width list, the colour dialog,
    // a message box) stays above the overlay until it closes.
    if (QWidget *opened = user_window_in_front()) {
        opened->raise();
        return;
    }
    window_system_->keep_in_front(canvas_, canvas_->tool() == TOOL_SELECT);
    for (QFrame *edge : std::as_const(edges_)) {
        window_system_->keep_in_front(edge, true);
    }
    window_system_->keep_in_front(toolbar_, false);
    window_system_->keep_in_front(control_, false);
}

void RecordingBorderOverlay::_change_tool(const QString &tool)
{
    if (closed_) {
        return;
    }
    canvas_->set_tool(tool);
    _keep_visible_after(0);
    _keep_visible_after(120);
}

void RecordingBorderOverlay::set_annotation_tool(const QString &tool)
{
    if (closed_) {
        return;
    }
    if (QPushButton *button = toolbar_->tool_buttons().value(tool)) {
        button->setChecked(true);
    }
    _change_tool(tool);
}

void RecordingBorderOverlay::_follow_window()
{
    if (closed_) {
        return;
    }
    const std::optional<WindowInfo> window = get_window_by_handle(*windows_, window_handle_);
    if (!window) {
        return;
    }
    const QRect frame(window->left, window->top, window->width, window->height);
    if (frame != rect_) {
        rect_ = frame;
        _apply_geometry();
    }
}

void RecordingBorderOverlay::set_elapsed(int seconds)
{
    if (control_) {
        control_->set_elapsed(seconds);
    }
}

void RecordingBorderOverlay::set_paused(bool paused)
{
    if (control_) {
        control_->set_paused(paused);
    }
}

void RecordingBorderOverlay::undo_annotation()
{
    if (canvas_) {
        canvas_->undo();
    }
}

void RecordingBorderOverlay::clear_annotations()
{
    if (canvas_) {
        canvas_->clear_all();
    }
}

void RecordingBorderOverlay::show_context_menu(const QPoint &pos)
{
    if (closed_) {
        return;
    }
    // The menu runs a nested event loop, in which a stop shortcut may close
    // this overlay and delete it: close() ends the menu, and nothing of this
    // object is touched after exec() unless it still exists and is open.
    const QPointer<RecordingBorderOverlay> self(this);
    QMenu menu;
    context_menu_ = &menu;
    QAction *pause = menu.addAction(QStringLiteral("일시정지 / 계속 녹화"));
    QAction *stop = menu.addAction(QStringLiteral("녹화 중지"));
    QAction *chosen = menu.exec(pos);
    if (!self || closed_) {
        return;
    }
    context_menu_ = nullptr;
    if (chosen == pause) {
        emit pause_requested();
    } else if (chosen == stop) {
        emit stop_requested();
    }
}

void RecordingBorderOverlay::close()
{
    if (closed_) {
        return;
    }
    closed_ = true;
    if (context_menu_) {
        context_menu_->close();
    }
    follow_timer_->stop();
    keep_alive_timer_->stop();
    monitor_->stop();
    for (QFrame *edge : std::as_const(edges_)) {
        edge->close();
        edge->deleteLater();
    }
    edges_.clear();
    close_and_delete(canvas_);
    close_and_delete(toolbar_);
    close_and_delete(control_);
}

} // namespace tkl
