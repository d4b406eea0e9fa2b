#include "platform/shared_library.h"

#include <utility>

namespace tkl::platform
{

SharedLibrary::SharedLibrary(SharedLibrary &&other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)),
      error_(std::move(other.error_))
{
}

SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept
{
    if (this != &other) {
        SharedLibrary old(std::move(*this));
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
        error_ = std::move(other.error_);
    }
    return *this;
}

SharedLibrary SharedLibrary::open_first(const QStringList &paths)
{
    SharedLibrary library;
    for (const QString &path : paths) {
        library = open(path);
        if (library.loaded())
            break;
    }
    return library;
}

} // namespace tkl::platform
