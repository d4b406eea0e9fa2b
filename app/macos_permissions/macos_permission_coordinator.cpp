/*
 * Runs the start-up permission sequence as a chain of delayed steps. Each step schedules what
 * follows it, so the microphone request waits until the screen step has run. The coordinator is
 * passed as the context of each delay, which ties pending steps to its lifetime and so to its
 * parent's.
 */
#include "macos_permissions/macos_permission_coordinator.h"

#include "macos_permissions/bundle_info.h"
#include "macos_permissions/microphone_permission.h"
#include "macos_permissions/permission_system.h"
#include "macos_permissions/permissions_log.h"
#include "macos_permissions/screen_permission.h"
#include "macos_permissions/settings_panes.h"

namespace tkl
{

MacOSPermissionCoordinator::MacOSPermissionCoordinator(QObject *parent) : QObject(parent)
{
}

void MacOSPermissionCoordinator::begin()
{
    if (permission_system().skip_startup_flow) {
        log_permission(QStringLiteral("startup permission flow skipped by environment"));
        return;
    }
    if (!is_packaged_app())
        return;
    schedule_after(900, this, [this] { _screen_step(); });
}

void MacOSPermissionCoordinator::_screen_step()
{
    if (screen_capture_authorized()) {
        log_permission(QStringLiteral("ScreenCapture permission already granted"));
        schedule_after(600, this, [this] { _microphone_step(); });
        return;
    }
    // Both delays count from here: the settings pane opens at 550 ms and the microphone step
    // follows at 2400 ms, which leaves 1850 ms between them.
    if (!request_screen_capture_access())
        schedule_after(550, this, open_screen_recording_settings);
    schedule_after(2400, this, [this] { _microphone_step(); });
}

void MacOSPermissionCoordinator::_microphone_step()
{
    request_microphone_access();
}

MacOSPermissionCoordinator *install_startup_permission_flow(QObject *parent)
{
    auto *coordinator = new MacOSPermissionCoordinator(parent);
    coordinator->begin();
    return coordinator;
}

} // namespace tkl
