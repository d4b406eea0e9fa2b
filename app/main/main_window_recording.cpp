// MainWindow: the recording commands: full-screen recording, the common
// start, pause and resume, the clock and stop.
#include "main/main_window.h"

#include "macos_permissions/microphone_permission.h"
#include "main/command_errors.h"
#include "main/toggle_strip.h"
#include "main/widget_kit.h"
#include "overlays/recording_border_overlay.h"
#include "overlays/recording_control.h"
#include "windows/window_source.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace tkl
{

QString rec_label_text(int elapsed_seconds)
{
    return QStringLiteral("● REC ") + RecordingControl::format_elapsed(elapsed_seconds);
}

QRect MainWindow::virtual_rect() const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry() : QRect();
}

void MainWindow::record_full()
{
    if (!_require_screen_permission())
        return;
    hide();
    QTimer::singleShot(250, this, [this] { start_record_target(virtual_rect()); });
}

void MainWindow::start_record_target(const QRect &rect, const std::optional<QString> &title,
                                     std::optional<WindowHandle> window_handle)
{
    if (recording) {
        show();
        QMessageBox::information(this, QStringLiteral("녹화 중"), QStringLiteral("이미 녹화 중입니다."));
        return;
    }
    if (toggle_strip->microphone->isChecked() &&
        microphone_permission_status() != PermissionStatus::Granted) {
        request_microphone_access();
        show();
        raise();
        status->setText(QString::fromUtf8(STATUS_MICROPHONE_NEEDED));
        return;
    }
    const std::optional<QString> error = error_message_of([&] {
        const RecordTarget target{rect.left(), rect.top(), rect.width(), rect.height(), title};
        // A picked window is recorded by its picture where the system can
        // follow it (X11); elsewhere by its rectangle or title.
        const std::optional<WindowHandle> x11_window =
            window_handle ? _platform.windows->capture_handle(*window_handle) : std::nullopt;
        recorder.start(target, save_dir(), settings.fps, toggle_strip->microphone->isChecked(),
                       toggle_strip->system_audio->isChecked(), toggle_strip->mouse->isChecked(), x11_window);
        recording = true;
        elapsed = 0;
        timer->start(1000);
        record_controls->show();
        stop_btn->setEnabled(true);
        status->setText(QString::fromUtf8(STATUS_RECORDING));
        rec_label->setText(rec_label_text(0));

        recording_overlay = new RecordingBorderOverlay(rect, window_handle, _platform.windows,
                                                       _platform.overlay_windows, this);
        connect(recording_overlay, &RecordingBorderOverlay::stop_requested, this,
                &MainWindow::stop_recording);
        connect(recording_overlay, &RecordingBorderOverlay::pause_requested, this, &MainWindow::pause_resume);
        recording_overlay->show();
        _refresh_shortcut_registration();
    });
    if (error) {
        show();
        raise();
        QMessageBox::critical(this, QStringLiteral("녹화 시작 실패"), *error);
    }
}

void MainWindow::pause_resume()
{
    if (!recording)
        return;
    const bool resuming = recorder.paused;
    const std::optional<QString> error = error_message_of([&] {
        if (resuming)
            recorder.resume();
        else
            recorder.pause();
    });
    if (error) {
        QMessageBox::critical(this, QStringLiteral("녹화 일시정지 오류"), *error);
        return;
    }
    if (!resuming)
        timer->stop();
    if (recording_overlay) {
        recording_overlay->set_paused(!resuming);
        recording_overlay->set_elapsed(elapsed);
    }
    status->setText(QString::fromUtf8(resuming ? STATUS_RECORDING : STATUS_PAUSED));
    if (resuming)
        timer->start(1000);
}

void MainWindow::tick()
{
    ++elapsed;
    rec_label->setText(rec_label_text(elapsed));
    if (recording_overlay)
        recording_overlay->set_elapsed(elapsed);
}

void MainWindow::_close_recording_overlay()
{
    if (!recording_overlay)
        return;
    recording_overlay->close();
    recording_overlay->deleteLater();
    recording_overlay = nullptr;
}

void MainWindow::stop_recording()
{
    if (!recording)
        return;
    recording = false;
    timer->stop();
    _refresh_shortcut_registration();
    _close_recording_overlay();
    stop_btn->setEnabled(false);
    record_controls->hide();
    _restore_main_window();

    const std::optional<QString> error = error_message_of([&] { recorder.stop(); });
    if (error) {
        status->setText(QString::fromUtf8(STATUS_RECORD_FAILED));
        status_timer->start(2400);
        QMessageBox::critical(this, QStringLiteral("녹화 저장 실패"), *error);
        refresh_recent();
        return;
    }
    status->setText(QString::fromUtf8(STATUS_RECORD_SAVED));
    refresh_recent();
    status_timer->start(1800);
}

} // namespace tkl
