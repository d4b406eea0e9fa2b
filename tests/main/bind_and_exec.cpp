// bind_and_exec <folder> <mount point> <program> [arguments...]
// Bind-mounts <folder> over <mount point> and runs <program> in its place.
// Tests run it in a private mount namespace (unshare --user --mount) to show
// the program a changed file system without touching the real one.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bind_and_exec <folder> <mount point> <program> [arguments...]\n");
        return 125;
    }
    if (::mount(argv[1], argv[2], nullptr, MS_BIND, nullptr) != 0) {
        std::perror("mount");
        return 125;
    }
    ::execv(argv[3], argv + 3);
    std::perror("execv");
    return 126;
}
