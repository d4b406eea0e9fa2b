/*
 * Creates folders with error codes rather than exceptions for file-system failures, and turns a
 * failure into text for the user.
 */
#include "platform/folders.h"

#include <filesystem>

namespace tkl::platform
{

QString system_error_text(const std::error_code &error)
{
    // Comparing with std::errc matches the system's own codes by meaning, such as EACCES for
    // permission_denied.
    if (error == std::errc::no_space_on_device)
        return QStringLiteral("디스크가 가득 찼습니다");
    if (error == std::errc::read_only_file_system)
        return QStringLiteral("읽기 전용 위치입니다");
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return QStringLiteral("권한이 없습니다");
    return QString::fromStdString(error.message());
}

std::optional<QString> make_folder(const QString &path)
{
    const std::filesystem::path folder(path.toStdU16String());
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (!error && std::filesystem::is_directory(folder, error))
        return std::nullopt;
    // Neither call failed, yet the path is no folder; without a code of its own the reason would
    // read like success.
    if (!error)
        error = std::make_error_code(std::errc::not_a_directory);
    return system_error_text(error);
}

} // namespace tkl::platform
