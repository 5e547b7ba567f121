// libVLC, opened on first use.
//
// The program links against these definitions instead of libvlc itself, so
// that its start loads neither libvlc nor libvlccore and what they pull in:
// only playback needs them. Each function opens libvlc.so.5 once
// (thread-safe) and forwards to it. When the library cannot be opened,
// libvlc_new returns nullptr, libvlc_errmsg says why, and one line is logged;
// every other function takes a handle that only a loaded library hands out,
// and without it returns nullptr, -1 or 0 without doing anything.
#include "platform/foundation/LibraryLoading.h"
#include <vlc/vlc.h>

#include <QtGlobal>

#include <dlfcn.h>
#include <type_traits>

namespace {

using foundation::bindFunction;

// Every libVLC function the program calls.
#define VT_VLC_FUNCTIONS(X) \
    X(libvlc_audio_get_delay) \
    X(libvlc_audio_get_track) \
    X(libvlc_audio_get_track_description) \
    X(libvlc_audio_output_device_set) \
    X(libvlc_audio_output_set) \
    X(libvlc_audio_set_delay) \
    X(libvlc_audio_set_track) \
    X(libvlc_audio_set_volume) \
    X(libvlc_chapter_descriptions_release) \
    X(libvlc_errmsg) \
    X(libvlc_event_attach) \
    X(libvlc_event_detach) \
    X(libvlc_log_get_context) \
    X(libvlc_log_get_object) \
    X(libvlc_log_set) \
    X(libvlc_media_add_option) \
    X(libvlc_media_get_duration) \
    X(libvlc_media_get_stats) \
    X(libvlc_media_new_callbacks) \
    X(libvlc_media_new_location) \
    X(libvlc_media_new_path) \
    X(libvlc_media_player_add_slave) \
    X(libvlc_media_player_event_manager) \
    X(libvlc_media_player_get_chapter) \
    X(libvlc_media_player_get_chapter_count_for_title) \
    X(libvlc_media_player_get_full_chapter_descriptions) \
    X(libvlc_media_player_get_length) \
    X(libvlc_media_player_get_position) \
    X(libvlc_media_player_get_rate) \
    X(libvlc_media_player_get_time) \
    X(libvlc_media_player_get_title) \
    X(libvlc_media_player_get_title_count) \
    X(libvlc_media_player_is_playing) \
    X(libvlc_media_player_new) \
    X(libvlc_media_player_play) \
    X(libvlc_media_player_release) \
    X(libvlc_media_player_set_chapter) \
    X(libvlc_media_player_set_media) \
    X(libvlc_media_player_set_pause) \
    X(libvlc_media_player_set_position) \
    X(libvlc_media_player_set_rate) \
    X(libvlc_media_player_set_time) \
    X(libvlc_media_player_stop) \
    X(libvlc_media_release) \
    X(libvlc_media_retain) \
    X(libvlc_media_tracks_get) \
    X(libvlc_media_tracks_release) \
    X(libvlc_new) \
    X(libvlc_track_description_list_release) \
    X(libvlc_video_get_size) \
    X(libvlc_video_get_spu) \
    X(libvlc_video_get_spu_delay) \
    X(libvlc_video_get_spu_description) \
    X(libvlc_video_set_aspect_ratio) \
    X(libvlc_video_set_callbacks) \
    X(libvlc_video_set_format_callbacks) \
    X(libvlc_video_set_scale) \
    X(libvlc_video_set_spu) \
    X(libvlc_video_set_spu_delay)

// Table of libVLC entry points, with one pointer for each name in VT_VLC_FUNCTIONS. The list is
// expanded twice, here for the fields and in open() for the lookups, so a name added to it gets
// both; its forwarder further down has to be written by hand. Only open() fills the table, and
// vlc() hands it out as const.
struct Vlc {
// The pointer type comes from the declaration in vlc.h, so a field cannot disagree with the
// header. The leading :: picks the global function although the field has the same name. Inside
// decltype the address is not evaluated, so nothing here refers to the library's symbol.
#define VT_VLC_FIELD(name) decltype(&::name) name = nullptr;
    VT_VLC_FUNCTIONS(VT_VLC_FIELD)
#undef VT_VLC_FIELD
};

// Opens the library and fills the table; runs once, as the initialiser in vlc(). The outcome is
// all or nothing: a single missing name gives nullptr, so whoever holds a table can call each
// pointer in it without testing it first.
const Vlc* open()
{
    void* library = foundation::openLibrary("libvlc.so.5", "VLC");
    if (!library)
        return nullptr;
    // Static because vlc() keeps the returned address for the rest of the run.
    static Vlc vlc;
    bool complete = true;
// The && stops the lookups at the first missing name, so no later one runs before dlerror() is
// read below. One macro argument gives both the symbol and the field, so the two cannot be mixed
// up. The lookup is given the opened handle, since the program itself defines functions under the
// same names.
#define VT_VLC_BIND(name) complete = complete && bindFunction(library, #name, vlc.name);
    VT_VLC_FUNCTIONS(VT_VLC_BIND)
#undef VT_VLC_BIND
    if (!complete) {
        // dlerror() clears its message when it is read, so it must be called once only and before
        // any other dl function.
        qWarning("[VLC] libvlc lacks a function the program uses: %s", ::dlerror());
        return nullptr;
    }
    return &vlc;
}

// The one way to the table. C++ guards the initialisation of a static local, so a second thread
// that calls during the first load waits for its result. A nullptr is kept just like a table: a
// failed load is not tried again until the program restarts.
const Vlc* vlc()
{
    static const Vlc* const loaded = open();
    return loaded;
}

// Calls the library's `function`; without the library, the value that
// function reports a failure or an absence with.
template <typename R, typename... P, typename... A>
R call(R (*Vlc::*function)(P...), A... arguments)
{
    // Reads the field through the member pointer, then calls it. A is deduced apart from P, so an
    // argument may differ from the parameter type and is converted in this call; deducing both
    // from one pack would reject the mismatch.
    if (const Vlc* v = vlc())
        return (v->*function)(arguments...);
    // Only the branch that fits R is compiled; with a plain if, returning nullptr would not
    // compile for an int. is_signed_v also holds for floating-point types, so int gives -1, float
    // gives -1.0f and unsigned gives 0.
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else if constexpr (std::is_signed_v<R>)
        return R(-1);
    else
        return R();
}

} // namespace

extern "C" {

// Except for libvlc_errmsg and libvlc_media_get_stats, the forwarders follow this pattern: the
// signature of vlc.h, where C linkage makes a differing parameter list a compile error, and a body
// that names its own field. The Vlc:: qualifier matters, because the bare name would mean this
// very function.
int64_t libvlc_audio_get_delay(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_audio_get_delay, p_mi);
}

// The -1 given without the library reads the same as libVLC's own answer when no track is active.
int libvlc_audio_get_track(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_audio_get_track, p_mi);
}

// The list stays as libVLC allocated it, so the caller gives it back through
// libvlc_track_description_list_release.
libvlc_track_description_t* libvlc_audio_get_track_description(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_audio_get_track_description, p_mi);
}

void libvlc_audio_output_device_set(libvlc_media_player_t* mp, const char* module, const char* device_id)
{
    call(&Vlc::libvlc_audio_output_device_set, mp, module, device_id);
}

int libvlc_audio_output_set(libvlc_media_player_t* p_mi, const char* psz_name)
{
    return call(&Vlc::libvlc_audio_output_set, p_mi, psz_name);
}

int libvlc_audio_set_delay(libvlc_media_player_t* p_mi, int64_t i_delay)
{
    return call(&Vlc::libvlc_audio_set_delay, p_mi, i_delay);
}

int libvlc_audio_set_track(libvlc_media_player_t* p_mi, int i_track)
{
    return call(&Vlc::libvlc_audio_set_track, p_mi, i_track);
}

// libVLC reports success with 0, so -1 tells the caller that the volume was not applied.
int libvlc_audio_set_volume(libvlc_media_player_t* p_mi, int i_volume)
{
    return call(&Vlc::libvlc_audio_set_volume, p_mi, i_volume);
}

// The array and the count must be the pair that libvlc_media_player_get_full_chapter_descriptions
// handed out.
void libvlc_chapter_descriptions_release(libvlc_chapter_description_t** p_chapters, unsigned i_count)
{
    call(&Vlc::libvlc_chapter_descriptions_release, p_chapters, i_count);
}

// Does not go through call(), which would answer nullptr for a pointer type: after libvlc_new has
// failed for want of the library, the caller still gets a text to print. With the library loaded,
// libVLC's own message is passed on, and that is null when no error is pending.
const char* libvlc_errmsg()
{
    const Vlc* v = vlc();
    return v ? v->libvlc_errmsg() : "libvlc could not be loaded";
}

// The callback and user_data go to libVLC unwrapped and must stay valid until they are detached,
// as libVLC calls the function from its own threads. Anything but 0 means that nothing was
// attached.
int libvlc_event_attach(libvlc_event_manager_t* p_event_manager, libvlc_event_type_t i_event_type, libvlc_callback_t f_callback, void* user_data)
{
    return call(&Vlc::libvlc_event_attach, p_event_manager, i_event_type, f_callback, user_data);
}

// Needs the same event type, function and user data as the attach call, since libVLC finds the
// registration by comparing them.
void libvlc_event_detach(libvlc_event_manager_t* p_event_manager, libvlc_event_type_t i_event_type, libvlc_callback_t f_callback, void* p_user_data)
{
    call(&Vlc::libvlc_event_detach, p_event_manager, i_event_type, f_callback, p_user_data);
}

// Only the library writes the out parameters. Without it they keep what the caller put there, and
// the void result does not tell.
void libvlc_log_get_context(const libvlc_log_t* ctx, const char** module, const char** file, unsigned* line)
{
    call(&Vlc::libvlc_log_get_context, ctx, module, file, line);
}

void libvlc_log_get_object(const libvlc_log_t* ctx, const char** name, const char** header, uintptr_t* id)
{
    call(&Vlc::libvlc_log_get_object, ctx, name, header, id);
}

// The callback runs on whichever thread logs a message, so data has to be usable from several
// threads.
void libvlc_log_set(libvlc_instance_t* p_instance, libvlc_log_cb cb, void* data)
{
    call(&Vlc::libvlc_log_set, p_instance, cb, data);
}

void libvlc_media_add_option(libvlc_media_t* p_md, const char* psz_options)
{
    call(&Vlc::libvlc_media_add_option, p_md, psz_options);
}

libvlc_time_t libvlc_media_get_duration(libvlc_media_t* p_md)
{
    return call(&Vlc::libvlc_media_get_duration, p_md);
}

// Tests for the library itself because this function reports failure with 0. The -1 that call()
// gives for an int would count as true and make the caller read a p_stats that was not filled.
int libvlc_media_get_stats(libvlc_media_t* p_md, libvlc_media_stats_t* p_stats)
{
    return vlc() ? call(&Vlc::libvlc_media_get_stats, p_md, p_stats) : 0;
}

// The media keeps the callbacks and opaque and uses them from libVLC's threads, so what opaque
// points to has to outlive the media.
libvlc_media_t* libvlc_media_new_callbacks(libvlc_instance_t* instance, libvlc_media_open_cb open_cb, libvlc_media_read_cb read_cb, libvlc_media_seek_cb seek_cb, libvlc_media_close_cb close_cb, void* opaque)
{
    return call(&Vlc::libvlc_media_new_callbacks, instance, open_cb, read_cb, seek_cb, close_cb, opaque);
}

libvlc_media_t* libvlc_media_new_location(libvlc_instance_t* p_instance, const char* psz_mrl)
{
    return call(&Vlc::libvlc_media_new_location, p_instance, psz_mrl);
}

libvlc_media_t* libvlc_media_new_path(libvlc_instance_t* p_instance, const char* path)
{
    return call(&Vlc::libvlc_media_new_path, p_instance, path);
}

int libvlc_media_player_add_slave(libvlc_media_player_t* p_mi, libvlc_media_slave_type_t i_type, const char* psz_uri, bool b_select)
{
    return call(&Vlc::libvlc_media_player_add_slave, p_mi, i_type, psz_uri, b_select);
}

libvlc_event_manager_t* libvlc_media_player_event_manager(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_event_manager, p_mi);
}

int libvlc_media_player_get_chapter(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_chapter, p_mi);
}

int libvlc_media_player_get_chapter_count_for_title(libvlc_media_player_t* p_mi, int i_title)
{
    return call(&Vlc::libvlc_media_player_get_chapter_count_for_title, p_mi, i_title);
}

// The result is the number of entries in the array stored through pp_chapters. When -1 comes back
// because there is no library, pp_chapters is not written, so the result must be looked at first.
int libvlc_media_player_get_full_chapter_descriptions(libvlc_media_player_t* p_mi, int i_chapters_of_title, libvlc_chapter_description_t*** pp_chapters)
{
    return call(&Vlc::libvlc_media_player_get_full_chapter_descriptions, p_mi, i_chapters_of_title, pp_chapters);
}

libvlc_time_t libvlc_media_player_get_length(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_length, p_mi);
}

// Gives -1.0f without the library, which lies outside the 0.0 to 1.0 of a real position.
float libvlc_media_player_get_position(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_position, p_mi);
}

float libvlc_media_player_get_rate(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_rate, p_mi);
}

libvlc_time_t libvlc_media_player_get_time(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_time, p_mi);
}

int libvlc_media_player_get_title(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_title, p_mi);
}

int libvlc_media_player_get_title_count(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_get_title_count, p_mi);
}

int libvlc_media_player_is_playing(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_is_playing, p_mi);
}

libvlc_media_player_t* libvlc_media_player_new(libvlc_instance_t* p_libvlc_instance)
{
    return call(&Vlc::libvlc_media_player_new, p_libvlc_instance);
}

int libvlc_media_player_play(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_media_player_play, p_mi);
}

void libvlc_media_player_release(libvlc_media_player_t* p_mi)
{
    call(&Vlc::libvlc_media_player_release, p_mi);
}

void libvlc_media_player_set_chapter(libvlc_media_player_t* p_mi, int i_chapter)
{
    call(&Vlc::libvlc_media_player_set_chapter, p_mi, i_chapter);
}

void libvlc_media_player_set_media(libvlc_media_player_t* p_mi, libvlc_media_t* p_md)
{
    call(&Vlc::libvlc_media_player_set_media, p_mi, p_md);
}

void libvlc_media_player_set_pause(libvlc_media_player_t* mp, int do_pause)
{
    call(&Vlc::libvlc_media_player_set_pause, mp, do_pause);
}

void libvlc_media_player_set_position(libvlc_media_player_t* p_mi, float f_pos)
{
    call(&Vlc::libvlc_media_player_set_position, p_mi, f_pos);
}

int libvlc_media_player_set_rate(libvlc_media_player_t* p_mi, float rate)
{
    return call(&Vlc::libvlc_media_player_set_rate, p_mi, rate);
}

void libvlc_media_player_set_time(libvlc_media_player_t* p_mi, libvlc_time_t i_time)
{
    call(&Vlc::libvlc_media_player_set_time, p_mi, i_time);
}

void libvlc_media_player_stop(libvlc_media_player_t* p_mi)
{
    call(&Vlc::libvlc_media_player_stop, p_mi);
}

void libvlc_media_release(libvlc_media_t* p_md)
{
    call(&Vlc::libvlc_media_release, p_md);
}

// Adds one reference, which one more libvlc_media_release has to balance.
void libvlc_media_retain(libvlc_media_t* p_md)
{
    call(&Vlc::libvlc_media_retain, p_md);
}

// The count is unsigned, so call() gives 0 without the library: a -1 would turn into 4294967295
// and send a loop over the tracks far past the array. The tracks pointer is not written in that
// case.
unsigned libvlc_media_tracks_get(libvlc_media_t* p_md, libvlc_media_track_t*** tracks)
{
    return call(&Vlc::libvlc_media_tracks_get, p_md, tracks);
}

void libvlc_media_tracks_release(libvlc_media_track_t** p_tracks, unsigned i_count)
{
    call(&Vlc::libvlc_media_tracks_release, p_tracks, i_count);
}

// May be the call that first loads the library, and then takes much longer than a plain forward.
// Its nullptr does not tell a missing library from a libVLC that failed to start; libvlc_errmsg
// does.
libvlc_instance_t* libvlc_new(int argc, const char* const* argv)
{
    return call(&Vlc::libvlc_new, argc, argv);
}

void libvlc_track_description_list_release(libvlc_track_description_t* p_track_description)
{
    call(&Vlc::libvlc_track_description_list_release, p_track_description);
}

// Success is 0. On -1 without the library, px and py keep their old values.
int libvlc_video_get_size(libvlc_media_player_t* p_mi, unsigned num, unsigned* px, unsigned* py)
{
    return call(&Vlc::libvlc_video_get_size, p_mi, num, px, py);
}

int libvlc_video_get_spu(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_video_get_spu, p_mi);
}

int64_t libvlc_video_get_spu_delay(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_video_get_spu_delay, p_mi);
}

libvlc_track_description_t* libvlc_video_get_spu_description(libvlc_media_player_t* p_mi)
{
    return call(&Vlc::libvlc_video_get_spu_description, p_mi);
}

void libvlc_video_set_aspect_ratio(libvlc_media_player_t* p_mi, const char* psz_aspect)
{
    call(&Vlc::libvlc_video_set_aspect_ratio, p_mi, psz_aspect);
}

// The functions are called on libVLC's video threads, so opaque has to stay valid until playback
// has stopped.
void libvlc_video_set_callbacks(libvlc_media_player_t* mp, libvlc_video_lock_cb lock, libvlc_video_unlock_cb unlock, libvlc_video_display_cb display, void* opaque)
{
    call(&Vlc::libvlc_video_set_callbacks, mp, lock, unlock, display, opaque);
}

// Works together with libvlc_video_set_callbacks: setup receives a pointer to the opaque value
// given there.
void libvlc_video_set_format_callbacks(libvlc_media_player_t* mp, libvlc_video_format_cb setup, libvlc_video_cleanup_cb cleanup)
{
    call(&Vlc::libvlc_video_set_format_callbacks, mp, setup, cleanup);
}

void libvlc_video_set_scale(libvlc_media_player_t* p_mi, float f_factor)
{
    call(&Vlc::libvlc_video_set_scale, p_mi, f_factor);
}

int libvlc_video_set_spu(libvlc_media_player_t* p_mi, int i_spu)
{
    return call(&Vlc::libvlc_video_set_spu, p_mi, i_spu);
}

int libvlc_video_set_spu_delay(libvlc_media_player_t* p_mi, int64_t i_delay)
{
    return call(&Vlc::libvlc_video_set_spu_delay, p_mi, i_delay);
}
} // extern "C"
