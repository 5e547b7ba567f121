// The `vantroc` command. It answers --help and --version and refuses any
// other option at once, before any library of the program (Qt, libVLC and the
// rest) is loaded, and otherwise replaces
// itself with the program: "vantroc-app" in the same folder (the build
// folder), else at VANTROC_INSTALLED_PROGRAM relative to this folder (the
// installed tree: bin/vantroc and libexec/vantroc/vantroc-app). Same process,
// arguments and environment. Only the C library is used here.
#include "app/CommandLine.h"
#include "platform/foundation/Version.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

int main(int argc, char* argv[])
{
    if (const int status = app::answerCommandLine(argc, argv); status >= 0)
        return status;

    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        std::fprintf(stderr, "Vantroc cannot start: %s\n", std::strerror(errno));
        return 1;
    }
    path[length] = '\0';
    char* slash = std::strrchr(path, '/');
    if (!slash) {
        std::fprintf(stderr, "Vantroc cannot start: its folder is not known\n");
        return 1;
    }
    const size_t folder = size_t(slash - path) + 1;
    for (const char* program : {"vantroc-app", VANTROC_INSTALLED_PROGRAM}) {
        const size_t size = std::strlen(program) + 1;
        if (folder + size > sizeof path)
            continue;
        std::memcpy(path + folder, program, size);
        if (::access(path, X_OK) != 0)
            continue;
        ::execv(path, argv);
        std::fprintf(stderr, "Vantroc cannot start %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    path[folder] = '\0';
    std::fprintf(stderr, "Vantroc cannot start: no vantroc-app in %s or at %s from there\n", path,
                 VANTROC_INSTALLED_PROGRAM);
    return 1;
}
