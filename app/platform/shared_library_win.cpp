#include "platform/shared_library.h"

#include <QDir>

#include <windows.h>

namespace tkl::platform
{

SharedLibrary::~SharedLibrary()
{
    if (handle_)
        ::FreeLibrary(static_cast<HMODULE>(handle_));
}

SharedLibrary SharedLibrary::open(const QString &path)
{
    SharedLibrary library;
    library.path_ = path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    library.handle_ = ::LoadLibraryW(native.c_str());
    if (!library.handle_)
        library.error_ = QStringLiteral("%1: error %2").arg(path).arg(::GetLastError());
    return library;
}

void *SharedLibrary::symbol(const char *name) const
{
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

} // namespace tkl::platform
