// The anchor of the first-play benchmark: a bare libVLC program that, in a
// process of its own, starts the engine and plays one file with memory video
// callbacks to its first frame, then plays it again on a new player in the
// same engine. It prints, in nanoseconds:
//   engine-start-ns  libvlc_new
//   first-frame-ns   the first play: play() to its first frame
//   warm-frame-ns    the second play: play() to its first frame
// and exits 0, or 1 when the engine did not start or no frame came in 20 s.
//
//   bench_bare_libvlc_first_play FILE [extra libVLC arguments...]
#include "BareVlcFirstFrame.h"

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char* argv[])
{
    using Clock = std::chrono::steady_clock;
    using bareplay::playToFirstFrame;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [libVLC arguments...]\n", argv[0]);
        return 2;
    }
    std::vector<const char*> args{"--no-video-title-show", "--no-sub-autodetect-file"};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);

    const auto started = Clock::now();
    libvlc_instance_t* instance = libvlc_new(int(args.size()), args.data());
    const auto made = Clock::now();
    if (!instance)
        return 1;
    const long long first = playToFirstFrame(instance, argv[1]);
    const long long warm = first < 0 ? -1 : playToFirstFrame(instance, argv[1]);
    libvlc_release(instance);
    if (first < 0 || warm < 0)
        return 1;
    std::printf("engine-start-ns %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(made - started).count()));
    std::printf("first-frame-ns %lld\n", first);
    std::printf("warm-frame-ns %lld\n", warm);
    return 0;
}
