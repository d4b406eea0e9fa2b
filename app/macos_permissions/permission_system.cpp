/*
 * Holds the one current description of the outside world and fills in its optional parts.
 * permission_system() gives the override when one is set and otherwise a default built once. The
 * helpers read it afresh on each call, so a replacement takes effect with the next call. An empty
 * path, a null microphone service or an empty scheduler falls back to Qt.
 */
#include "macos_permissions/permission_system.h"

#include <QCoreApplication>
#include <QTimer>

// Set by the build of the macOS application bundle.
#ifndef TKL_PACKAGED_BUILD
#define TKL_PACKAGED_BUILD 0
#endif

namespace tkl
{
namespace
{

std::optional<PermissionSystem> &override_slot()
{
    static std::optional<PermissionSystem> system;
    return system;
}

} // namespace

QString permission_status_name(PermissionStatus status)
{
    switch (status) {
    case PermissionStatus::Granted:
        return QStringLiteral("Granted");
    case PermissionStatus::Denied:
        return QStringLiteral("Denied");
    case PermissionStatus::Undetermined:
        break;
    }
    return QStringLiteral("Undetermined");
}

// The reference may point into the override slot, so don't keep it across set_permission_system()
// or the start or end of a ScopedPermissionSystem.
const PermissionSystem &permission_system()
{
    static const PermissionSystem real = [] {
        PermissionSystem system;
        system.packaged_build = TKL_PACKAGED_BUILD != 0;
        return system;
    }();
    const auto &override = override_slot();
    return override ? *override : real;
}

void set_permission_system(std::optional<PermissionSystem> system)
{
    override_slot() = std::move(system);
}

// The initialiser copies the former override, or its absence, before the body replaces it. The
// destructor puts that copy back, so nested scopes must end in reverse order of creation.
ScopedPermissionSystem::ScopedPermissionSystem(PermissionSystem system) : _previous(override_slot())
{
    override_slot() = std::move(system);
}

ScopedPermissionSystem::~ScopedPermissionSystem()
{
    override_slot() = std::move(_previous);
}

QString running_executable_path()
{
    const QString &injected = permission_system().executable_path;
    if (!injected.isEmpty())
        return injected;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

MicrophonePermissionApi &microphone_api()
{
    if (const auto &injected = permission_system().microphone)
        return *injected;
    static const std::shared_ptr<MicrophonePermissionApi> qt = qt_microphone_permission_api();
    return *qt;
}

void schedule_after(int delay_ms, QObject *context, std::function<void()> work)
{
    if (const Scheduler &schedule = permission_system().schedule) {
        schedule(delay_ms, context, std::move(work));
        return;
    }
    // With no context given, the application object stands in, so the work is dropped once the
    // application is gone. Before there is an application, the timer has no context to cancel it.
    if (!context)
        context = QCoreApplication::instance();
    if (context)
        QTimer::singleShot(delay_ms, context, std::move(work));
    else
        QTimer::singleShot(delay_ms, std::move(work));
}

} // namespace tkl
