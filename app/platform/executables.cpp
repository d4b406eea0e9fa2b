/*
 * Finds an executable, giving the caller's preferred folders precedence over PATH.
 */
#include "platform/executables.h"

#include <QStandardPaths>

namespace tkl::platform
{

QString find_executable(const QString &name, const QStringList &preferred_dirs)
{
    // Qt takes an empty list to mean PATH, so this avoids searching it twice.
    if (!preferred_dirs.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(name, preferred_dirs);
        if (!found.isEmpty())
            return found;
    }
    return QStandardPaths::findExecutable(name);
}

} // namespace tkl::platform
