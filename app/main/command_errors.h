#pragma once

#include "platform/error.h"

#include <QString>

#include <exception>
#include <optional>

namespace tkl
{

// Runs `work` and returns the message of the error it raised, or nothing when
// it finished. The main window's commands show that message to the user.
template <typename Work> std::optional<QString> error_message_of(Work &&work)
{
    try {
        work();
    } catch (const Error &error) {
        return error.message();
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
    return std::nullopt;
}

} // namespace tkl
