#pragma once

#include <QString>

#include <stdexcept>

namespace tkl
{

// A failure that carries one complete, user-facing message. Engines raise it;
// the main window shows message() in a box or the status line.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message) : std::runtime_error(message.toStdString()), _message(message) {}

    const QString &message() const noexcept { return _message; }

private:
    QString _message;
};

// The user said no where the system asked them (a desktop's chooser or
// permission dialog): the command ends as cancelled, with message() saying
// what was refused and how to allow it.
class Declined : public Error
{
public:
    using Error::Error;
};

} // namespace tkl
