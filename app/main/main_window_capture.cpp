// MainWindow: the full-screen screenshot, the screen-permission gate and
// the screenshot of a picked rectangle.
#include "main/main_window.h"

#include "capture/screenshot.h"
#include "macos_permissions/screen_permission.h"
#include "main/command_errors.h"
#include "platform/background.h"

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
    _save_screenshot(std::nullopt);
}

void MainWindow::_capture_rect(const QRect &rect, const platform::ScreenGrabberOpener &open_grabber)
{
    _save_screenshot(rect, open_grabber);
}

void MainWindow::_save_screenshot(std::optional<QRect> rect,
                                  const platform::ScreenGrabberOpener &open_grabber)
{
    // The screen is opened here, where the screens are known; the grab, the
    // encoding and the writing follow off the window's thread, so that a
    // large screen never stalls the window.
    auto grabber = std::make_shared<std::unique_ptr<platform::ScreenGrabber>>();
    if (const std::optional<QString> error = error_message_of(
            [&] { *grabber = open_grabber ? open_grabber() : _platform.open_screen_grabber(); })) {
        _show_capture_result({}, error);
        return;
    }
    struct Outcome {
        CaptureResult saved;
        std::optional<QString> error;
    };
    auto outcome = std::make_shared<Outcome>();
    // Each capture opens its screen once.
    const GrabberOpener opened = [grabber] { return std::move(*grabber); };
    if (_settings.edit_after_capture || _edit_requested) {
        // Grabbed only: the editor saves what it makes of the picture.
        auto shot = std::make_shared<GrabbedShot>();
        platform::run_in_background(
            this, [=] { outcome->error = error_message_of([&] { *shot = grab_shot(rect, opened); }); },
            [this, outcome, shot] {
                if (outcome->error)
                    _show_capture_result({}, outcome->error);
                else
                    _open_editor(*shot);
            });
        return;
    }
    const QString folder = save_dir();
    const QString format = _settings.image_format;
    const int quality = _settings.image_quality;
    platform::run_in_background(
        this,
        [=] {
            outcome->error = error_message_of([&] {
                outcome->saved = rect ? capture_region(*rect, folder, format, quality, opened)
                                      : capture_all_monitors(folder, format, quality, opened);
            });
        },
        [this, outcome] { _show_capture_result(outcome->saved, outcome->error); });
}

void MainWindow::_show_capture_result(const CaptureResult &saved, const std::optional<QString> &error)
{
    _show_in_place();
    if (error) {
        _report(QStringLiteral("capture"), CommandReport::Status::failed, *error);
        QMessageBox::critical(this, QStringLiteral("캡처 오류"), *error);
        return;
    }
    raise();
    notify_saved(saved.image);
    _report(QStringLiteral("capture"), CommandReport::Status::ok, {}, saved.path);
}

} // namespace tkl
