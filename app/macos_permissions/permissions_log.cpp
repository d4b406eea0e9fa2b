/*
 * Appends time-stamped entries to a log file that is opened and closed for each one, so no handle
 * is held between calls. Error entries add the exception's type, its text and the stack beneath
 * the message. Callers log from inside their own catch blocks, so exceptions raised while writing
 * stop here and become warnings in the logging category.
 */
#include "macos_permissions/permissions_log.h"

#include "macos_permissions/log.h"
#include "platform/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <typeinfo>

#if defined(__GNUG__)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace tkl
{
namespace
{

QString type_name(const std::exception &failure)
{
    // typeid on a reference to a polymorphic class gives the dynamic type, so a derived exception
    // appears under its own name and not as std::exception.
    const char *raw = typeid(failure).name();
#if defined(__GNUG__)
    int status = 0;
    // The result is allocated with malloc and must be freed; null means the name could not be
    // demangled, and the raw one is used.
    char *demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (demangled) {
        const QString name = QString::fromLatin1(demangled);
        std::free(demangled);
        return name;
    }
#endif
    return QString::fromLatin1(raw);
}

void append_entry(const QString &text)
{
    try {
        const QString path = permissions_log_path();
        // The result is not checked: without the folder, open() below fails and the entry is
        // dropped.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
        file.write((stamp + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8());
    } catch (const std::exception &e) {
        // Logging never raises.
        qCWarning(macos_permissions_log) << "permissions.log entry lost:" << e.what();
    } catch (...) {
        qCWarning(macos_permissions_log) << "permissions.log entry lost to an unknown exception";
    }
}

} // namespace

QString permissions_log_path()
{
    return QDir::homePath() + QStringLiteral("/Library/Logs/TarnwickLabQK/permissions.log");
}

void log_permission(const QString &message)
{
    append_entry(message);
}

QString permission_error_details(const std::exception &failure)
{
    // Error supplies its message directly; other exceptions offer only bytes, which are read in
    // the local encoding.
    const auto *error = dynamic_cast<const Error *>(&failure);
    const QString text = error ? error->message() : QString::fromLocal8Bit(failure.what());
    QStringList lines{type_name(failure) + QStringLiteral(": ") + text};
    // Inside a catch block the throwing frames are already unwound, so the stack shows the way to
    // the handler, not to the throw.
    for (const QString &frame : current_call_stack())
        lines << QStringLiteral("  at ") + frame;
    return lines.join(QLatin1Char('\n'));
}

void log_permission_error(const QString &message, const std::exception &failure)
{
    // Building the details can throw as well, before append_entry() and its own handlers are
    // reached.
    try {
        append_entry(message + QLatin1Char('\n') + permission_error_details(failure));
    } catch (const std::exception &e) {
        qCWarning(macos_permissions_log) << "permission error not logged:" << e.what();
    } catch (...) {
        qCWarning(macos_permissions_log) << "permission error not logged: unknown exception";
    }
}

} // namespace tkl
