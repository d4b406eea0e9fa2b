/*
 * Detects a Wayland session from the environment: a declared session type decides alone, and
 * WAYLAND_DISPLAY counts only without one.
 */
#include "platform/session.h"

#include <QString>

namespace tkl::platform
{

bool wayland_session()
{
    const QString declared = qEnvironmentVariable("XDG_SESSION_TYPE").trimmed().toLower();
    if (!declared.isEmpty())
        return declared == QLatin1String("wayland");
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace tkl::platform
