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
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Sink {
    std::vector<unsigned char> buffer;
    std::mutex mutex;
    std::condition_variable shown;
    bool frame = false;

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines)
    {
        auto* sink = static_cast<Sink*>(*opaque);
        std::memcpy(chroma, "RV32", 4);
        pitches[0] = *width * 4;
        lines[0] = *height;
        sink->buffer.assign(size_t(pitches[0]) * lines[0], 0);
        return 1;
    }
    static void cleanup(void*) {}
    static void* lock(void* opaque, void** planes)
    {
        planes[0] = static_cast<Sink*>(opaque)->buffer.data();
        return nullptr;
    }
    static void unlock(void*, void*, void* const*) {}
    static void display(void* opaque, void*)
    {
        auto* sink = static_cast<Sink*>(opaque);
        std::lock_guard<std::mutex> locker(sink->mutex);
        sink->frame = true;
        sink->shown.notify_all();
    }
};

// play() to the first frame in nanoseconds; -1 when none came.
long long playToFirstFrame(libvlc_instance_t* instance, const char* path)
{
    Sink sink;
    libvlc_media_t* media = libvlc_media_new_path(instance, path);
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_release(media);
    libvlc_video_set_callbacks(player, Sink::lock, Sink::unlock, Sink::display, &sink);
    libvlc_video_set_format_callbacks(player, Sink::setup, Sink::cleanup);
    const auto start = Clock::now();
    libvlc_media_player_play(player);
    bool shown = false;
    Clock::time_point end;
    {
        std::unique_lock<std::mutex> locker(sink.mutex);
        shown = sink.shown.wait_for(locker, std::chrono::seconds(20), [&] { return sink.frame; });
        end = Clock::now();
    }
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    return shown ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() : -1;
}

} // namespace

int main(int argc, char* argv[])
{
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
