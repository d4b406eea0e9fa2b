#pragma once

#include <QString>

namespace tkl
{

// The status line shown when a command is refused for lack of the Screen
// Recording permission.
inline const QString SCREEN_PERMISSION_REQUIRED_STATUS =
    QStringLiteral("● 시스템 설정에서 화면 기록 권한을 켠 후 앱을 다시 실행해주세요");

// True off macOS; on macOS CoreGraphics' preflight answer, false on failure.
bool screen_capture_authorized();
// True off macOS; on macOS asks when missing and returns the state read again.
bool request_screen_capture_access();
// Checks, asks when missing, and when still missing opens the Screen
// Recording pane 350 ms later.
bool ensure_screen_capture_access();

// The decision of the gate every screenshot and recording command passes.
struct ScreenPermissionGate {
    bool proceed = true;
    QString status_text; // to show (without the reset timer) when refused
};
ScreenPermissionGate require_screen_permission();

} // namespace tkl
