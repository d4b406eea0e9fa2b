// MainWindow: the recording commands: full-screen recording, the common
// start, pause and resume, the clock and stop.
#include "main/log.h"
#include "main/main_window.h"
#include "platform/background.h"

#include "macos_permissions/microphone_permission.h"
#include "main/command_errors.h"
#include "main/sound_question.h"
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

#include <algorithm>
#include <utility>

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
    _hide_for_command();
    QTimer::singleShot(250, this, [this] { start_record_target(virtual_rect()); });
}

void MainWindow::_connect_session()
{
    connect(&_session, &RecordingSession::started, this, &MainWindow::_on_recording_started);
    connect(&_session, &RecordingSession::start_failed, this, &MainWindow::_on_start_failed);
    connect(&_session, &RecordingSession::start_declined, this, &MainWindow::_on_start_declined);
    connect(&_session, &RecordingSession::paused_changed, this, &MainWindow::_on_paused_changed);
    connect(&_session, &RecordingSession::pause_failed, this, &MainWindow::_on_pause_failed);
    connect(&_session, &RecordingSession::capture_lost, this, &MainWindow::_on_capture_lost);
    connect(&_session, &RecordingSession::save_notice, this,
            [this](const QString &message) { _save_notice = message; });
    connect(&_session, &RecordingSession::saved, this, &MainWindow::_on_saved);
    connect(&_session, &RecordingSession::save_failed, this, &MainWindow::_on_save_failed);
}

void MainWindow::start_record_target(const QRect &rect, const std::optional<QString> &title,
                                     std::optional<WindowHandle> window_handle)
{
    _start_recording({rect.left(), rect.top(), rect.width(), rect.height(), title}, window_handle);
}

void MainWindow::_start_recording(const RecordTarget &target, std::optional<WindowHandle> window_handle)
{
    const SessionState state = _session.state();
    if (_recording || _checking_sound || (state != SessionState::idle && state != SessionState::finishing)) {
        _show_in_place();
        _report(QStringLiteral("record"), CommandReport::Status::failed,
                QStringLiteral("이미 녹화 중입니다."));
        QMessageBox::information(this, QStringLiteral("녹화 중"), QStringLiteral("이미 녹화 중입니다."));
        return;
    }
    if (_toggle_strip->microphone->isChecked() &&
        microphone_permission_status() != PermissionStatus::Granted) {
        request_microphone_access();
        _show_in_place();
        raise();
        _set_status(QString::fromUtf8(STATUS_MICROPHONE_NEEDED));
        _report(QStringLiteral("record"), CommandReport::Status::failed,
                QString::fromUtf8(STATUS_MICROPHONE_NEEDED));
        return;
    }
    // With the countdown on, the count stands over the target and is gone
    // before the first picture is taken.
    const int countdown =
        _settings.countdown_enabled ? std::clamp(_settings.countdown, MIN_COUNTDOWN, MAX_COUNTDOWN) : 0;
    const QRect over =
        target.desktop_picks_window ? QRect() : QRect(target.left, target.top, target.width, target.height);
    _count_down(countdown, over, QStringLiteral("Esc: 녹화 취소"), QStringLiteral("record"),
                [this, target, window_handle] {
                    const bool microphone = _toggle_strip->microphone->isChecked();
                    const bool system_audio = _toggle_strip->system_audio->isChecked();
                    if (_platform.recorder.sound_server && (microphone || system_audio))
                        _check_sound_then_start(target, window_handle, microphone, system_audio);
                    else
                        _start_session(target, window_handle, microphone, system_audio);
                });
}

void MainWindow::_check_sound_then_start(const RecordTarget &target,
                                         std::optional<WindowHandle> window_handle, bool microphone,
                                         bool system_audio)
{
    const std::shared_ptr<platform::SoundServer> sound = _platform.recorder.sound_server;
    auto answer = std::make_shared<platform::SoundCheck>();
    _checking_sound = true;
    platform::run_in_background(
        this, [=] { *answer = sound->check(microphone, system_audio); },
        [=, this] {
            _checking_sound = false;
            bool with_microphone = microphone;
            bool with_system_audio = system_audio;
            if (!confirm_missing_sound(this, *answer, with_microphone, with_system_audio)) {
                _show_in_place();
                raise();
                _report(QStringLiteral("record"), CommandReport::Status::cancelled,
                        QStringLiteral("녹화를 취소했습니다."));
                return;
            }
            _start_session(target, window_handle, with_microphone, with_system_audio);
        });
}

void MainWindow::_start_session(const RecordTarget &target, std::optional<WindowHandle> window_handle,
                                bool microphone, bool system_audio)
{
    // The session answers with started or start_failed; a start asked for
    // while the last MP4 is being made waits for it.
    _starting_rect =
        target.desktop_picks_window ? QRect() : QRect(target.left, target.top, target.width, target.height);
    _starting_window = window_handle;
    // A picked window is recorded by its picture where the system can follow
    // it (X11); elsewhere by its rectangle or title.
    const std::optional<qint64> x11_window =
        window_handle ? _platform.windows->capture_handle(*window_handle) : std::nullopt;
    _session.start({target, save_dir(), _settings.fps, microphone, system_audio,
                    _toggle_strip->mouse->isChecked(), x11_window});
}

void MainWindow::_on_recording_started()
{
    const std::optional<QString> error = error_message_of([&] {
        _recording = true;
        _elapsed = 0;
        _arm_clock();
        _record_controls->show();
        _stop_btn->setEnabled(true);
        _set_status(QString::fromUtf8(STATUS_RECORDING));
        _rec_label->setText(rec_label_text(0));
        if (_close_when_saved) {
            // The program was asked to close while the recording started.
            stop_recording();
            return;
        }

        _recording_overlay = new RecordingBorderOverlay(_starting_rect, _starting_window, _platform.windows,
                                                        _platform.overlay_windows, this);
        connect(_recording_overlay, &RecordingBorderOverlay::stop_requested, this,
                &MainWindow::stop_recording);
        connect(_recording_overlay, &RecordingBorderOverlay::pause_requested, this,
                &MainWindow::pause_resume);
        connect(_recording_overlay, &RecordingBorderOverlay::drawing_changed, this,
                &MainWindow::_refresh_shortcut_registration);
        _recording_overlay->show();
        _refresh_shortcut_registration();
    });
    if (error) {
        _show_in_place();
        raise();
        _report(QStringLiteral("record"), CommandReport::Status::failed, *error);
        QMessageBox::critical(this, QStringLiteral("녹화 시작 실패"), *error);
        return;
    }
    _report(QStringLiteral("record"), CommandReport::Status::ok);
}

void MainWindow::_on_start_failed(const QString &message)
{
    _report(QStringLiteral("record"), CommandReport::Status::failed, message);
    if (_close_requested) {
        // Ending on the system's request: nobody is there to answer.
        qCWarning(main_log, "recording start failed while closing: %s", qPrintable(message));
    } else {
        _show_in_place();
        raise();
        QMessageBox::critical(this, QStringLiteral("녹화 시작 실패"), message);
    }
    if (std::exchange(_close_when_saved, false))
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::_on_start_declined(const QString &message)
{
    // The user said no in the desktop's dialog: a cancel, told on the
    // status line rather than as a fault.
    _report(QStringLiteral("record"), CommandReport::Status::cancelled, message);
    qCInfo(main_log, "recording declined: %s", qPrintable(message));
    if (!_close_requested) {
        _show_in_place();
        raise();
        _set_status(QString::fromUtf8(STATUS_RECORD_DECLINED));
        _status_timer->start(5000);
    }
    if (std::exchange(_close_when_saved, false))
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::pause_resume()
{
    if (!_recording)
        return;
    const bool pausing = _session.state() == SessionState::recording;
    if (_session.toggle_pause() != CommandOutcome::begun) {
        // A pause or resume is under way.
        _report(QStringLiteral("pause"), CommandReport::Status::failed,
                QStringLiteral("녹화를 일시정지하거나 다시 시작하는 중입니다. 끝난 뒤에 다시 시도해주세요."));
        return;
    }
    // The window shows the new state at once; the clock runs again once the
    // capture delivers (paused_changed).
    if (pausing)
        _timer->stop();
    _elapsed = static_cast<int>(_session.recorded_ms() / 1000);
    if (_recording_overlay) {
        _recording_overlay->set_paused(pausing);
        _recording_overlay->set_elapsed(_elapsed);
    }
    _set_status(QString::fromUtf8(pausing ? STATUS_PAUSED : STATUS_RECORDING));
}

void MainWindow::_on_paused_changed(bool)
{
    _show_recording_state();
    _report(QStringLiteral("pause"), CommandReport::Status::ok);
}

void MainWindow::_on_pause_failed(const QString &message)
{
    // The window takes the state the engine is in after the failure.
    _show_recording_state();
    _report(QStringLiteral("pause"), CommandReport::Status::failed, message);
    QMessageBox::critical(this, QStringLiteral("녹화 일시정지 오류"), message);
}

void MainWindow::_show_recording_state()
{
    if (!_recording)
        return;
    const bool paused = _session.state() == SessionState::paused;
    _elapsed = static_cast<int>(_session.recorded_ms() / 1000);
    _rec_label->setText(rec_label_text(_elapsed));
    if (paused)
        _timer->stop();
    else
        _arm_clock();
    if (_recording_overlay) {
        _recording_overlay->set_paused(paused);
        _recording_overlay->set_elapsed(_elapsed);
    }
    _set_status(QString::fromUtf8(paused ? STATUS_PAUSED : STATUS_RECORDING));
    _update_tray();
}

void MainWindow::_arm_clock()
{
    const qint64 recorded = _session.recorded_ms();
    _timer->start(static_cast<int>(1000 - recorded % 1000));
}

void MainWindow::tick()
{
    // A tick may come a little early or late; it stands for the nearest second.
    _elapsed = static_cast<int>((_session.recorded_ms() + 100) / 1000);
    _rec_label->setText(rec_label_text(_elapsed));
    if (_recording_overlay)
        _recording_overlay->set_elapsed(_elapsed);
    if (_session.state() == SessionState::recording)
        _timer->start(
            static_cast<int>(std::max<qint64>(1, (_elapsed + 1) * 1000LL - _session.recorded_ms())));
}

void MainWindow::_close_recording_overlay()
{
    if (!_recording_overlay)
        return;
    _recording_overlay->close();
    _recording_overlay->deleteLater();
    _recording_overlay = nullptr;
}

void MainWindow::stop_recording()
{
    if (!_recording)
        return;
    _recording = false;
    _update_tray();
    _timer->stop();
    _refresh_shortcut_registration();
    _close_recording_overlay();
    _stop_btn->setEnabled(false);
    _record_controls->hide();
    _restore_main_window();
    // The session makes the MP4 off this thread and answers with saved or
    // save_failed; the window stays usable meanwhile.
    _status_timer->stop();
    _set_status(QString::fromUtf8(STATUS_RECORD_SAVING));
    _session.stop();
}

void MainWindow::_on_capture_lost(const QString &reason)
{
    // A picked window that closed takes its capture with it: no fault, the
    // recording simply ends there.
    const bool window_closed = _starting_window && !_platform.windows->window_by_handle(*_starting_window);
    // The session already makes the MP4 of what was captured.
    stop_recording();
    if (window_closed)
        QMessageBox::information(this, QStringLiteral("녹화 중지"),
                                 QStringLiteral("녹화하던 창이 닫혀서 녹화를 멈췄습니다. 그때까지 "
                                                "녹화된 부분은 저장됩니다."));
    else
        show_capture_lost(this, reason);
}

CaptureLostText capture_lost_text(const QString &reason)
{
    // The recorder's reason: one Korean paragraph, then the capture's own
    // output, which is kept for the details.
    const qsizetype split = reason.indexOf(QStringLiteral("\n\n"));
    QString summary = split < 0 ? reason : reason.left(split);
    const QString details = split < 0 ? QString() : reason.mid(split + 2);
    // X11 refuses the picture once the screen's size or layout has changed.
    if (details.contains(QLatin1String("Cannot get the image data")))
        summary = QStringLiteral("화면 크기나 배치가 바뀌어 더 녹화할 수 없어서 녹화를 멈췄습니다.");
    return {summary + QStringLiteral("\n그때까지 녹화된 부분은 저장됩니다."), details};
}

void show_capture_lost(QWidget *parent, const QString &reason)
{
    const CaptureLostText text = capture_lost_text(reason);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("녹화 중지"), text.message, QMessageBox::Ok,
                    parent);
    box.setDetailedText(text.details);
    box.exec();
}

void MainWindow::_on_saved(const QString &path)
{
    _set_status(QString::fromUtf8(STATUS_RECORD_SAVED), path);
    refresh_recent();
    _status_timer->start(1800);
    _report(QStringLiteral("stop"), CommandReport::Status::ok, {}, path);
    _notice_saved(path, true);
    const QString notice = std::exchange(_save_notice, QString());
    const bool closing = std::exchange(_close_when_saved, false);
    if (!notice.isEmpty()) {
        // Nobody is there to read it while the program ends.
        if (closing || _close_requested)
            qCWarning(main_log, "recording saved: %s", qPrintable(notice));
        else
            QMessageBox::warning(this, QStringLiteral("녹화 저장"), notice);
    }
    if (closing)
        QTimer::singleShot(0, this, &QWidget::close);
}

void MainWindow::_on_save_failed(const QString &message)
{
    _set_status(QString::fromUtf8(STATUS_RECORD_FAILED));
    _status_timer->start(2400);
    _report(QStringLiteral("stop"), CommandReport::Status::failed, message);
    if (_close_requested) {
        // Ending on the system's request: nobody is there to answer; what
        // was captured stays for the recovery at the next start.
        qCWarning(main_log, "recording save failed while closing: %s", qPrintable(message));
    } else {
        QMessageBox::critical(this, QStringLiteral("녹화 저장 실패"), message);
    }
    refresh_recent();
    if (std::exchange(_close_when_saved, false))
        QTimer::singleShot(0, this, &QWidget::close);
}

} // namespace tkl
