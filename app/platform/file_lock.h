#pragma once

// A lock on a file that the system lets go of when the process that holds it
// ends by any means (kill -9 and power loss included), so a lock left behind
// tells of a program that did not finish. The lock is advisory: other
// processes can still read the file.

#include <QByteArray>
#include <QString>

#include <memory>

namespace tkl::platform
{

class FileLock
{
public:
    enum class Outcome {
        acquired, // this object now holds the file
        busy,     // another holder (this or another process) has it
        failed,   // the file can't be opened for writing or locked
    };

    // Opens `path` (creating it when `create`) and tries to lock it without
    // waiting. The handle is not inherited by child processes.
    static std::unique_ptr<FileLock> try_lock(const QString &path, bool create, Outcome *outcome);

    ~FileLock(); // lets go of the lock; the file stays
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Replaces the file's content. False when the system refused.
    bool write(const QByteArray &content);
    // Deletes the file while still holding it, then lets go.
    void remove();

    const QString &path() const { return _path; }

private:
    FileLock(QString path, qintptr handle) : _path(std::move(path)), _handle(handle) {}
    void _close();

    QString _path;
    qintptr _handle = -1;
};

} // namespace tkl::platform
