// One running instance is not offered on Windows yet: every start is its own
// program, and the command line's actions need the running instance.
#include "instance/instance_channel.h"
#include "instance/local_socket.h"

#include "platform/error.h"

namespace tkl
{
namespace
{

// The one error of this platform, thrown by listen() and InstanceFolder::open.
Error not_offered()
{
    return Error(QStringLiteral("이 시스템에서는 실행 중인 프로그램에 명령을 보낼 수 없습니다."));
}

class NoListener final : public LocalListener
{
public:
    void listen(const QString &) override { throw not_offered(); }
};

} // namespace

// Creating the listener works, so an InstanceServer can be built here too; the error comes only
// from listen().
std::unique_ptr<LocalListener> make_local_listener()
{
    return std::make_unique<NoListener>();
}

// Empty whatever the caller passes, as there is no folder to name.
QString instance_folder_path(const QString &)
{
    return {};
}

std::unique_ptr<InstanceFolder> InstanceFolder::open(const QString &)
{
    throw not_offered();
}

InstanceFolder::~InstanceFolder() = default;

QString InstanceFolder::socket_path() const
{
    return {};
}

QString InstanceFolder::lock_path() const
{
    return {};
}

// Never claims the lock, so a caller cannot take itself for the running instance.
bool InstanceFolder::try_lock()
{
    return false;
}

bool InstanceFolder::locked_elsewhere() const
{
    return false;
}

bool process_alive(qint64)
{
    return false;
}

bool peer_is_same_user(qintptr)
{
    return false;
}

// The same null pointer that the POSIX side gives when no instance answers.
std::unique_ptr<InstanceConnection> InstanceConnection::connect(const QString &)
{
    return nullptr;
}

InstanceConnection::~InstanceConnection() = default;

// A default reply, whose status is `failed`; connect() hands out no object to call this on.
InstanceReply InstanceConnection::exchange(const QString &, const std::optional<QRect> &,
                                           const CaptureOptions &)
{
    return {};
}

} // namespace tkl
