#include "platform/shared_library.h"

#include <QFile>

#include <dlfcn.h>

namespace tkl::platform
{

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        ::dlclose(handle_);
}

SharedLibrary SharedLibrary::open(const QString &path)
{
    SharedLibrary library;
    library.path_ = path;
    library.handle_ = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library.handle_) {
        const char *text = ::dlerror();
        library.error_ = text ? QString::fromLocal8Bit(text) : path;
    }
    return library;
}

void *SharedLibrary::symbol(const char *name) const
{
    return handle_ ? ::dlsym(handle_, name) : nullptr;
}

} // namespace tkl::platform
