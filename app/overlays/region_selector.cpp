#include "overlays/region_selector.h"

#include "overlays/desktop_still.h"
#include "overlays/window_hover_selector.h"

#include <QColor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QRegion>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace tkl
{
namespace
{

const QColor DIM(0, 0, 0, 95);
const QColor GREEN(QStringLiteral("#10A466"));
constexpr int OUTLINE_WIDTH = 3;
constexpr int LABEL_INSET = 8;
// Room between the selection's outline and a label placed outside it.
constexpr int OUTSIDE_GAP = 6;
// Padding of the dark plate behind the label.
constexpr int PLATE_PADDING = 3;

} // namespace

QString size_label_text(const QSize &size)
{
    return QStringLiteral("%1 \u00D7 %2").arg(size.width()).arg(size.height());
}

QRect size_label_rect(const QRect &selection, const QSize &text_size, const QRect &bounds)
{
    const QRect inner = selection.adjusted(LABEL_INSET, LABEL_INSET, -LABEL_INSET, -LABEL_INSET);
    if (inner.width() >= text_size.width() && inner.height() >= text_size.height())
        return inner;

    int top = selection.bottom() + 1 + OUTSIDE_GAP;
    if (top + text_size.height() > bounds.bottom() + 1)
        top = selection.top() - OUTSIDE_GAP - text_size.height();
    top = std::clamp(top, bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - text_size.height()));
    const int left = std::clamp(selection.left(), bounds.left(),
                                std::max(bounds.left(), bounds.right() + 1 - text_size.width()));
    return {QPoint(left, top), text_size};
}

QRect drag_rect(const QPoint &start, const QPoint &end)
{
    return QRect(QPoint(std::min(start.x(), end.x()), std::min(start.y(), end.y())),
                 QSize(std::abs(end.x() - start.x()), std::abs(end.y() - start.y())));
}

QSize saved_size(const QRect &rect, const platform::ScreenScales &scales, bool video)
{
    const QSize size = scales.to_device(rect).size();
    return video ? QSize(size.width() - size.width() % 2, size.height() - size.height() % 2) : size;
}

RegionSelector::RegionSelector(std::shared_ptr<const OverlayWindowSystem> window_system)
    : QWidget(nullptr),
      _window_system(window_system ? std::move(window_system) : std::make_shared<QtOverlayWindowSystem>())
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->virtualGeometry());
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

void RegionSelector::set_still(std::shared_ptr<const DesktopStill> still)
{
    _still = std::move(still);
    update();
}

void RegionSelector::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Take the keyboard, so that Escape reaches the selector without a click.
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    // On macOS a tool window of an inactive application stays behind: the
    // application is activated and the window ordered front, as for the window
    // selector, once now and again while the system settles.
    _window_system->activate_selector_window(this);
    for (const int delay_ms : {60, 180})
        QTimer::singleShot(delay_ms, this, [this] {
            if (isVisible())
                _window_system->activate_selector_window(this);
        });
}

void RegionSelector::paintEvent(QPaintEvent *)
{
    // Every pixel is painted anew (Source), so nothing of an earlier outline
    // or label stays behind.
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect selection = selecting ? drag_rect(start, end) : QRect();
    if (_still) {
        painter.drawImage(rect(), _still->picture());
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setClipRegion(QRegion(rect()) - QRegion(selection));
        painter.fillRect(rect(), DIM);
        painter.setClipping(false);
    } else {
        painter.fillRect(rect(), DIM);
        painter.fillRect(selection, Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (!selecting)
        return;

    painter.setPen(QPen(GREEN, OUTLINE_WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);

    // A screenshot is cut from the still, which may hold more pixels than Qt
    // knows of (a compositor that scales the desktop itself).
    const QRect global(mapToGlobal(selection.topLeft()), selection.size());
    const QString text = size_label_text(_still && !_for_video ? _still->in_picture(global).size()
                                                               : saved_size(global, _scales, _for_video));
    const QFontMetrics metrics = fontMetrics();
    const QSize text_size(metrics.horizontalAdvance(text), metrics.height());
    const QRect label(size_label_rect(selection, text_size, rect()).topLeft(), text_size);
    // The label always sits on a dark plate, so that it reads over light
    // content inside the hole as well as on the dim layer outside it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(label.adjusted(-PLATE_PADDING, -PLATE_PADDING, PLATE_PADDING, PLATE_PADDING), 4,
                            4);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignTop | Qt::AlignLeft, text);
}

void RegionSelector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    start = event->position().toPoint();
    end = start;
    selecting = true;
    update();
}

void RegionSelector::mouseMoveEvent(QMouseEvent *event)
{
    if (!selecting)
        return;
    end = event->position().toPoint();
    update();
}

void RegionSelector::mouseReleaseEvent(QMouseEvent *event)
{
    if (!selecting || event->button() != Qt::LeftButton)
        return;
    end = event->position().toPoint();
    selecting = false;
    const QRect selection = drag_rect(start, end);
    if (selection.width() >= MIN_SIZE && selection.height() >= MIN_SIZE) {
        const QRect global(mapToGlobal(selection.topLeft()), selection.size());
        hide();
        emit region_selected(global);
        return;
    }
    _cancel();
}

void RegionSelector::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _cancel();
        return;
    }
    event->ignore();
}

void RegionSelector::_cancel()
{
    selecting = false;
    emit cancelled();
    close();
}

} // namespace tkl
