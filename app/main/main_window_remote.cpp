// MainWindow: actions given from outside (the command line, through the
// running instance), and the report of each command's end.
#include "main/main_window.h"

#include <QTimer>

namespace tkl
{

std::optional<QString> MainWindow::perform_action(const QString &action, const std::optional<QRect> &region,
                                                  const CaptureOptions &options)
{
    if (action == QLatin1String("show")) {
        _leave_tray();
        _report(action, CommandReport::Status::ok);
        return std::nullopt;
    }
    if (action == QLatin1String("settings") || action == QLatin1String("shortcuts")) {
        // The dialog runs until the user closes it; the command is done once
        // it is asked for.
        const auto open =
            action == QLatin1String("settings") ? &MainWindow::open_settings : &MainWindow::show_shortcuts;
        QTimer::singleShot(0, this, open);
        _report(action, CommandReport::Status::ok);
        return std::nullopt;
    }
    // The capture, record, pause and stop actions act when their shortcut would.
    const HotkeyEffect effect =
        resolve_hotkey(action, {_recording, _selector_is_active(), !_recording_overlay.isNull()});
    if (effect.kind != HotkeyEffect::Kind::command) {
        if (_recording && !action.endsWith(QLatin1String("_recording")))
            return QStringLiteral("녹화 중에는 캡처하거나 새 녹화를 시작할 수 없습니다.");
        if (!_recording && action.endsWith(QLatin1String("_recording")))
            return QStringLiteral("진행 중인 녹화가 없습니다.");
        return QStringLiteral("영역이나 창을 선택하는 중입니다.");
    }
    // The capture command takes them as it starts.
    _given_options = options;
    if (region && effect.command == &MainWindow::capture_area)
        capture_area_of(*region);
    else if (region && effect.command == &MainWindow::record_area)
        record_area_of(*region);
    else
        (this->*effect.command)();
    _given_options = {};
    return std::nullopt;
}

void MainWindow::_report(const QString &command, CommandReport::Status result, const QString &message,
                         const QString &path)
{
    // A screenshot asked to be edited is done with, whichever way it ended.
    if (command == QLatin1String("capture"))
        _edit_requested = false;
    QString text = message;
    if (text.startsWith(QStringLiteral("● ")))
        text.remove(0, 2);
    emit command_finished({command, result, text, path});
}

} // namespace tkl
