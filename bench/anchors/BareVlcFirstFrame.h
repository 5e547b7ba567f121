/*
 * Times one play by having libVLC draw into a plain memory buffer and waiting for the first
 * picture it displays. Setup sizes the buffer, lock lends it to the engine, and display raises a
 * flag under the mutex that the calling thread waits on.
 */
#pragma once
// A bare libVLC play to its first frame: a player with memory video callbacks
// and nothing else. libVLC alone, for the anchors and the benchmarks' bare
// loops.
#include <vlc/vlc.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace bareplay {

using Clock = std::chrono::steady_clock;

struct Sink {
    std::vector<unsigned char> buffer;
    std::mutex mutex;
    std::condition_variable shown;
    bool frame = false;

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines)
    {
        // libVLC passes the address of the opaque pointer here, unlike the other callbacks, hence
        // the extra dereference.
        auto* sink = static_cast<Sink*>(*opaque);
        std::memcpy(chroma, "RV32", 4);
        // RV32 takes four bytes a pixel: 640 x 360 gives a pitch of 2560 and a buffer of 921600
        // bytes.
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

// play() to the first frame in nanoseconds; -1 when none came in 20 s.
inline long long playToFirstFrame(libvlc_instance_t* instance, const char* path)
{
    Sink sink;
    libvlc_media_t* media = libvlc_media_new_path(instance, path);
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    // The player holds its own reference to the media.
    libvlc_media_release(media);
    libvlc_video_set_callbacks(player, Sink::lock, Sink::unlock, Sink::display, &sink);
    libvlc_video_set_format_callbacks(player, Sink::setup, Sink::cleanup);
    const auto start = Clock::now();
    libvlc_media_player_play(player);
    bool shown = false;
    Clock::time_point end;
    {
        std::unique_lock<std::mutex> locker(sink.mutex);
        // Testing the flag also catches a frame displayed before this wait began.
        shown = sink.shown.wait_for(locker, std::chrono::seconds(20), [&] { return sink.frame; });
        end = Clock::now();
    }
    // Stop before sink goes out of scope, since the callbacks use its address; end is already
    // taken, so teardown is not timed.
    libvlc_media_player_stop(player);
    libvlc_media_player_release(player);
    return shown ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() : -1;
}

} // namespace bareplay
