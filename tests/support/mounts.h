#pragma once

// File-system conditions a user meets and a test must make: a read-only file
// or folder, a full disk. The tests run as root in CI, and root writes
// through permission bits, so both are made with mounts when the test runs
// as root.

#include <QString>

namespace tkl::test
{

// `path` (a file or a folder) read-only for every process, root included: a
// read-only bind mount of itself when running as root, else its write
// permission bits removed. Undone when the object goes.
class ReadOnly
{
public:
    explicit ReadOnly(const QString &path);
    ~ReadOnly();
    ReadOnly(const ReadOnly &) = delete;
    ReadOnly &operator=(const ReadOnly &) = delete;
    // Empty when in force, else what went wrong.
    const QString &failure() const { return _failure; }

private:
    QString _path;
    bool _mounted = false;
    QString _failure;
};

// A file system of `bytes` (tmpfs) mounted on the folder `path`, which is
// created. Needs root; failure() says why it could not be made. Unmounted
// when the object goes.
class SmallDisk
{
public:
    SmallDisk(const QString &path, qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    const QString &failure() const { return _failure; }
    // Fills the disk up with one file, leaving less than `left` bytes free.
    void fill(qint64 left = 0);

private:
    QString _path;
    QString _failure;
};

} // namespace tkl::test
