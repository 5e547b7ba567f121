// The anchor of the video playback benchmark: a bare libVLC player that shows
// one file through the engine's own X11 output in a plain X window of the
// given size, with the engine options the application gives its own engine,
// and plays it to its end. It prints, from play() to the end:
//   cpu-us      CPU time of the process (every thread)
//   wall-us     elapsed time
//   displayed   pictures the engine displayed
//   lost        pictures the engine dropped
//   rss-kb      resident memory at the end
//   maxrss-kb   the largest resident memory of the process
// and exits 0, or 1 when nothing played.
//
//   DISPLAY=:N bench_bare_libvlc_x11_play FILE WIDTH HEIGHT
#include "PlayFigures.h"

#include <vlc/vlc.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct Ending {
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    bool failed = false;
};

void onEvent(const libvlc_event_t* event, void* opaque)
{
    auto* ending = static_cast<Ending*>(opaque);
    std::lock_guard<std::mutex> locker(ending->mutex);
    if (event->type == libvlc_MediaPlayerEncounteredError)
        ending->failed = true;
    ending->ended = true;
    ending->changed.notify_all();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (!connection || xcb_connection_has_error(connection))
        return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->black_pixel};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, uint16_t(width),
                      uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(connection, window);
    xcb_flush(connection);

    // Giving the player a window chooses the display module anew ("any"),
    // so the engine's OpenGL displays are ruled out by their providers, and
    // X11 without XVideo leaves the plain X11 output (xcb_x11).
    const char* args[] = {"--no-video-title-show", "--no-sub-autodetect-file", "--aout=adummy", "--gl=none",
                          "--gles2=none"};
    libvlc_instance_t* instance = libvlc_new(int(sizeof args / sizeof *args), args);
    if (!instance)
        return 1;
    libvlc_media_t* media = libvlc_media_new_path(instance, argv[1]);
    libvlc_media_player_t* player = libvlc_media_player_new_from_media(media);
    libvlc_media_player_set_xwindow(player, window);
    Ending ending;
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, onEvent, &ending);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, onEvent, &ending);

    const playfigures::Mark start = playfigures::mark();
    libvlc_media_player_play(player);
    {
        std::unique_lock<std::mutex> locker(ending.mutex);
        ending.changed.wait_for(locker, std::chrono::minutes(5), [&] { return ending.ended; });
    }
    const playfigures::Mark end = playfigures::mark();
    playfigures::print(start, end);
    // The engine's counts are brought up to date as its input ends.
    libvlc_media_player_stop(player);
    libvlc_media_stats_t stats{};
    libvlc_media_get_stats(media, &stats);
    std::printf("displayed %d\nlost %d\n", stats.i_displayed_pictures, stats.i_lost_pictures);
    std::fflush(stdout);

    libvlc_media_player_release(player);
    libvlc_media_release(media);
    libvlc_release(instance);
    xcb_disconnect(connection);
    return ending.failed || stats.i_displayed_pictures == 0 ? 1 : 0;
}
