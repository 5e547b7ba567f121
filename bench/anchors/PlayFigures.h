#pragma once
// CPU time, elapsed time and memory of the running process over a play, as
// the video playback benchmark's children print them ("<tag> <n>" lines).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace playfigures {

struct Mark {
    long long cpuUs = 0;
    std::chrono::steady_clock::time_point wall;
};

inline Mark mark()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    Mark m;
    m.cpuUs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL + usage.ru_utime.tv_usec
        + usage.ru_stime.tv_usec;
    m.wall = std::chrono::steady_clock::now();
    return m;
}

// VmRSS of /proc/self/status in kB; -1 when unreadable.
inline long long residentKb()
{
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long kb = -1;
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            std::sscanf(line + 6, "%lld", &kb);
            break;
        }
    }
    std::fclose(status);
    return kb;
}

inline void print(const Mark& start, const Mark& end)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("cpu-us %lld\n", end.cpuUs - start.cpuUs);
    std::printf("wall-us %lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(end.wall - start.wall).count()));
    std::printf("rss-kb %lld\n", residentKb());
    std::printf("maxrss-kb %ld\n", usage.ru_maxrss);
}

} // namespace playfigures
