/*
 * Loads through LoadLibraryW, keeping the HMODULE as a plain pointer so the class needs no Windows
 * types in its header.
 */
#include "platform/shared_library.h"

#include <QDir>

#include <windows.h>

namespace tkl::platform
{

SharedLibrary::~SharedLibrary()
{
    if (_handle)
        ::FreeLibrary(static_cast<HMODULE>(_handle));
}

SharedLibrary SharedLibrary::open(const QString &path)
{
    SharedLibrary library;
    library._path = path;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    library._handle = ::LoadLibraryW(native.c_str());
    if (!library._handle)
        library._error = QStringLiteral("%1: error %2").arg(path).arg(::GetLastError());
    return library;
}

void *SharedLibrary::symbol(const char *name) const
{
    // An object without a library answers nullptr here, the same result GetProcAddress gives for a
    // name that is not exported.
    if (!_handle)
        return nullptr;
    return reinterpret_cast<void *>(::GetProcAddress(static_cast<HMODULE>(_handle), name));
}

} // namespace tkl::platform
