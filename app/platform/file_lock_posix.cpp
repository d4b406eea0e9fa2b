#include "platform/file_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tkl::platform
{

std::unique_ptr<FileLock> FileLock::try_lock(const QString &path, bool create, Outcome *outcome)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
    if (fd < 0) {
        *outcome = Outcome::failed;
        return nullptr;
    }
    // flock belongs to the open file: a second open, even in this process,
    // finds it busy, and the system drops it when the holder ends.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *outcome = errno == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
        ::close(fd);
        return nullptr;
    }
    // The holder before may have deleted the file between our open and lock.
    struct stat opened = {};
    struct stat named = {};
    if (::fstat(fd, &opened) != 0 || ::stat(native.constData(), &named) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
        *outcome = Outcome::busy;
        ::close(fd);
        return nullptr;
    }
    *outcome = Outcome::acquired;
    return std::unique_ptr<FileLock>(new FileLock(path, fd));
}

FileLock::~FileLock()
{
    _close();
}

bool FileLock::write(const QByteArray &content)
{
    const int fd = static_cast<int>(_handle);
    if (fd < 0 || ::ftruncate(fd, 0) != 0)
        return false;
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.constData() + done, static_cast<size_t>(content.size() - done),
                                   static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

void FileLock::remove()
{
    QFile::remove(_path);
    _close();
}

void FileLock::_close()
{
    if (_handle >= 0)
        ::close(static_cast<int>(_handle));
    _handle = -1;
}

} // namespace tkl::platform
