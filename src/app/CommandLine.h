#pragma once

// The options of the `vantroc` command and of the program it starts, read
// the same way by both before anything else runs. Only the C library is
// used here: the command is linked with nothing else.
#include "platform/foundation/Version.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace app {

inline constexpr char kUsage[] =
    "Usage: vantroc [FILE | ADDRESS]... [-- FILE | ADDRESS...]\n"
    "       vantroc --help | --version\n"
    "\n"
    "Vantroc browses and plays video, music and pictures. It opens the files and the\n"
    "vantrocapp: addresses named after it; when Vantroc already runs on the same home,\n"
    "they go to its window. Everything after '--' names a file or an address, also\n"
    "what begins with '-' (or name such a file as ./-name).\n"
    "\n"
    "  -h, --help     show this help and end\n"
    "      --version  show the version and end\n"
    "\n"
    "The desktop's session manager may add -session NAME when it restores a session.\n"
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

// "--" ends the options: every argument after it names a file or an address.
inline constexpr char kEndOfOptions[] = "--";
// What an X11 session manager puts on the restart command of a Qt program,
// followed by the session's name; Qt reads it.
inline constexpr char kSessionOption[] = "-session";

// Answers --help (-h) and --version, and refuses any other option: the
// status to end with, or -1 when the program goes on. "-session NAME" is
// Qt's and is let through; every argument after "--", and every other one
// that does not begin with '-', names a file or an address. An unknown
// option wins over the others, so that a mistyped command line never does
// something else quietly.
inline int answerCommandLine(int argc, char* argv[])
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-')
            continue;
        if (std::strcmp(argument, kEndOfOptions) == 0)
            break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            help = true;
        } else if (std::strcmp(argument, "--version") == 0) {
            version = true;
        } else if (std::strcmp(argument, kSessionOption) == 0) {
            if (++i == argc) {
                std::fprintf(stderr, "vantroc: option '%s' needs a session's name\nTry 'vantroc --help' for what it takes.\n",
                             argument);
                return 2;
            }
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

// Sorts a command line that answerCommandLine() let go on, in place: first
// what Qt is to read (the program's name and any "-session NAME"), then the
// files and addresses, each part in its own order, without the "--" that
// ended the options. Returns how many arguments are Qt's; argc becomes the
// end of the files and addresses, and argv[argc] is null.
inline int sortCommandLine(int& argc, char* argv[])
{
    int toolkit = 1;  // argv[0, toolkit) is Qt's
    int operands = 1; // argv[toolkit, operands) names files and addresses
    bool options = true;
    // Nothing is written beyond what was read: each argument takes at most its own place.
    for (int i = 1; i < argc; ++i) {
        char* argument = argv[i];
        if (options && std::strcmp(argument, kEndOfOptions) == 0) {
            options = false;
        } else if (options && std::strcmp(argument, kSessionOption) == 0 && i + 1 < argc) {
            char* name = argv[++i];
            std::memmove(argv + toolkit + 2, argv + toolkit, sizeof(char*) * std::size_t(operands - toolkit));
            argv[toolkit++] = argument;
            argv[toolkit++] = name;
            operands += 2;
        } else {
            argv[operands++] = argument;
        }
    }
    argc = operands;
    argv[argc] = nullptr;
    return toolkit;
}

} // namespace app
