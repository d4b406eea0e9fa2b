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
    : QObject(parent), _rect(rect), _place_known(rect.isValid()), _window_handle(window_handle),
      _windows(windows ? std::move(windows) : std::make_shared<NullWindowSource>()),
      _window_system(window_system ? std::move(window_system) : std::make_shared<QtOverlayWindowSystem>())
{
    _control = new RecordingControl;
    connect(_control, &RecordingControl::stop_requested, this, &RecordingBorderOverlay::stop_requested);
    connect(_control, &RecordingControl::pause_requested, this, &RecordingBorderOverlay::pause_requested);

    _canvas = new AnnotationCanvas(_rect, _window_system);

    _toolbar = new AnnotationToolbar;
    connect(_toolbar, &AnnotationToolbar::tool_selected, this, &RecordingBorderOverlay::_change_tool);
    connect(_toolbar, &AnnotationToolbar::color_selected, _canvas, &AnnotationCanvas::set_color);
    connect(_toolbar, &AnnotationToolbar::width_selected, _canvas, &AnnotationCanvas::set_line_width);
    connect(_toolbar, &AnnotationToolbar::undo_requested, _canvas, &AnnotationCanvas::undo);
    connect(_toolbar, &AnnotationToolbar::clear_requested, _canvas, &AnnotationCanvas::clear_all);

    _monitor = new GlobalRightClickMonitor(_window_system, this);
    // Queued: the menu's nested event loop must not run inside the system's
    // event callback that reported the click.
    connect(_monitor, &GlobalRightClickMonitor::right_clicked, this,
            &RecordingBorderOverlay::show_context_menu, Qt::QueuedConnection);

    for (int i = 0; i < 4; ++i) {
        _edges.append(make_edge());
    }
    for (QWidget *part : std::initializer_list<QWidget *>{_control, _canvas, _toolbar})
        _window_system->prepare(part);
    for (QFrame *edge : std::as_const(_edges))
        _window_system->prepare(edge);

    _follow_timer = new QTimer(this);
    _follow_timer->setInterval(FOLLOW_INTERVAL_MS);
    connect(_follow_timer, &QTimer::timeout, this, &RecordingBorderOverlay::_follow_window);
    _keep_alive_timer = new QTimer(this);
    _keep_alive_timer->setInterval(KEEP_ALIVE_INTERVAL_MS);
    connect(_keep_alive_timer, &QTimer::timeout, this,
            &RecordingBorderOverlay::_keep_overlay_windows_visible);
}

RecordingBorderOverlay::~RecordingBorderOverlay()
{
    close();
}

void RecordingBorderOverlay::_apply_geometry()
{
    if (_closed) {
        return;
    }
    if (!_place_known) {
        // The control bar alone, in the top right corner of the main screen.
        const QScreen *primary = QGuiApplication::primaryScreen();
        const QRect available = primary != nullptr ? primary->availableGeometry() : QRect(0, 0, 800, 600);
        _control->adjustSize();
        const QSize control = _control->sizeHint();
        constexpr int MARGIN = 12;
        _control->move(available.right() + 1 - MARGIN - control.width(), available.top() + MARGIN);
        if (_control->isVisible()) {
            _keep_overlay_windows_visible();
        }
        return;
    }
    _canvas->set_record_rect(_rect);

    QScreen *screen = QGuiApplication::screenAt(_rect.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : _rect;

    // The toolbar fits the screen's height (two columns on a short screen);
    // its popups open beside the rectangle, on this screen.
    _toolbar->fit_height(available.height() - 12);
    _toolbar->set_keep_clear(_rect, available);
    _toolbar->adjustSize();
    _control->adjustSize();
    const OverlayPlacement placement =
        // The toolbar's width is fixed per column count; its size hint may be narrower.
        compute_overlay_placement(_rect, available, _toolbar->size(), _control->sizeHint());
    for (int i = 0; i < _edges.size(); ++i) {
        _edges[i]->setGeometry(placement.edges[static_cast<size_t>(i)]);
    }
    _toolbar->move(placement.toolbar);
    _control->move(placement.control);

    if (_canvas->isVisible() || _toolbar->isVisible() || _control->isVisible()) {
        _keep_overlay_windows_visible();
    }
}

void RecordingBorderOverlay::show()
{
    if (_closed) {
        return;
    }
    _apply_geometry();
    if (!_place_known) {
        QTimer::singleShot(0, this, &RecordingBorderOverlay::_show_frame_and_bars);
        return;
    }
    // A window's first appearance costs the event loop tens of milliseconds
    // (the canvas covers the whole rectangle), so the windows come up in
    // turns of their own, canvas first, then the edges, the toolbar and the
    // control bar: the main window and the clock run between them.
    QTimer::singleShot(0, this, [this] {
        if (_closed) {
            return;
        }
        _canvas->show();
        QTimer::singleShot(0, this, &RecordingBorderOverlay::_show_frame_and_bars);
    });
}

void RecordingBorderOverlay::_show_frame_and_bars()
{
    if (_closed) {
        return;
    }
    if (_place_known) {
        for (QFrame *edge : std::as_const(_edges)) {
            edge->show();
        }
        _toolbar->show();
    }
    _control->show();
    _keep_overlay_windows_visible();
    _keep_visible_after(100);
    _keep_alive_timer->start();
    _monitor->start();
    if (_window_handle) {
        _follow_timer->start();
    }
    emit shown();
}

void RecordingBorderOverlay::_keep_visible_after(int delay_ms)
{
    QTimer::singleShot(delay_ms, this, &RecordingBorderOverlay::_keep_overlay_windows_visible);
}

void RecordingBorderOverlay::_keep_overlay_windows_visible()
{
    if (_closed) {
        return;
    }
    // A popup or dialog the user opened (the width list, the colour dialog,
    // a message box) stays above the overlay until it closes.
    if (QWidget *opened = user_window_in_front()) {
        opened->raise();
        return;
    }
    if (!_place_known) {
        _window_system->keep_in_front(_control, false);
        return;
    }
    _window_system->keep_in_front(_canvas, _canvas->tool() == TOOL_SELECT);
    for (QFrame *edge : std::as_const(_edges)) {
        _window_system->keep_in_front(edge, true);
    }
    _window_system->keep_in_front(_toolbar, false);
    _window_system->keep_in_front(_control, false);
}

void RecordingBorderOverlay::_change_tool(const QString &tool)
{
    // Nothing is drawn where the recorded place is not known.
    if (_closed || !_place_known) {
        return;
    }
    const bool was_drawing = drawing();
    _canvas->set_tool(tool);
    _keep_visible_after(0);
    _keep_visible_after(120);
    if (drawing() != was_drawing) {
        emit drawing_changed(drawing());
    }
}

bool RecordingBorderOverlay::drawing() const
{
    return _canvas && _canvas->tool() != TOOL_SELECT;
}

void RecordingBorderOverlay::set_annotation_tool(const QString &tool)
{
    if (_closed || !_place_known) {
        return;
    }
    if (QPushButton *button = _toolbar->tool_buttons().value(tool)) {
        button->setChecked(true);
    }
    _change_tool(tool);
}

void RecordingBorderOverlay::_follow_window()
{
    if (_closed) {
        return;
    }
    const std::optional<WindowInfo> window = get_window_by_handle(*_windows, _window_handle);
    if (!window) {
        return;
    }
    const QRect frame(window->left, window->top, window->width, window->height);
    if (frame != _rect) {
        _rect = frame;
        _apply_geometry();
    }
}

void RecordingBorderOverlay::set_elapsed(int seconds)
{
    if (_control) {
        _control->set_elapsed(seconds);
    }
}

void RecordingBorderOverlay::set_paused(bool paused)
{
    if (_control) {
        _control->set_paused(paused);
    }
}

void RecordingBorderOverlay::undo_annotation()
{
    if (_canvas) {
        _canvas->undo();
    }
}

void RecordingBorderOverlay::clear_annotations()
{
    if (_canvas) {
        _canvas->clear_all();
    }
}

void RecordingBorderOverlay::show_context_menu(const QPoint &pos)
{
    if (_closed) {
        return;
    }
    // The menu runs a nested event loop, in which a stop shortcut may close
    // this overlay and delete it: close() ends the menu, and nothing of this
    // object is touched after exec() unless it still exists and is open.
    const QPointer<RecordingBorderOverlay> self(this);
    QMenu menu;
    _context_menu = &menu;
    QAction *pause = menu.addAction(QStringLiteral("일시정지 / 계속 녹화"));
    QAction *stop = menu.addAction(QStringLiteral("녹화 중지"));
    QAction *chosen = menu.exec(pos);
    if (!self || _closed) {
        return;
    }
    _context_menu = nullptr;
    if (chosen == pause) {
        emit pause_requested();
    } else if (chosen == stop) {
        emit stop_requested();
    }
}

void RecordingBorderOverlay::close()
{
    if (_closed) {
        return;
    }
    _closed = true;
    if (_context_menu) {
        _context_menu->close();
    }
    _follow_timer->stop();
    _keep_alive_timer->stop();
    _monitor->stop();
    for (QFrame *edge : std::as_const(_edges)) {
        edge->close();
        edge->deleteLater();
    }
    _edges.clear();
    close_and_delete(_canvas);
    close_and_delete(_toolbar);
    close_and_delete(_control);
}

} // namespace tkl
