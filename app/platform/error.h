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

} // namespace tkl
