#pragma once

// The arguments of a benchmark timing a loader beside a bare libcurl loop:
//   [rounds] [loader|curl]
// Both sides run, alternating, by default; naming one runs it alone, so that a
// profiler (callgrind, say) counts that side's work only.

#include <cstdlib>
#include <cstring>

struct ListingSides {
    int rounds = 5;
    bool loader = true;
    bool curl = true;

    // False for arguments it does not know, or for both sides named.
    static bool read(int argc, char** argv, ListingSides& sides)
    {
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "loader") == 0) {
                sides.curl = false;
            } else if (std::strcmp(argv[i], "curl") == 0) {
                sides.loader = false;
            } else {
                char* end = nullptr;
                const long rounds = std::strtol(argv[i], &end, 10);
                if (end == argv[i] || *end != '\0' || rounds < 1)
                    return false;
                sides.rounds = int(rounds);
            }
        }
        return sides.loader || sides.curl;
    }
};
