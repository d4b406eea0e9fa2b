#pragma once

#include <QString>

#include <exception>

namespace tkl
{

// ~/Library/Logs/TarnwickLabQK/permissions.log (the same place on every system).
QString permissions_log_path();

// Appends "<local time to the second> <message>\n". Never throws; failures to
// create the folder or to write are ignored.
void log_permission(const QString &message);

// Appends an error entry: the message, then on the following lines the
// failure's type, its text and the call stack where it was caught.
void log_permission_error(const QString &message, const std::exception &failure);

// The lines under an error entry (exposed for tests).
QString permission_error_details(const std::exception &failure);

// The call stack of the caller, one frame a line; empty where unsupported.
QStringList current_call_stack();

} // namespace tkl
