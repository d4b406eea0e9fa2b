/*
 * Checks and requests the screen recording permission through CoreGraphics functions looked up by
 * name at run time. Off macOS the checks and requests succeed without loading anything. A missing
 * library or function is thrown inside the wrapper class, then logged and turned into false by the
 * function that used it. The gate for commands checks first, then asks, then schedules the
 * settings pane.
 */
#include "macos_permissions/screen_permission.h"

#include "macos_permissions/permission_system.h"
#include "macos_permissions/permissions_log.h"
#include "macos_permissions/settings_panes.h"
#include "platform/error.h"
#include "platform/shared_library.h"

namespace tkl
{
namespace
{

extern "C" {
using ScreenAccessFn = bool (*)();
}

// CoreGraphics, loaded afresh for every check and request.
class CoreGraphics
{
public:
    // Throws when loading fails, so preflight() and request() can rely on a loaded library.
    CoreGraphics() : _library(platform::SharedLibrary::open(permission_system().core_graphics_path))
    {
        if (!_library.loaded())
            throw Error(QStringLiteral("CoreGraphics를 불러오지 못했습니다: ") + _library.error());
    }

    bool preflight() const { return call("CGPreflightScreenCaptureAccess"); }
    void request() const { call("CGRequestScreenCaptureAccess"); }

private:
    bool call(const char *name) const
    {
        const auto function = _library.function<ScreenAccessFn>(name);
        if (!function)
            throw Error(QStringLiteral("CoreGraphics에 %1 함수가 없습니다.").arg(QString::fromLatin1(name)));
        return function();
    }

    // Kept as a member so that the library stays open while a function looked up in it runs.
    platform::SharedLibrary _library;
};

} // namespace

bool screen_capture_authorized()
{
    if (!permission_system().macos)
        return true;
    try {
        return CoreGraphics().preflight();
    } catch (const std::exception &e) {
        log_permission_error(QStringLiteral("screen preflight error"), e);
        return false;
    }
}

bool request_screen_capture_access()
{
    if (!permission_system().macos)
        return true;
    try {
        // One instance serves the request and both checks, so they share a single load. The first
        // check avoids asking when the permission is already there.
        const CoreGraphics core_graphics;
        if (core_graphics.preflight())
            return true;
        log_permission(QStringLiteral("requesting ScreenCapture permission"));
        core_graphics.request();
        // The request's own result is dropped in favour of a new check. An approval given after
        // this point is seen only by a later call.
        return core_graphics.preflight();
    } catch (const std::exception &e) {
        log_permission_error(QStringLiteral("screen request error"), e);
        return false;
    }
}

bool ensure_screen_capture_access()
{
    if (screen_capture_authorized())
        return true;
    const bool granted = request_screen_capture_access();
    // The null context lets schedule_after() tie the delay to the application object, as there is
    // no QObject here to own it.
    if (!granted)
        schedule_after(350, nullptr, open_screen_recording_settings);
    return granted;
}

ScreenPermissionGate require_screen_permission()
{
    if (ensure_screen_capture_access())
        return {true, {}};
    return {false, SCREEN_PERMISSION_REQUIRED_STATUS};
}

} // namespace tkl
