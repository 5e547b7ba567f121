#include "platform/vlc/Instance.h"

#include "platform/vlc/EngineLog.h"
#include "platform/vlc/TextSecrets.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileSystemPaths.h"
#include "platform/foundation/LoadedObjects.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ProgramFolder.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <vlc/vlc.h>

#include <malloc.h>

namespace vlc {
namespace {

std::mutex& instancesLock()
{
    static std::mutex mutex;
    return mutex;
}

// The engine's message when a decoder could open no sound output; it tries
// again with every block of sound.
constexpr char kSoundOutputFailure[] = "failed to create audio output";

std::atomic<bool> s_soundOutputUnavailable{false};
std::atomic<int> s_enginesStarted{0};

void soundOutputFailed()
{
    if (s_soundOutputUnavailable.exchange(true))
        return;
    qInfo("[VLC] No sound output could be opened: playing without sound for the rest of this session");
    InstanceEvents* events = InstanceEvents::shared();
    QMetaObject::invokeMethod(events, [events] { emit events->soundOutputBecameUnavailable(); }, Qt::QueuedConnection);
}

struct CollapsedLog {
    std::mutex mutex;
    LogRepeatFilter filter;
    QElapsedTimer clock;
};

// Never destroyed: engines stopping aside may still log while the program's
// statics go at exit.
CollapsedLog& collapsedLog()
{
    static auto* const log = new CollapsedLog;
    return *log;
}

// Engine messages reach the program's log at debug level: in the default mode
// only errors (the engine reports some routine probing as errors), each
// distinct one at most once a second with a count of its repeats; with
// VANTROC_VLC_LOG=full every message as it comes.
void logEngineMessage(void*, int level, const libvlc_log_t* context, const char* format, va_list args)
{
    static const EngineLogMode mode = engineLogMode();
    const char* module = nullptr;
    libvlc_log_get_context(context, &module, nullptr, nullptr);
    const char* objectName = nullptr;
    const char* objectHeader = nullptr;
    uintptr_t object = 0;
    libvlc_log_get_object(context, &objectName, &objectHeader, &object);
    // Which errors come from modules the engine only tries (see EngineLog.h).
    engineerrors::follow(quintptr(object), module, format);
    if (mode == EngineLogMode::Collapsed && level < LIBVLC_ERROR)
        return;
    char text[1024];
    std::vsnprintf(text, sizeof text, format, args);
    if (level >= LIBVLC_ERROR && std::strcmp(text, kSoundOutputFailure) == 0)
        soundOutputFailed();

    const QString moduleName = QString::fromUtf8(module ? module : "engine");
    // An address the engine names, or a request it writes out, may carry a
    // password, a token or a session.
    const QString message = withoutSecrets(QString::fromUtf8(text));
    if (level >= LIBVLC_ERROR)
        engineerrors::record(moduleName, QString::fromUtf8(text), quintptr(object));
    if (mode == EngineLogMode::Full) {
        qDebug().noquote() << LogRepeatFilter::line(moduleName, message);
        return;
    }
    CollapsedLog& log = collapsedLog();
    QStringList lines;
    {
        std::lock_guard<std::mutex> locker(log.mutex);
        if (!log.clock.isValid())
            log.clock.start();
        lines = log.filter.take(moduleName, message, log.clock.elapsed());
    }
    for (const QString& line : std::as_const(lines))
        qDebug().noquote() << line;
}

libvlc_instance_t* makeInstance(const QStringList& extra)
{
    silenceAlsaErrors();
    // Subtitle files beside a video are attached by the player itself.
    QStringList args{QStringLiteral("--no-video-title-show"), QStringLiteral("--no-sub-autodetect-file")};
    args += extra;
    const QString fromEnvironment = foundation::developmentSwitch("VANTROC_VLC_ARGS");
    if (!fromEnvironment.trimmed().isEmpty())
        args += QProcess::splitCommand(fromEnvironment);

    std::vector<QByteArray> storage;
    storage.reserve(args.size());
    for (const QString& arg : args)
        storage.push_back(arg.toUtf8());
    std::vector<const char*> argv;
    for (const QByteArray& arg : storage)
        argv.push_back(arg.constData());
    libvlc_instance_t* instance = libvlc_new(int(argv.size()), argv.data());
    s_enginesStarted.fetch_add(1);
    if (instance)
        libvlc_log_set(instance, logEngineMessage, nullptr);
    else
        qWarning("[VLC] The engine could not be started: %s", libvlc_errmsg() ? libvlc_errmsg() : "no reason given");
    return instance;
}

struct DiscardedPictures;

// The warm-up's progress. Never destroyed: engine threads report the sample's
// end into it.
struct WarmUpProgress {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;     // main thread only
    bool cancelled = false; // the application quits
    bool sampleEnded = false;
    bool sampleFailed = false;
    std::atomic<Instance::WarmUp> outcome{Instance::WarmUp::NotAsked};
    // The sample's engine player once it played to its end, kept until the
    // application quits (see keepSamplePlayer).
    libvlc_media_player_t* keptPlayer = nullptr;
    DiscardedPictures* keptPictures = nullptr;
};

WarmUpProgress& warmUpProgress()
{
    static auto* const state = new WarmUpProgress;
    return *state;
}

void stopSamplePlayer(libvlc_media_player_t* player, DiscardedPictures* pictures);

void cancelWarmUp()
{
    WarmUpProgress& state = warmUpProgress();
    libvlc_media_player_t* kept = nullptr;
    DiscardedPictures* pictures = nullptr;
    {
        std::lock_guard<std::mutex> locker(state.mutex);
        state.cancelled = true;
        state.changed.notify_all();
        std::swap(kept, state.keptPlayer);
        std::swap(pictures, state.keptPictures);
    }
    stopSamplePlayer(kept, pictures);
}

bool warmUpCancelled()
{
    WarmUpProgress& state = warmUpProgress();
    std::lock_guard<std::mutex> locker(state.mutex);
    return state.cancelled;
}

void sampleEnded(const libvlc_event_t* event, void*)
{
    WarmUpProgress& state = warmUpProgress();
    std::lock_guard<std::mutex> locker(state.mutex);
    state.sampleEnded = true;
    state.sampleFailed = state.sampleFailed || event->type == libvlc_MediaPlayerEncounteredError;
    state.changed.notify_all();
}

// Pictures of the sample are decoded into one buffer and never shown, in the
// format the players ask for, so the same converters load.
struct DiscardedPictures {
    std::vector<unsigned char> buffer;

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines)
    {
        auto* sink = static_cast<DiscardedPictures*>(*opaque);
        std::memcpy(chroma, "RV32", 4);
        pitches[0] = *width * 4;
        lines[0] = *height;
        sink->buffer.assign(size_t(pitches[0]) * lines[0], 0);
        return 1;
    }
    static void cleanup(void*) {}
    static void* lock(void* opaque, void** planes)
    {
        planes[0] = static_cast<DiscardedPictures*>(opaque)->buffer.data();
        return nullptr;
    }
    static void unlock(void*, void*, void* const*) {}
    static void display(void*, void*) {}
};

void stopSamplePlayer(libvlc_media_player_t* player, DiscardedPictures* pictures)
{
    if (player) {
        libvlc_media_player_stop(player);
        libvlc_media_player_release(player);
    }
    delete pictures;
}

// The engine builds its font database (some fifty configuration files read)
// whenever a picture output opens while no other one is open, and throws it
// away with the last one: every play would build it again, several times
// while the decoder finds its output. A player whose media ended keeps its
// idle picture output, so the sample's player is kept, stopped only when the
// application quits: the database built during the warm-up serves every later
// play. Returns false when the application is quitting (the caller stops the
// player itself).
bool keepSamplePlayer(libvlc_media_player_t* player, DiscardedPictures* pictures)
{
    WarmUpProgress& state = warmUpProgress();
    std::lock_guard<std::mutex> locker(state.mutex);
    if (state.cancelled)
        return false;
    state.keptPlayer = player;
    state.keptPictures = pictures;
    return true;
}

// Plays `sample` in `engine` to its end (or an error, or the application's
// quit), without a picture shown or a sound played; false when it could not
// play to its end.
bool playSample(libvlc_instance_t* engine, const QString& sample)
{
    const QByteArray path = foundation::fileSystemPath(QUrl::fromLocalFile(sample));
    libvlc_media_t* media = libvlc_media_new_path(engine, path.constData());
    libvlc_media_player_t* player = media ? libvlc_media_player_new(engine) : nullptr;
    if (!player) {
        if (media)
            libvlc_media_release(media);
        return false;
    }
    libvlc_media_player_set_media(player, media);
    libvlc_media_release(media);
    auto* pictures = new DiscardedPictures;
    libvlc_video_set_callbacks(player, DiscardedPictures::lock, DiscardedPictures::unlock,
                               DiscardedPictures::display, pictures);
    libvlc_video_set_format_callbacks(player, DiscardedPictures::setup, DiscardedPictures::cleanup);
    libvlc_audio_output_set(player, Instance::silentSoundOutput());
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
    libvlc_event_attach(events, libvlc_MediaPlayerEndReached, sampleEnded, nullptr);
    libvlc_event_attach(events, libvlc_MediaPlayerEncounteredError, sampleEnded, nullptr);
    bool played = false;
    if (libvlc_media_player_play(player) == 0) {
        WarmUpProgress& state = warmUpProgress();
        std::unique_lock<std::mutex> locker(state.mutex);
        state.changed.wait_for(locker, std::chrono::seconds(10),
                               [&state] { return state.sampleEnded || state.cancelled; });
        played = state.sampleEnded && !state.sampleFailed;
    }
    libvlc_event_detach(events, libvlc_MediaPlayerEndReached, sampleEnded, nullptr);
    libvlc_event_detach(events, libvlc_MediaPlayerEncounteredError, sampleEnded, nullptr);
    // The end is reported while the engine still closes the sample's input,
    // decoders and their threads; a play coming at once would run beside
    // that. Taking the media off waits for it, and leaves the idle picture
    // output with the player (a stop would close it).
    if (played)
        libvlc_media_player_set_media(player, nullptr);
    if (!played || !keepSamplePlayer(player, pictures))
        stopSamplePlayer(player, pictures);
    return played;
}

// What the warm-up leaves resident that no play needs kept. Starting the
// engine and playing the sample loads the engine's library, every module
// tried on the way (demuxers, decoders, converters, outputs) and the
// libraries those pull in, a hundred and more objects, and runs their set-up
// code once; the engine never unloads a module. Loading, linking and
// setting them up is what a first play would otherwise wait for, and that
// stays done. Their code and read-only data, some 17 MiB that the sample ran
// through once, are handed back: a play reads in again the pages it runs,
// from the page cache, in well under a millisecond. The engine's core and
// the decoding and tag libraries every play runs (some 5 MiB) stay, so that a play
// does not read them in again. What the engine's threads freed is handed
// back too.
void releaseWarmUpLeftovers(const std::set<std::string>& loadedBefore)
{
    static const char* const kRunByEveryPlay[] = {"libvlccore.so", "libvlc.so", "libavcodec.so", "libavutil.so",
                                                  "libtag.so"};
    std::set<std::string> objects = foundation::objectsLoadedSince(loadedBefore);
    for (auto it = objects.begin(); it != objects.end();) {
        const std::string::size_type slash = it->rfind('/');
        const std::string name = slash == std::string::npos ? *it : it->substr(slash + 1);
        bool kept = false;
        for (const char* prefix : kRunByEveryPlay)
            kept = kept || name.rfind(prefix, 0) == 0;
        it = kept ? objects.erase(it) : std::next(it);
    }
    foundation::releaseUnchangedPages(objects);
    malloc_trim(0);
}

Instance::WarmUp warmUpOutcome(const QString& sample)
{
    using WarmUp = Instance::WarmUp;
    if (warmUpCancelled())
        return WarmUp::CutShort;
    const std::set<std::string> loadedBefore = foundation::loadedObjects();
    libvlc_instance_t* engine = Instance::shared();
    if (!engine)
        return WarmUp::Failed;
    if (sample.isEmpty()) {
        releaseWarmUpLeftovers(loadedBefore);
        return WarmUp::Warm;
    }
    if (warmUpCancelled())
        return WarmUp::CutShort;
    if (playSample(engine, sample)) {
        releaseWarmUpLeftovers(loadedBefore);
        return WarmUp::Warm;
    }
    if (warmUpCancelled())
        return WarmUp::CutShort;
    qWarning("[VLC] The engine's warm-up could not play %s", qUtf8Printable(sample));
    return WarmUp::Failed;
}

} // namespace

void Instance::warmUp(const QString& sample)
{
    VT_MAIN_THREAD_ONLY("vlc::Instance::warmUp");
    WarmUpProgress& state = warmUpProgress();
    if (state.asked)
        return;
    state.asked = true;
    state.outcome = WarmUp::Running;
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, cancelWarmUp);
    // Also when the application object goes without its loop having quit;
    // these run before it waits for the pool.
    qAddPostRoutine(cancelWarmUp);
    foundation::Dispatch::globalAsync([sample] { warmUpProgress().outcome = warmUpOutcome(sample); });
}

Instance::WarmUp Instance::warmUpState()
{
    return warmUpProgress().outcome.load();
}

int Instance::enginesStarted()
{
    return s_enginesStarted.load();
}

libvlc_instance_t* Instance::shared()
{
    std::lock_guard<std::mutex> locker(instancesLock());
    static libvlc_instance_t* instance = makeInstance({});
    return instance;
}

libvlc_instance_t* Instance::withTextRenderer(const QString& family, int relativeFontSize, int rgbColor)
{
    std::lock_guard<std::mutex> locker(instancesLock());
    // Engines live as long as the process: the table is never destroyed, so
    // they stay reachable to the end (a table destroyed at exit would lose them).
    static auto* const instances = new QMap<std::tuple<QString, int, int>, libvlc_instance_t*>;
    const auto key = std::make_tuple(family, relativeFontSize, rgbColor);
    auto found = instances->constFind(key);
    if (found != instances->constEnd())
        return found.value();
    QStringList extra;
    if (!family.isEmpty())
        extra << QStringLiteral("--freetype-font=%1").arg(family);
    extra << QStringLiteral("--freetype-rel-fontsize=%1").arg(relativeFontSize)
          << QStringLiteral("--freetype-color=%1").arg(rgbColor & 0xFFFFFF);
    libvlc_instance_t* instance = makeInstance(extra);
    if (instance)
        instances->insert(key, instance);
    return instance;
}

bool Instance::soundOutputUnavailable()
{
    return s_soundOutputUnavailable.load();
}

const char* Instance::silentSoundOutput()
{
    return "adummy";
}

InstanceEvents* InstanceEvents::shared()
{
    static InstanceEvents* events = [] {
        auto* made = new InstanceEvents;
        if (QCoreApplication* app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return events;
}

} // namespace vlc
