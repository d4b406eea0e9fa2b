/*
 * Returns an empty stack, so error entries here carry no frame lines.
 */
#include "macos_permissions/permissions_log.h"

#include <QStringList>

namespace tkl
{

QStringList current_call_stack()
{
    return {};
}

} // namespace tkl
