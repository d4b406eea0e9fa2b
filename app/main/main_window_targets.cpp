// MainWindow: the area and window commands, whose target the user picks on
// the desktop with a selector.
#include "main/main_window.h"

#include "overlays/desktop_still.h"
#include "overlays/region_selector.h"
#include "overlays/window_hover_selector.h"

#include <QApplication>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace tkl
{
namespace
{

QRect frame_of(const WindowInfo &window)
{
    return QRect(window.left, window.top, window.width, window.height);
}

// Replaces the selector kept in `slot` with `fresh`; the old one is released.
template <typename Selector> Selector *keep_selector(QPointer<Selector> &slot, Selector *fresh)
{
    if (slot)
        slot->deleteLater();
    slot = fresh;
    return fresh;
}

// Makes `widget` the application's active window as well as activating it.
void make_active_window(QWidget *widget)
{
    widget->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(widget);
#endif
}

} // namespace

void MainWindow::capture_area()
{
    if (!_require_screen_permission())
        return;
    // The area is chosen on a still picture of the desktop; the screenshot
    // is cut from it.
    _take_still_after(_begin_capture(), [this](std::shared_ptr<const DesktopStill> still) {
        start_selector(&MainWindow::_capture_selected, std::move(still));
    });
}

void MainWindow::capture_area_of(const QRect &rect)
{
    if (!_require_screen_permission())
        return;
    // As a selection would be: cut from a still of the desktop.
    _take_still_after(_begin_capture(), [this, rect](std::shared_ptr<const DesktopStill> still) {
        if (still)
            _capture_rect(rect, [still] { return still->grabber(); });
        else
            _capture_rect(rect);
    });
}

void MainWindow::_take_still_after(int delay, std::function<void(std::shared_ptr<const DesktopStill>)> taken)
{
    // The still is taken once the screen no longer shows this window (nor
    // the delay's count): the taker sees how the window looks before it
    // hides, and waits until the screen no longer shows it.
    if (delay <= 0) {
        auto *taker = new StillTaker(*this, _platform.open_screen_grabber, std::move(taken), this);
        _hide_for_command();
        taker->start();
        return;
    }
    _hide_for_command();
    _count_down(delay, {}, QStringLiteral("Esc: 캡처 취소"), QStringLiteral("capture"),
                [this, taken = std::move(taken)] {
                    (new StillTaker(*this, _platform.open_screen_grabber, taken, this))->start();
                });
}

void MainWindow::capture_window()
{
    if (!_require_screen_permission())
        return;
    const int delay = _begin_capture();
    if (_platform.desktop_picks_windows) {
        // No window selector: the desktop shows its own chooser, which
        // should not offer this window.
        const bool on_screen = isVisible() && !isMinimized();
        _hide_for_command();
        if (delay > 0)
            _count_down(delay, {}, QStringLiteral("Esc: 캡처 취소"), QStringLiteral("capture"),
                        [this] { _capture_desktop_picked_window(); });
        else
            QTimer::singleShot(on_screen ? 160 : 0, this, &MainWindow::_capture_desktop_picked_window);
        return;
    }
    _hide_for_command();
    if (delay > 0)
        _count_down(delay, {}, QStringLiteral("Esc: 캡처 취소"), QStringLiteral("capture"),
                    [this] { start_window_selector(&MainWindow::_capture_window_selected); });
    else
        QTimer::singleShot(160, this,
                           [this] { start_window_selector(&MainWindow::_capture_window_selected); });
}

void MainWindow::record_area()
{
    if (!_require_screen_permission())
        return;
    _hide_for_command();
    QTimer::singleShot(180, this, [this] { start_selector(&MainWindow::_record_area_selected); });
}

void MainWindow::record_area_of(const QRect &rect)
{
    if (!_require_screen_permission())
        return;
    // The same wait as before a selector, so the window is gone from what is recorded.
    _hide_for_command();
    QTimer::singleShot(180, this, [this, rect] { start_record_target(rect); });
}

void MainWindow::record_window()
{
    if (!_require_screen_permission())
        return;
    if (_platform.desktop_picks_windows) {
        // The desktop's chooser picks the window as the recording starts;
        // the rectangle stands for the desktop, the window's is never known.
        _hide_for_command();
        QTimer::singleShot(160, this, [this] {
            RecordTarget target{virtual_rect().left(), virtual_rect().top(), virtual_rect().width(),
                                virtual_rect().height(), std::nullopt};
            target.desktop_picks_window = true;
            _start_recording(target, std::nullopt);
        });
        return;
    }
    _hide_for_command();
    QTimer::singleShot(160, this, [this] { start_window_selector(&MainWindow::_record_window_selected); });
}

void MainWindow::start_selector(void (MainWindow::*callback)(const QRect &),
                                std::shared_ptr<const DesktopStill> still)
{
    RegionSelector *fresh = keep_selector(_selector, new RegionSelector(_platform.overlay_windows));
    fresh->set_still(std::move(still));
    fresh->set_for_video(callback == &MainWindow::_record_area_selected);
    connect(fresh, &RegionSelector::region_selected, this, callback);
    connect(fresh, &RegionSelector::cancelled, this, &MainWindow::_show_in_place);
    const QString command =
        callback == &MainWindow::_capture_selected ? QStringLiteral("capture") : QStringLiteral("record");
    connect(fresh, &RegionSelector::cancelled, this, [this, command] {
        _report(command, CommandReport::Status::cancelled, QStringLiteral("영역 선택을 취소했습니다."));
    });
    fresh->show();
}

void MainWindow::start_window_selector(void (MainWindow::*callback)(const WindowInfo &))
{
    WindowHoverSelector *fresh = keep_selector(
        _window_selector, new WindowHoverSelector(_platform.windows, _platform.overlay_windows));
    connect(fresh, &WindowHoverSelector::selected, this, callback);
    connect(fresh, &WindowHoverSelector::cancelled, this, &MainWindow::_restore_main_window);
    const QString command = callback == &MainWindow::_capture_window_selected ? QStringLiteral("capture")
                                                                              : QStringLiteral("record");
    connect(fresh, &WindowHoverSelector::cancelled, this, [this, command] {
        _report(command, CommandReport::Status::cancelled, QStringLiteral("창 선택을 취소했습니다."));
    });
    fresh->show();
    fresh->raise();
    make_active_window(fresh);
    _platform.overlay_windows->activate_selector_window(fresh);
}

void MainWindow::_hide_for_command()
{
    // A window manager may place a window anew when it is shown again: the
    // place is kept so that the window comes back exactly where it was.
    if (isVisible())
        _place_before_hide = Place{saveGeometry(), frameGeometry().topLeft()};
    hide();
}

void MainWindow::_show_in_place()
{
    const std::optional<Place> place = std::exchange(_place_before_hide, std::nullopt);
    // A program kept in the tray stays there after a command.
    if (_in_tray)
        return;
    const bool restore = place && !isVisible();
    if (restore)
        restoreGeometry(place->geometry);
    show();
    // The window manager places a window when it maps it; a move asked for
    // after the map puts the frame back where it was.
    if (restore && !isMaximized() && !isFullScreen() && windowHandle())
        windowHandle()->setFramePosition(place->frame_position);
}

void MainWindow::_restore_main_window()
{
    _show_in_place();
    raise();
    make_active_window(this);
}

void MainWindow::_capture_selected(const QRect &rect)
{
    if (_selector && _selector->still()) {
        const std::shared_ptr<const DesktopStill> still = _selector->still();
        _capture_rect(rect, [still] { return still->grabber(); });
        return;
    }
    QTimer::singleShot(160, this, [this, rect] { _capture_rect(rect); });
}

void MainWindow::_capture_window_selected(const WindowInfo &window)
{
    const QRect frame = frame_of(window);
    QTimer::singleShot(180, this, [this, frame] { _capture_rect(frame); });
}

void MainWindow::_record_area_selected(const QRect &rect)
{
    start_record_target(rect);
}

void MainWindow::_record_window_selected(const WindowInfo &window)
{
    start_record_target(frame_of(window), window.title, window.handle);
}

} // namespace tkl
