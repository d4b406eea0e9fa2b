// send_as <uid> <socket path> <line>
// Becomes user <uid> (group likewise), connects to the local socket, sends
// <line> and a line feed, and prints what comes back until the other end
// closes. Exit status 0 when connected, 3 when the connection was refused or
// the socket could not be reached, 125 when the user could not be changed.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: send_as <uid> <socket path> <line>\n");
        return 125;
    }
    const auto id = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
        std::perror("setuid");
        return 125;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::printf("connect: %s\n", std::strerror(errno));
        return 3;
    }
    const std::string line = std::string(argv[3]) + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) < 0)
        std::printf("send: %s\n", std::strerror(errno));
    char buffer[512];
    ssize_t n = 0;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        std::fwrite(buffer, 1, static_cast<size_t>(n), stdout);
    ::close(fd);
    return 0;
}
