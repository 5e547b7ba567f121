// The `vantroc` command. It answers --version at once, before any library of
// the program (Qt, libVLC and the rest) is loaded, and otherwise replaces
// itself with the program, "vantroc-app" in the same folder: same process,
// arguments and environment. Only the C library is used here.
#include "app/Version.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

int main(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Vantroc %s\n", VANTROC_VERSION);
            return 0;
        }
    }

    static const char program[] = "vantroc-app";
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::fprintf(stderr, "Vantroc cannot start: %s\n", std::strerror(errno));
        return 1;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash || size_t(slash - path) + 1 + sizeof program > sizeof path) {
        std::fprintf(stderr, "Vantroc cannot start: its folder is not known\n");
        return 1;
    }
    std::memcpy(slash + 1, program, sizeof program);
    ::execv(path, argv);
    std::fprintf(stderr, "Vantroc cannot start %s: %s\n", path, std::strerror(errno));
    return 1;
}
