#pragma once

#include <QString>
#include <QStringList>

namespace tkl::platform
{

// Full path of an executable named `name`: first in each of `preferred_dirs`,
// then on the search path (PATH). Empty when it is nowhere.
QString find_executable(const QString &name, const QStringList &preferred_dirs = {});

} // namespace tkl::platform
