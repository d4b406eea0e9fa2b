// MainWindow: the full-screen screenshot, the screen-permission gate and
// the screenshot of a picked rectangle.
#include "main/main_window.h"

#include "capture/screenshot.h"
#include "macos_permissions/screen_permission.h"
#include "main/command_errors.h"
#include "overlays/countdown_overlay.h"
#include "platform/background.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <utility>

namespace tkl
{

// Runs the screenshot commands that need no selector of their own, and holds the saving path for a
// picked rectangle too. A command passes the permission gate, takes its options, hides the window,
// and waits either for a countdown or for a short timer. `_save_screenshot` then opens the grabber
// on the window's thread and leaves grabbing, encoding and writing to the background. The result
// comes back through `_show_capture_result`, which restores the window before anything is
// reported, or goes to the editor. `_begin_capture` must run before the save, because
// `_capture_after` and `_edit_requested` carry its choices across these asynchronous steps.
bool MainWindow::_require_screen_permission()
{
    const ScreenPermissionGate gate = require_screen_permission();
    if (!gate.proceed) {
        _set_status(gate.status_text);
        _report(QStringLiteral("gate"), CommandReport::Status::failed, gate.status_text);
    }
    return gate.proceed;
}

int MainWindow::_begin_capture()
{
    // The exchange empties `_given_options`, so options from the command line apply to one capture
    // and the next one falls back to the settings.
    const CaptureOptions options = std::exchange(_given_options, {});
    _capture_after = options.after.isEmpty() ? _settings.after_capture : options.after;
    _edit_requested = options.edit;
    // Only an absent delay falls back to the setting: with a setting of 3, a given delay of 0
    // still yields 0.
    return options.delay.value_or(_settings.capture_delay);
}

bool MainWindow::_counting_down() const
{
    // The QPointer turns null once the overlay is destroyed, so it is tested before `remaining()`
    // is called.
    return _countdown && _countdown->remaining() > 0;
}

// With no seconds to count, `then` runs inside this call; otherwise the call returns at once and
// exactly one of the overlay's signals carries the command on.
void MainWindow::_count_down(int seconds, const QRect &target, const QString &caption, const QString &command,
                             std::function<void()> then)
{
    if (seconds <= 0) {
        then();
        return;
    }
    QRect where = target;
    if (where.isEmpty()) {
        // `screenAt` gives null when the pointer lies on no screen; the primary screen and then a
        // fixed rectangle stand in, so the overlay gets a non-empty area.
        const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        where = screen ? screen->geometry() : QRect(0, 0, 800, 600);
    }
    if (_countdown)
        _countdown->deleteLater();
    auto *countdown = new CountdownOverlay(seconds, where, caption, _platform.overlay_windows);
    _countdown = countdown;
    connect(countdown, &CountdownOverlay::finished, this, [this, countdown, then = std::move(then)] {
        // The slot runs inside the overlay's own signal, so deletion is deferred to the event
        // loop.
        countdown->deleteLater();
        then();
    });
    connect(countdown, &CountdownOverlay::cancelled, this, [this, countdown, command] {
        countdown->deleteLater();
        _restore_main_window();
        const QString message = command == QLatin1String("capture") ? QStringLiteral("캡처를 취소했습니다.")
                                                                    : QStringLiteral("녹화를 취소했습니다.");
        _report(command, CommandReport::Status::cancelled, message);
    });
    // Started only after both signals are connected, so neither can be missed.
    countdown->start();
}

void MainWindow::capture_full()
{
    if (!_require_screen_permission())
        return;
    const int delay = _begin_capture();
    // The wait lets the window leave the screen; a window that is not on
    // screen (hidden or minimised) needs none.
    const bool on_screen = isVisible() && !isMinimized();
    // `on_screen` has to be read before this call, since afterwards the window no longer counts as
    // visible.
    _hide_for_command();
    if (delay > 0)
        _count_down(delay, {}, QStringLiteral("Esc: 캡처 취소"), QStringLiteral("capture"),
                    [this] { _capture_full_now(); });
    else
        QTimer::singleShot(on_screen ? 350 : 0, this, &MainWindow::_capture_full_now);
}

void MainWindow::_capture_full_now()
{
    // No rectangle means every monitor.
    _save_screenshot(std::nullopt);
}

void MainWindow::_capture_desktop_picked_window()
{
    // The desktop's chooser picks the window; its whole picture is saved.
    _save_screenshot(std::nullopt, _platform.open_window_picture);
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
    bool declined = false;
    if (const std::optional<QString> error = error_message_of([&] {
            try {
                *grabber = open_grabber ? open_grabber() : _platform.open_screen_grabber();
            } catch (const Declined &) {
                // Noted before rethrowing, because `error_message_of` hands back only text and the
                // exception's type is lost.
                declined = true;
                throw;
            }
        })) {
        _show_capture_result({}, error, declined);
        return;
    }
    struct Outcome {
        CaptureResult saved;
        std::optional<QString> error;
    };
    // Shared by the worker that fills it and the completion that reads it, since this function has
    // returned by then.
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
    // Settings are copied here so the worker reads no member of the window, and a change made
    // meanwhile cannot affect this save.
    const QString folder = save_dir();
    const QString format = _settings.image_format;
    const int quality = _settings.image_quality;
    const bool keep_file = _capture_after != QLatin1String(AFTER_CAPTURE_COPY_ONLY);
    platform::run_in_background(
        this,
        [=] {
            outcome->error = error_message_of([&] {
                if (!keep_file)
                    outcome->saved = grab_picture(rect, opened);
                else
                    outcome->saved = rect ? capture_region(*rect, folder, format, quality, opened)
                                          : capture_all_monitors(folder, format, quality, opened);
            });
        },
        [this, outcome] { _show_capture_result(outcome->saved, outcome->error); });
}

void MainWindow::_show_capture_result(const CaptureResult &saved, const std::optional<QString> &error,
                                      bool declined)
{
    _show_in_place();
    if (error && declined) {
        // The user said no: no fault to show, the status line says what happened.
        _set_status(QString::fromUtf8(STATUS_CAPTURE_DECLINED));
        _status_timer->start(5000);
        _report(QStringLiteral("capture"), CommandReport::Status::cancelled, *error);
        return;
    }
    if (error) {
        // Reported before the message box, which blocks until dismissed; whoever waits for the
        // command's end need not wait for that click.
        _report(QStringLiteral("capture"), CommandReport::Status::failed, *error);
        QMessageBox::critical(this, QStringLiteral("캡처 오류"), *error);
        return;
    }
    _deliver_screenshot(saved, _capture_after);
}

void MainWindow::_deliver_screenshot(const CaptureResult &saved, const QString &after)
{
    raise();
    if (after == QLatin1String(AFTER_CAPTURE_COPY_ONLY)) {
        // No file: the picture goes to the clipboard alone.
        if (!saved.image.isNull())
            QGuiApplication::clipboard()->setImage(saved.image);
        _set_status(QString::fromUtf8(STATUS_COPIED));
        _status_timer->start(1800);
    } else if (after == QLatin1String(AFTER_CAPTURE_SAVE_ONLY)) {
        notify_saved(saved.path, QImage());
        // Comes after `notify_saved`, whose status text it replaces, as nothing was copied.
        _set_status(QString::fromUtf8(STATUS_SAVED_ONLY), saved.path);
    } else {
        // Any value other than the two above ends here and both saves and copies.
        notify_saved(saved.path, saved.image);
    }
    // A copy-only screenshot has no path, so it raises no notice, and the report below carries an
    // empty path.
    if (!saved.path.isEmpty())
        _notice_saved(saved.path, false);
    _report(QStringLiteral("capture"), CommandReport::Status::ok, {}, saved.path);
}

} // namespace tkl
