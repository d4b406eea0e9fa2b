/*
 * Moves ownership of a loaded library between objects and tries candidate paths in turn; a null
 * handle marks an object that owns nothing.
 */
#include "platform/shared_library.h"

#include <utility>

namespace tkl::platform
{

SharedLibrary::SharedLibrary(SharedLibrary &&other) noexcept
    : _handle(std::exchange(other._handle, nullptr)), _path(std::move(other._path)),
      _error(std::move(other._error))
{
}

SharedLibrary &SharedLibrary::operator=(SharedLibrary &&other) noexcept
{
    if (this != &other) {
        // The old handle moves into a temporary, so it is released when this block ends.
        SharedLibrary old(std::move(*this));
        _handle = std::exchange(other._handle, nullptr);
        _path = std::move(other._path);
        _error = std::move(other._error);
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
