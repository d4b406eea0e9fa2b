/*
 * Locks one byte of an open file through LockFileEx, and Windows drops that lock when the handle
 * closes or the process ends. The handle is stored as an integer, with -1 (INVALID_HANDLE_VALUE)
 * for none.
 */
#include "platform/file_lock.h"

#include <QFile>

#include <windows.h>

namespace tkl::platform
{
namespace
{

// The locked byte lies far beyond the content, so readers are not refused.
constexpr DWORD LOCK_OFFSET_HIGH = 0x40000000;

HANDLE handle_of(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

std::unique_ptr<FileLock> FileLock::try_lock(const QString &path, bool create, Outcome *outcome)
{
    const std::wstring native = path.toStdWString();
    // FILE_SHARE_DELETE lets remove() delete the file while this handle is still open. Null
    // security attributes keep child processes from inheriting the handle.
    HANDLE handle = ::CreateFileW(native.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *outcome = Outcome::failed;
        return nullptr;
    }
    OVERLAPPED where = {};
    where.OffsetHigh = LOCK_OFFSET_HIGH;
    // Locks a single byte at the offset in `where`. The error is read before CloseHandle, which
    // could overwrite it.
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        *outcome = ::GetLastError() == ERROR_LOCK_VIOLATION ? Outcome::busy : Outcome::failed;
        ::CloseHandle(handle);
        return nullptr;
    }
    *outcome = Outcome::acquired;
    return std::unique_ptr<FileLock>(new FileLock(path, reinterpret_cast<qintptr>(handle)));
}

FileLock::~FileLock()
{
    _close();
}

bool FileLock::write(const QByteArray &content)
{
    HANDLE handle = handle_of(_handle);
    // SetEndOfFile cuts at the current position, so moving to the start first empties the file.
    if (_handle == -1 || ::SetFilePointer(handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !::SetEndOfFile(handle))
        return false;
    DWORD written = 0;
    return ::WriteFile(handle, content.constData(), static_cast<DWORD>(content.size()), &written, nullptr) &&
           written == static_cast<DWORD>(content.size());
}

void FileLock::remove()
{
    QFile::remove(_path);
    _close();
}

void FileLock::_close()
{
    if (_handle != -1)
        ::CloseHandle(handle_of(_handle));
    // Makes a second call harmless, as when the destructor runs after remove().
    _handle = -1;
}

} // namespace tkl::platform
