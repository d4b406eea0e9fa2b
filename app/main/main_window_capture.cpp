// MainWindow: the full-screen screenshot, the screen-permission gate and
// the screenshot of a picked rectangle.
#include "main/main_window.h"

#include "capture/screenshot.h"
#include "macos_permissions/screen_permission.h"
#include "main/command_errors.h"

#include <QLabel>
#include <QMessageBox>
#include <QTimer>

namespace tkl
{

bool MainWindow::_require_screen_permission()
{
    const ScreenPermissionGate gate = require_screen_permission();
    if (!gate.proceed) {
        _status->setText(gate.status_text);
        _report(QStringLiteral("gate"), CommandReport::Status::failed, gate.status_text);
    }
    return gate.proceed;
}

void MainWindow::capture_full()
{
    if (!_require_screen_permission())
        return;
    // The wait lets the window leave the screen; a window that is not on
    // screen (hidden or minimised) needs none.
    const bool on_screen = isVisible() && !isMinimized();
    _hide_for_command();
    QTimer::singleShot(on_screen ? 350 : 0, this, &MainWindow::_capture_full_now);
}

void MainWindow::_capture_full_now()
{
    QString path;
    const std::optional<QString> error = error_message_of([&] {
        path = capture_all_monitors(save_dir(), _settings.image_format, _settings.image_quality,
                                    _platform.open_screen_grabber)
                   .path;
    });
    _show_capture_result(path, error);
}

void MainWindow::_capture_rect(const QRect &rect)
{
    QString path;
    const std::optional<QString> error = error_message_of([&] {
        path = capture_region(rect, save_dir(), _settings.image_format, _settings.image_quality,
                              _platform.open_screen_grabber)
                   .path;
    });
    _show_capture_result(path, error);
}

void MainWindow::_show_capture_result(const QString &path, const std::optional<QString> &error)
{
    _show_in_place();
    if (error) {
        _report(QStringLiteral("capture"), CommandReport::Status::failed, *error);
        QMessageBox::critical(this, QStringLiteral("캡처 오류"), *error);
        return;
    }
    raise();
    notify_saved(path);
    _report(QStringLiteral("capture"), CommandReport::Status::ok, {}, path);
}

} // namespace tkl
