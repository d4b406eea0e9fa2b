/*
 * Polls the pointer on a timer, looks up the window whose strip is beneath it and paints an
 * outline and title over that window. Showing the selector starts the timer and several attempts
 * to get focus; closing stops the timer. Each tick may replace _current_window, the record that
 * painting and the left click both read. Window records use desktop coordinates, so painting
 * shifts them by the top-left corner of _virtual_geometry.
 */
#include "overlays/window_hover_selector.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScreen>

#include <algorithm>

namespace tkl
{

namespace
{

const QColor RED(QStringLiteral("#EF3E3E"));
const QColor HINT_FILL(20, 27, 31, 205);
const QColor LABEL_FILL(239, 62, 62, 225);
const QString HINT_TEXT =
    QStringLiteral("창 윗부분에 마우스를 올린 뒤 클릭하세요 · ESC 또는 오른쪽 클릭: 취소");

constexpr int FIRST_RETRY_MS = 60;
constexpr int SECOND_RETRY_MS = 180;
constexpr int TITLE_INSET = 10;

// What the hover refresh compares: no window at all is a value of its own,
// distinct from a window without a handle.
using HoverKey = std::optional<std::optional<WindowHandle>>;

HoverKey hover_key(const std::optional<WindowInfo> &window)
{
    if (!window)
        return std::nullopt;
    return HoverKey(std::in_place, window->handle);
}

// QApplication::setActiveWindow is deprecated from Qt 6.5 on, so newer builds ask the widget
// itself.
void make_application_active_window(QWidget *widget)
{
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(widget);
#else
    widget->activateWindow();
#endif
}

} // namespace

QRect hover_hint_rect(int selector_width)
{
    // A width of 1920 gives 960 - 290 = 670, which centres the 580 wide box; below 620 the left
    // edge stays at 20.
    return {std::max(20, selector_width / 2 - 290), 24, 580, 44};
}

QRect hover_outline_rect(const WindowInfo &window, const QPoint &origin)
{
    // The 4 pixel pen straddles the rectangle's edge, so the inset of 2 keeps the stroke inside
    // the window's frame. With an origin at x = -1920, a window at left 100 is drawn from 2020 +
    // 2.
    return QRect(window.left - origin.x(), window.top - origin.y(), window.width, window.height)
        .adjusted(2, 2, -2, -2);
}

QRect hover_title_rect(const QRect &outline)
{
    // An outline 300 wide gets a label of 280, one wider than 440 stays at 420, and one under 20
    // gets 0 instead of a negative width.
    return {outline.left() + 10, outline.top() + 8, std::max(0, std::min(420, outline.width() - 20)), 32};
}

WindowHoverSelector::WindowHoverSelector(std::shared_ptr<const WindowSource> source,
                                         std::shared_ptr<const OverlayWindowSystem> window_system,
                                         int title_bar_height, QWidget *parent)
    : QWidget(parent), _source(std::move(source)), _window_system(std::move(window_system)),
      _title_bar_height(title_bar_height), _hover_timer(this)
{
    if (!_source)
        _source = std::make_shared<NullWindowSource>();
    if (!_window_system)
        _window_system = std::make_shared<QtOverlayWindowSystem>();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        _virtual_geometry = screen->virtualGeometry();
    setGeometry(_virtual_geometry);
    // The window manager does not handle a bypassing window on X11 and gives it no keyboard focus,
    // which Esc needs; hence the explicit activation in showEvent.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                   Qt::BypassWindowManagerHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);

    _hover_timer.setInterval(HOVER_INTERVAL_MS);
    connect(&_hover_timer, &QTimer::timeout, this, &WindowHoverSelector::_refresh_hover);
}

void WindowHoverSelector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    _take_focus();
    _window_system->activate_selector_window(this);
    // Activation can be refused or undone just after showing, so it is repeated. With `this` as
    // context, a pending shot is dropped once the selector is destroyed.
    QTimer::singleShot(FIRST_RETRY_MS, this, &WindowHoverSelector::_retry_activation);
    QTimer::singleShot(SECOND_RETRY_MS, this, &WindowHoverSelector::_retry_activation);
    _hover_timer.start();
    // Outlines a window at once instead of after the first 45 ms tick.
    _refresh_hover();
}

void WindowHoverSelector::closeEvent(QCloseEvent *event)
{
    _hover_timer.stop();
    QWidget::closeEvent(event);
}

void WindowHoverSelector::_take_focus()
{
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void WindowHoverSelector::_retry_activation()
{
    // A quick click or Esc can close the selector before the second retry at 180 ms; it must not
    // take the focus then.
    if (!isVisible())
        return;
    _take_focus();
    make_application_active_window(this);
    _window_system->activate_selector_window(this);
}

void WindowHoverSelector::_refresh_hover()
{
    // Reads the global position, so hovering works without mouse move events reaching the overlay.
    const QPoint pointer = QCursor::pos();
    std::optional<WindowInfo> window =
        window_at_point(*_source, pointer.x(), pointer.y(), true, _title_bar_height);
    // Only the handle is compared: a window that moves or changes its title under the pointer
    // causes no repaint and keeps its earlier record.
    if (hover_key(window) == hover_key(_current_window))
        return;
    _current_window = std::move(window);
    update();
}

void WindowHoverSelector::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Alpha 1, not 0: a fully transparent pixel would let clicks through on some systems.
    painter.fillRect(rect(), QColor(0, 0, 0, 1));

    const QRect hint = hover_hint_rect(width());
    painter.setPen(Qt::NoPen);
    painter.setBrush(HINT_FILL);
    painter.drawRoundedRect(hint, 18, 18);
    painter.setPen(Qt::white);
    painter.drawText(hint, Qt::AlignCenter, HINT_TEXT);

    if (!_current_window)
        return;

    const QRect outline = hover_outline_rect(*_current_window, _virtual_geometry.topLeft());
    painter.setPen(QPen(RED, 4, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, 7, 7);

    const QRect label = hover_title_rect(outline);
    painter.setPen(Qt::NoPen);
    painter.setBrush(LABEL_FILL);
    painter.drawRoundedRect(label, 10, 10);
    const QRect text_area = label.adjusted(TITLE_INSET, 0, -TITLE_INSET, 0);
    // Cuts a long title at the inset: a label 280 wide leaves 260 for text. The clip stays on for
    // whatever this painter draws later.
    painter.setClipRect(text_area);
    painter.setPen(Qt::white);
    painter.drawText(text_area, Qt::AlignVCenter | Qt::AlignLeft, _current_window->title);
}

void WindowHoverSelector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        _cancel();
        return;
    }
    if (event->button() == Qt::LeftButton && _current_window) {
        // The copy stays valid if a slot runs an event loop and the timer, which hide() does not
        // stop, replaces _current_window.
        const WindowInfo window = *_current_window;
        hide();
        emit selected(window);
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowHoverSelector::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void WindowHoverSelector::_cancel()
{
    emit cancelled();
    close();
}

} // namespace tkl
