#pragma once

#include "annotations/overlay_window_system.h"
#include "windows/window_info.h"
#include "windows/window_source.h"

#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace tkl
{

// The hint box at the top of a selector `selector_width` wide (local coordinates).
QRect hover_hint_rect(int selector_width);
// The red outline of `window`, in the local coordinates of a selector whose
// top-left corner is at `origin` on the desktop.
QRect hover_outline_rect(const WindowInfo &window, const QPoint &origin);
// The title label in the top-left corner of an outline.
QRect hover_title_rect(const QRect &outline);

// A transparent overlay over the whole desktop on which the user picks another
// application's window by pointing at its top strip and clicking. The window
// under the pointer is outlined in red with its title. A left click on it emits
// `selected`; a right click or Esc emits `cancelled`. Either way the selector
// closes itself; it is not shown again.
class WindowHoverSelector : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DEFAULT_TITLE_BAR_HEIGHT = 72;
    static constexpr int HOVER_INTERVAL_MS = 45;

    // Looks windows up in `source` (none: finds no window); `window_system`
    // brings the selector to the front when it is shown (none: Qt alone).
    explicit WindowHoverSelector(std::shared_ptr<const WindowSource> source,
                                 std::shared_ptr<const OverlayWindowSystem> window_system = nullptr,
                                 int title_bar_height = DEFAULT_TITLE_BAR_HEIGHT, QWidget *parent = nullptr);

    // The window whose strip was under the pointer at the last change, as it
    // was read then; this record is what a click emits.
    const std::optional<WindowInfo> &current_window() const { return _current_window; }
    int title_bar_height() const { return _title_bar_height; }

signals:
    // The user picked this window. The selector is hidden when this arrives.
    void selected(const tkl::WindowInfo &window);
    void cancelled();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void _take_focus();
    void _retry_activation();
    void _refresh_hover();
    void _cancel();

    std::shared_ptr<const WindowSource> _source;
    std::shared_ptr<const OverlayWindowSystem> _window_system;
    int _title_bar_height;
    std::optional<WindowInfo> _current_window;
    QRect _virtual_geometry;
    QTimer _hover_timer;
};

} // namespace tkl
