#pragma once

#include "instance/instance_protocol.h"

#include <QString>

#include <memory>
#include <optional>

namespace tkl
{

// The private folder of the one running instance, "tarnwicklabqk" in the
// user's runtime folder ($XDG_RUNTIME_DIR), or "/tmp/tarnwicklabqk-<uid>"
// when there is none. It holds the lock file "lock" (the running instance
// holds it and writes its process id there) and the socket "socket".
//
// The folder must be a real folder (not a link) owned by this user with mode
// 0700: nobody else can then reach the socket or put one in its place. A
// folder that is not private is refused, never repaired.
class InstanceFolder
{
public:
    // Opens the folder at `path` (instance_folder_path()), creating it when
    // missing. Throws Error (a Korean message) when it cannot be made or is
    // not private.
    static std::unique_ptr<InstanceFolder> open(const QString &path);
    ~InstanceFolder();
    InstanceFolder(const InstanceFolder &) = delete;
    InstanceFolder &operator=(const InstanceFolder &) = delete;

    const QString &path() const { return _path; }
    QString socket_path() const;
    QString lock_path() const;

    // Takes the instance lock for the life of this object and writes this
    // process's id into the lock file; false when another process holds it.
    bool try_lock();
    // Whether another process holds the lock now (an instance runs or is
    // starting).
    bool locked_elsewhere() const;

private:
    explicit InstanceFolder(const QString &path) : _path(path) {}
    QString _path;
    int _lock_fd = -1;
};

// The folder's path for this user: in the runtime folder `runtime_dir`
// (XDG_RUNTIME_DIR) when that is an absolute path, else in /tmp by user id.
QString instance_folder_path(const QString &runtime_dir);

// Whether the process `pid` is alive.
bool process_alive(qint64 pid);

// Whether the peer at the other end of the connected local socket `fd` runs
// as this process's user (SO_PEERCRED on Linux, getpeereid elsewhere).
bool peer_is_same_user(qintptr fd);

// A connection to the running instance's socket; nothing when none listens.
// The peer's user is checked.
class InstanceConnection
{
public:
    static std::unique_ptr<InstanceConnection> connect(const QString &socket_path);
    ~InstanceConnection();
    InstanceConnection(const InstanceConnection &) = delete;
    InstanceConnection &operator=(const InstanceConnection &) = delete;

    // Sends the request and waits, without a time limit, for the reply. Throws
    // Error when the connection breaks or the reply cannot be read.
    InstanceReply exchange(const QString &action, const std::optional<QRect> &region = std::nullopt,
                           bool edit = false);

private:
    explicit InstanceConnection(int fd) : _fd(fd) {}
    int _fd = -1;
};

} // namespace tkl
