/*
 * Gives a running instance a private folder, a lock and a local socket on POSIX systems, and gives
 * a later start the means to reach it. InstanceFolder::open makes and checks the folder and
 * try_lock claims it; only the lock's holder may listen, because listening deletes the socket file
 * it finds. SocketListener then wraps accepted connections in SocketPeer objects, which gather
 * bytes and signal them from the event loop. The other side, InstanceConnection, uses blocking
 * calls instead: connect, check the peer's user, send one request, wait for one reply line.
 */
#include "instance/instance_channel.h"
#include "instance/local_socket.h"

#include "platform/error.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace tkl
{
namespace
{

// Reads errno at the moment of the call, so call it before anything else that may change errno,
// such as close().
QString system_error()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Only builds the error; the caller throws it. `why` goes in parentheses on a second line.
Error folder_error(const QString &path, const QString &why)
{
    return Error(QStringLiteral("실행 중인 프로그램과 통신할 폴더를 사용할 수 없습니다: ") + path +
                 QStringLiteral("\n(") + why + QLatin1Char(')'));
}

// Creates `path` with mode 0700 when missing, then checks that it is a
// folder (not a link) of this user that nobody else may enter.
void make_private_folder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // A folder that exists already is no failure here: it goes through the same checks below as a
    // new one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw folder_error(path, system_error());
    struct stat info {
    };
    // lstat, not stat: a link to a folder must show up as a link, so that the S_ISDIR test turns
    // it down.
    if (::lstat(native.constData(), &info) != 0)
        throw folder_error(path, system_error());
    if (!S_ISDIR(info.st_mode))
        throw folder_error(path, QStringLiteral("폴더가 아닙니다"));
    if (info.st_uid != ::geteuid())
        throw folder_error(path, QStringLiteral("다른 사용자의 폴더입니다"));
    // 077 covers all rights of group and others: 0700 passes, while 0750 leaves 050 and is
    // refused.
    if ((info.st_mode & 077) != 0)
        throw folder_error(path, QStringLiteral("다른 사용자도 접근할 수 있습니다"));
}

// Returns false when the path does not fit. The length counts in encoded bytes, not characters, so
// a Korean letter in UTF-8 takes three.
bool fill_address(const QString &socket_path, sockaddr_un &address)
{
    const QByteArray native = QFile::encodeName(socket_path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // `>=` keeps one byte for the terminating zero, which the memset above has put there: with a
    // sun_path of 108 bytes, 107 is the longest path.
    if (native.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    return true;
}

// The user of the peer of the connected local socket `fd`: SO_PEERCRED on
// Linux, getpeereid on the BSDs and macOS.
#if defined(SO_PEERCRED)
std::optional<uid_t> peer_user(int fd)
{
    struct ucred credentials {
    };
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return std::nullopt;
    return credentials.uid;
}
#else
std::optional<uid_t> peer_user(int fd)
{
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(fd, &uid, &gid) != 0)
        return std::nullopt;
    return uid;
}
#endif

// Sockets are close-on-exec (children such as FFmpeg must not hold them);
// `nonblocking` for the ones the event loop watches.
#if defined(SOCK_CLOEXEC)
int new_socket(bool nonblocking)
{
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (nonblocking ? SOCK_NONBLOCK : 0), 0);
}

// Linux does not pass the listener's non-blocking state on to accepted sockets, so it is asked for
// again here.
int accept_peer(int listener)
{
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}
#else
// A negative `fd` passes through without any call, so errno from socket() or accept() is still
// there for the caller to read.
int with_flags(int fd, bool nonblocking)
{
    if (fd >= 0) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (nonblocking)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return fd;
}

int new_socket(bool nonblocking)
{
    return with_flags(::socket(AF_UNIX, SOCK_STREAM, 0), nonblocking);
}

int accept_peer(int listener)
{
    return with_flags(::accept(listener, nullptr, nullptr), true);
}
#endif

// A connection of the listening socket, read as data comes (the socket does
// not block) and written in one go when answered.
class SocketPeer final : public LocalPeer
{
public:
    // The notifier watches from construction on, but wakes only through the event loop, so whoever
    // gets the new peer has time to connect to its signals first.
    SocketPeer(int fd, QObject *parent) : LocalPeer(parent), _fd(fd), _notifier(fd, QSocketNotifier::Read)
    {
        QObject::connect(&_notifier, &QSocketNotifier::activated, this, [this] { _receive(); });
    }
    ~SocketPeer() override { _close(); }

    bool same_user() const override { return _fd >= 0 && peer_is_same_user(_fd); }
    QByteArray take_received() override { return std::exchange(_received, {}); }

    void send_and_close(const QByteArray &bytes) override
    {
        // After _close() there is nothing to write to; the peer is then just scheduled for
        // deletion.
        if (_fd >= 0) {
            // An answer is one short line, which the socket's buffer takes at
            // once; a peer that reads nothing holds the program a second at most.
            const int flags = ::fcntl(_fd, F_GETFL);
            ::fcntl(_fd, F_SETFL, flags & ~O_NONBLOCK);
            const timeval limit{1, 0};
            ::setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            // send() may take only part of the bytes, so `sent` moves on until all are out.
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that
            // would end the program.
            for (qsizetype sent = 0; sent < bytes.size();) {
                const ssize_t n = ::send(_fd, bytes.constData() + sent,
                                         static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                // A send that runs into the time limit ends up here too; the rest of the answer is
                // dropped.
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        abort();
    }

    void abort() override
    {
        _close();
        // Not a plain delete: this can run inside the peer's own `received` signal, with
        // _receive() still on the stack.
        deleteLater();
    }

private:
    // One read per wake: a peer that never stops writing cannot keep the
    // program in here.
    void _receive()
    {
        char buffer[MAX_MESSAGE_BYTES + 1];
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        // Nothing to read after all; the notifier wakes again when there is.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // A closed stream stays readable for good, so a notifier left on would wake the event
            // loop without end. The descriptor itself stays open until the peer is aborted or
            // deleted.
            _notifier.setEnabled(false);
            emit closed();
            return;
        }
        // Bytes are read even when they are not kept, or the waiting data would wake the notifier
        // again at once. At most 4096 + 4097 = 8193 bytes pile up between two calls of
        // take_received().
        if (_received.size() <= MAX_MESSAGE_BYTES)
            _received.append(buffer, n);
        emit received();
    }

    // May run twice, from abort() and then from the destructor: the exchange leaves -1, so the
    // descriptor is closed once. The notifier goes off first, as it must not watch a closed
    // descriptor.
    void _close()
    {
        _notifier.setEnabled(false);
        if (_fd >= 0)
            ::close(std::exchange(_fd, -1));
    }

    int _fd = -1;
    QSocketNotifier _notifier;
    QByteArray _received;
};

// Owns the listening descriptor; the peers it accepts are its children and go when it goes.
class SocketListener final : public LocalListener
{
public:
    ~SocketListener() override
    {
        if (_fd >= 0)
            ::close(_fd);
    }

    void listen(const QString &path) override
    {
        const auto failed = [&path](const QString &why) {
            return Error(QStringLiteral("명령을 받을 소켓을 만들지 못했습니다: ") + path +
                         QStringLiteral("\n(") + why + QLatin1Char(')'));
        };
        sockaddr_un address{};
        if (!fill_address(path, address))
            throw failed(QStringLiteral("경로가 너무 깁니다"));
        // bind() fails when the name exists, even if nobody listens there any more. Deleting it
        // cuts off an instance that still does, hence the need to hold the folder's lock.
        const QByteArray native = QFile::encodeName(path);
        ::unlink(native.constData());
        // Non-blocking, because _accept() goes on until accept fails; a blocking socket would hold
        // the event loop there.
        const int fd = new_socket(true);
        if (fd < 0)
            throw failed(system_error());
        // The folder is private already; the socket itself is also the
        // user's only.
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::chmod(native.constData(), 0600) != 0 || ::listen(fd, 16) != 0) {
            // Taken before close(), which may change errno.
            const QString why = system_error();
            ::close(fd);
            throw failed(why);
        }
        // Set only once every step has worked, so a failed listen() leaves the object as it was.
        _fd = fd;
        _notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(_notifier.get(), &QSocketNotifier::activated, this, [this] { _accept(); });
    }

private:
    void _accept()
    {
        while (true) {
            const int peer = accept_peer(_fd);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return; // EAGAIN: no more waiting
            }
            // Whoever receives the signal must check same_user() and end the peer with abort() or
            // send_and_close(); otherwise it stays until the listener is destroyed.
            emit accepted(new SocketPeer(peer, this));
        }
    }

    int _fd = -1;
    std::unique_ptr<QSocketNotifier> _notifier;
};

} // namespace

std::unique_ptr<LocalListener> make_local_listener()
{
    return std::make_unique<SocketListener>();
}

// An absolute `runtime` gives a folder inside it. Otherwise the name in the shared /tmp carries
// the user id, as in /tmp/tarnwicklabqk-1000, so that users do not meet in one folder.
QString instance_folder_path(const QString &runtime)
{
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir(runtime).filePath(QStringLiteral("tarnwicklabqk"));
    return QStringLiteral("/tmp/tarnwicklabqk-") + QString::number(::geteuid());
}

std::unique_ptr<InstanceFolder> InstanceFolder::open(const QString &path)
{
    make_private_folder(path);
    // The address is only a trial: a path too long for a socket fails here, before anyone takes
    // the lock or listens.
    sockaddr_un address{};
    if (!fill_address(QDir(path).filePath(QStringLiteral("socket")), address))
        throw folder_error(path, QStringLiteral("경로가 너무 깁니다"));
    return std::unique_ptr<InstanceFolder>(new InstanceFolder(path));
}

InstanceFolder::~InstanceFolder()
{
    if (_lock_fd >= 0)
        ::close(_lock_fd); // releases the lock
}

QString InstanceFolder::socket_path() const
{
    return QDir(_path).filePath(QStringLiteral("socket"));
}

QString InstanceFolder::lock_path() const
{
    return QDir(_path).filePath(QStringLiteral("lock"));
}

// False both when another holder has the lock and when the file cannot be opened. The lock lives
// as long as `_lock_fd` stays open, and a repeated call keeps it.
bool InstanceFolder::try_lock()
{
    if (_lock_fd >= 0)
        return true;
    // Close-on-exec: children (FFmpeg, ...) must not keep the lock alive.
    const int fd =
        ::open(QFile::encodeName(lock_path()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // Emptied only now that the lock is held: truncating on open would wipe the holder's process
    // id on each failed try.
    if (::ftruncate(fd, 0) != 0 || ::write(fd, pid.constData(), static_cast<size_t>(pid.size())) < 0) {
        // The process id is for people and tests; the lock holds without it.
    }
    _lock_fd = fd;
    return true;
}

// Tries a shared lock, which fails while someone holds the exclusive one, and gives it up again
// with close(). flock ties a lock to the opened file, so one held by this very object counts as
// well. A missing lock file means not locked, and none is created.
bool InstanceFolder::locked_elsewhere() const
{
    const int fd = ::open(QFile::encodeName(lock_path()).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

// Signal 0 delivers nothing and only checks the target; EPERM means that the process exists but
// belongs to someone else. Zero and negative numbers are kept out because kill() reads them as
// process groups.
bool process_alive(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

bool peer_is_same_user(qintptr fd)
{
    const std::optional<uid_t> uid = peer_user(static_cast<int>(fd));
    return uid && *uid == ::geteuid();
}

// Every failure gives a null pointer without a reason, be it a long path, nobody listening or a
// peer of another user. The socket blocks, as exchange() relies on.
std::unique_ptr<InstanceConnection> InstanceConnection::connect(const QString &socket_path)
{
    sockaddr_un address{};
    if (!fill_address(socket_path, address))
        return nullptr;
    const int fd = new_socket(false);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        !peer_is_same_user(fd)) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<InstanceConnection>(new InstanceConnection(fd));
}

InstanceConnection::~InstanceConnection()
{
    ::close(_fd);
}

// Blocks until the reply comes, with no time limit of its own, since a command may wait for the
// user. Throws Error when the connection ends before a whole line or the line is no reply.
InstanceReply InstanceConnection::exchange(const QString &action, const std::optional<QRect> &region,
                                           const CaptureOptions &options)
{
    const Error lost(QStringLiteral("실행 중인 TarnwickLabQK와의 연결이 끊겼습니다."));
    const QByteArray request = encode_request(action, region, options);
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(_fd, request.constData() + sent, static_cast<size_t>(request.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw lost;
        sent += n;
    }
    QByteArray line;
    char buffer[512];
    while (!line.contains('\n')) {
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw lost;
        line.append(buffer, n);
        // Stops a peer that never ends its line from growing the buffer without bound.
        if (line.size() > MAX_MESSAGE_BYTES)
            break;
    }
    const std::optional<InstanceReply> reply = parse_reply(line.left(line.indexOf('\n')));
    if (!reply)
        throw Error(QStringLiteral("실행 중인 TarnwickLabQK의 응답을 읽지 못했습니다."));
    return *reply;
}

} // namespace tkl
