// Reads a playlist file with libVLC's own playlist parser and prints every
// entry it found, in order, one per line: "<address>\t<name>". Exit status 0
// when the file was parsed, 1 otherwise. Used by the playlist tests to check
// that the files the program writes open in another player's parser.
#include <vlc/vlc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLAYLIST\n", argv[0]);
        return 2;
    }
    const char* args[] = {"--quiet", "--no-video", "--aout=dummy", "--no-lua"};
    libvlc_instance_t* vlc = libvlc_new(int(sizeof args / sizeof *args), args);
    if (!vlc)
        return 1;
    libvlc_media_t* media = libvlc_media_new_path(vlc, argv[1]);
    int status = 1;
    if (media && libvlc_media_parse_with_options(media, libvlc_media_parse_local, 10000) == 0) {
        for (int i = 0; i < 1000; ++i) {
            const libvlc_media_parsed_status_t parsed = libvlc_media_get_parsed_status(media);
            if (parsed == libvlc_media_parsed_status_done) {
                status = 0;
                break;
            }
            if (parsed == libvlc_media_parsed_status_failed || parsed == libvlc_media_parsed_status_timeout)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (status == 0) {
        libvlc_media_list_t* items = libvlc_media_subitems(media);
        const int count = items ? libvlc_media_list_count(items) : 0;
        for (int i = 0; i < count; ++i) {
            libvlc_media_t* item = libvlc_media_list_item_at_index(items, i);
            char* mrl = libvlc_media_get_mrl(item);
            char* name = libvlc_media_get_meta(item, libvlc_meta_Title);
            std::printf("%s\t%s\n", mrl ? mrl : "", name ? name : "");
            std::free(mrl);
            std::free(name);
            libvlc_media_release(item);
        }
        if (items)
            libvlc_media_list_release(items);
    }
    if (media)
        libvlc_media_release(media);
    libvlc_release(vlc);
    return status;
}
