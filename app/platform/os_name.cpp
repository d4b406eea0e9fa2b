/*
 * Reports the system the program should behave as: the override if one is set, else the platform
 * it was built for. The override is one slot for the whole process, so change it only while no
 * other thread reads it.
 */
#include "platform/os_name.h"

namespace tkl::platform
{
namespace
{

std::optional<QString> &override_slot()
{
    static std::optional<QString> name;
    return name;
}

QString native_os_name()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("Darwin");
#elif defined(Q_OS_WIN)
    return QStringLiteral("Windows");
#else
    return QStringLiteral("Linux");
#endif
}

} // namespace

QString os_name()
{
    const auto &name = override_slot();
    return name ? *name : native_os_name();
}

bool is_macos()
{
    return os_name() == QLatin1String("Darwin");
}
bool is_windows()
{
    return os_name() == QLatin1String("Windows");
}

void set_os_name_override(std::optional<QString> name)
{
    override_slot() = std::move(name);
}

// Saves the earlier override before the body replaces it, so nested scopes unwind correctly when
// destroyed in reverse order.
ScopedOsName::ScopedOsName(const QString &name) : previous_(override_slot())
{
    override_slot() = name;
}

ScopedOsName::~ScopedOsName()
{
    override_slot() = previous_;
}

} // namespace tkl::platform
