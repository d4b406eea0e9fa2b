/*
 * Loads through dlopen and turns its failures into stored text, using a null handle for everything
 * not loaded.
 */
#include "platform/shared_library.h"

#include <QFile>

#include <dlfcn.h>

namespace tkl::platform
{

SharedLibrary::~SharedLibrary()
{
    if (_handle)
        ::dlclose(_handle);
}

SharedLibrary SharedLibrary::open(const QString &path)
{
    SharedLibrary library;
    library._path = path;
    // RTLD_NOW makes an unresolvable function fail here instead of at its first call.
    library._handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library._handle) {
        const char *text = ::dlerror();
        library._error = text ? QString::fromLocal8Bit(text) : path;
    }
    return library;
}

void *SharedLibrary::symbol(const char *name) const
{
    return _handle ? ::dlsym(_handle, name) : nullptr;
}

} // namespace tkl::platform
