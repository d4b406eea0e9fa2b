#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tkl
{

// The answers of a permission request (Qt::PermissionStatus from Qt 6.5 on;
// this build also serves Qt versions without it).
enum class PermissionStatus { Undetermined, Granted, Denied };

// "Undetermined", "Granted" or "Denied".
QString permission_status_name(PermissionStatus status);

// The platform's microphone permission service (Qt's QMicrophonePermission
// where Qt has it). Both calls may throw; the callers log and carry on.
class MicrophonePermissionApi
{
public:
    virtual ~MicrophonePermissionApi() = default;
    virtual PermissionStatus check() = 0;
    // Asks the system; calls `answered` on the UI thread once the user chose.
    virtual void request(std::function<void()> answered) = 0;
};

// Qt's microphone permission (Qt 6.5 or later on macOS); elsewhere a service
// whose calls fail with a reason.
std::shared_ptr<MicrophonePermissionApi> qt_microphone_permission_api();

// Runs `work` after `delay_ms` on the event loop, unless `context` is gone.
using Scheduler = std::function<void(int delay_ms, QObject *context, std::function<void()> work)>;

// The outside world the permission code talks to. The defaults are the real
// system's; tests put stand-ins in their place.
struct PermissionSystem {
    // True on macOS: the checks and requests run. Elsewhere every permission
    // is granted and nothing is asked.
    bool macos = false;
    // True when the start-up permission flow is to be left out
    // (TKL_SKIP_STARTUP_PERMISSIONS=1, for tests of a packaged program).
    bool skip_startup_flow = false;
    QString core_graphics_path =
        QStringLiteral("/System/Library/Frameworks/CoreGraphics.framework/CoreGraphics");
    QString open_path = QStringLiteral("/usr/bin/open");
    int open_timeout_ms = 5000;
    // The running executable's path; empty means QCoreApplication's.
    QString executable_path;
    // True in the packaged application build (besides the .app path test).
    bool packaged_build = false;
    // Null means qt_microphone_permission_api().
    std::shared_ptr<MicrophonePermissionApi> microphone;
    // Empty means single-shot QTimers.
    Scheduler schedule;
};

const PermissionSystem &permission_system();
void set_permission_system(std::optional<PermissionSystem> system);

// Sets another system for its lifetime.
class ScopedPermissionSystem
{
public:
    explicit ScopedPermissionSystem(PermissionSystem system);
    ~ScopedPermissionSystem();
    ScopedPermissionSystem(const ScopedPermissionSystem &) = delete;
    ScopedPermissionSystem &operator=(const ScopedPermissionSystem &) = delete;

private:
    std::optional<PermissionSystem> _previous;
};

// The pieces of the current system, with the defaults filled in.
QString running_executable_path();
MicrophonePermissionApi &microphone_api();
void schedule_after(int delay_ms, QObject *context, std::function<void()> work);

} // namespace tkl
