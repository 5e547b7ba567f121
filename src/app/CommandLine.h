#pragma once

// The options of the `vantroc` command and of the program it starts, read
// the same way by both before anything else runs. Only the C library is
// used here: the command is linked with nothing else.
#include "platform/foundation/Version.h"

#include <cstdio>
#include <cstring>

namespace app {

inline constexpr char kUsage[] =
    "Usage: vantroc [FILE | ADDRESS]...\n"
    "       vantroc --help | --version\n"
    "\n"
    "Vantroc browses and plays video, music and pictures. It opens the files and the\n"
    "vantrocapp: addresses named after it; when Vantroc already runs on the same home,\n"
    "they go to its window. A file whose name begins with '-' is named as ./-name.\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "Environment:\n"
    "  VANTROC_HOME                 the folder Vantroc keeps its files in\n"
    "                               (default: $XDG_DATA_HOME/vantroc, normally\n"
    "                               ~/.local/share/vantroc)\n"
    "  VANTROC_VLC_LOG=full         log every playback-engine message, not only errors\n"
    "  VANTROC_REPORT_COMPONENTS=1  print where the program found its resources, worker\n"
    "                               and modules, and end (status 1 when one is missing)\n"
    "\n"
    "Vantroc needs a graphical display (DISPLAY or WAYLAND_DISPLAY).\n";

// Answers --help (-h) and --version, and refuses any other option: the
// status to end with, or -1 when the program goes on. Every other argument
// names a file or an address. An unknown option wins over the others, so
// that a mistyped command line never does something else quietly.
inline int answerCommandLine(int argc, char* argv[])
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-')
            continue;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else {
            std::fprintf(stderr, "vantroc: unknown option '%s'\nTry 'vantroc --help' for what it takes.\n", argument);
            return 2;
        }
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (version) {
        std::printf("Vantroc %s\n", VANTROC_VERSION);
        return 0;
    }
    return -1;
}

} // namespace app
