#include "recorder_test_util.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace tkl::test
{

void write_script(const QString &path, const QByteArray &body)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("#!/bin/sh\n" + body) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
    // Closed before it can be run, since Linux refuses to execute a file still open for writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace tkl::test
