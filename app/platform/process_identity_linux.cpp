#include "platform/process_identity.h"

#include <QFile>

namespace tkl::platform
{

std::optional<ProcessIdentity> process_identity(qint64 pid)
{
    if (pid <= 0)
        return std::nullopt;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "<pid> (<name>) <state> ..."; the name may hold spaces and ")".
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Field 3 is the state, field 22 the start in clock ticks since boot.
    if (fields.size() < 20 || fields.at(0) == "Z" || fields.at(0) == "X")
        return std::nullopt;
    bool ok = false;
    const qint64 started = fields.at(19).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessIdentity{QString::fromUtf8(line.mid(open + 1, close - open - 1)), started};
}

} // namespace tkl::platform
