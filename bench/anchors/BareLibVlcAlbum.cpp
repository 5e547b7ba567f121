// The anchor of the music memory benchmark: a bare libVLC program that plays
// the files it is given one after the other through a list player, with the
// engine options the application gives its own engine, and no interface. It
// prints "playing" once the engine reports playback and runs until it is
// ended by a signal (or the list ends).
//
//   bench_bare_libvlc_album FILE...
#include <vlc/vlc.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

std::atomic<bool> g_playing{false};
volatile std::sig_atomic_t g_stop = 0;

void onPlaying(const libvlc_event_t*, void*)
{
    g_playing = true;
}

void onSignal(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    const char* args[] = {"--no-video-title-show", "--no-sub-autodetect-file"};
    libvlc_instance_t* instance = libvlc_new(2, args);
    if (!instance)
        return 1;
    libvlc_media_list_t* list = libvlc_media_list_new(instance);
    for (int i = 1; i < argc; ++i) {
        libvlc_media_t* media = libvlc_media_new_path(instance, argv[i]);
        if (!media)
            return 1;
        libvlc_media_list_add_media(list, media);
        libvlc_media_release(media);
    }
    libvlc_media_player_t* player = libvlc_media_player_new(instance);
    libvlc_event_attach(libvlc_media_player_event_manager(player), libvlc_MediaPlayerPlaying, onPlaying, nullptr);
    libvlc_media_list_player_t* listPlayer = libvlc_media_list_player_new(instance);
    libvlc_media_list_player_set_media_player(listPlayer, player);
    libvlc_media_list_player_set_media_list(listPlayer, list);
    libvlc_media_list_player_play(listPlayer);
    bool told = false;
    while (!g_stop) {
        if (g_playing && !told) {
            std::printf("playing\n");
            std::fflush(stdout);
            told = true;
        }
        ::usleep(20000);
    }
    libvlc_media_list_player_stop(listPlayer);
    libvlc_media_list_player_release(listPlayer);
    libvlc_media_player_release(player);
    libvlc_media_list_release(list);
    libvlc_release(instance);
    return 0;
}
