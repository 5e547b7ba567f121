#include "platform/vlc/MediaPlayer.h"

#include "platform/vlc/EngineLog.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPrivate.h"
#include "platform/vlc/VideoView.h"
#include "platform/vlc/VideoViewPrivate.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include <vlc/vlc.h>

namespace vlc {
namespace {

// Tests' stand-in for the time the engine reads back.
std::function<qint64(qint64)>& engineTimeReading()
{
    static std::function<qint64(qint64)> reading;
    return reading;
}

// The time the engine reads back.
libvlc_time_t engineTime(libvlc_media_player_t* player)
{
    const libvlc_time_t time = libvlc_media_player_get_time(player);
    const std::function<qint64(qint64)>& reading = engineTimeReading();
    return reading ? reading(time) : time;
}

// Largest frame the engine decodes into memory; bigger videos are scaled down
// keeping their shape.
constexpr unsigned kMaxFrameWidth = 1920;
constexpr unsigned kMaxFrameHeight = 1080;

const libvlc_event_type_t kEvents[] = {
    libvlc_MediaPlayerOpening, libvlc_MediaPlayerBuffering,  libvlc_MediaPlayerPlaying,
    libvlc_MediaPlayerPaused,  libvlc_MediaPlayerStopped,    libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerLengthChanged,
    libvlc_MediaPlayerESAdded, libvlc_MediaPlayerESDeleted,
};

QStringList descriptionNames(libvlc_track_description_t* list)
{
    QStringList names;
    for (libvlc_track_description_t* item = list; item; item = item->p_next)
        names << QString::fromUtf8(item->psz_name ? item->psz_name : "");
    return names;
}

QList<int> descriptionIds(libvlc_track_description_t* list)
{
    QList<int> ids;
    for (libvlc_track_description_t* item = list; item; item = item->p_next)
        ids << item->i_id;
    return ids;
}

} // namespace

// Frames of the engine's memory output. The engine calls the format, lock,
// unlock and display callbacks on its own threads and decodes straight into a
// small ring of frames (planar YUV when the view can convert it while it
// paints, else RV32; pitches chosen at set-up): lock() lends it one that
// nobody else holds, display() publishes that one as the latest frame, and
// the GUI thread takes the latest by sharing it, without a copy. A frame
// shared outside the ring (the one on show in the view, the latest one not
// yet taken, or one a caller kept) is never lent to the engine; when every
// frame is held, a fresh one takes the place of a held one in the ring, and
// the held one's memory goes with its last holder. The ring, the latest frame
// and the sizes are guarded by `mutex`.
struct FrameSink {
    // The frame on show, the latest one and the one being decoded.
    static constexpr int kRingSize = 3;

    std::function<void()> handOver; // queues deliverFrame on the GUI thread; empty once its player is retired
    std::mutex mutex;
    VideoFrame ring[kRingSize];      // null until first lent after a set-up
    bool lent[kRingSize] = {};       // lent to the engine, between lock and unlock
    VideoFrame spare;                // lent when every frame of the ring is lent; never shown
    VideoFrame::Layout layout = VideoFrame::Layout::Rgb32;
    unsigned width = 0;
    unsigned height = 0;
    bool formatSet = false;          // between set-up and clean-up
    QSize source;
    VideoFrame latest;
    bool handOverPending = false;
    std::atomic<bool> wanted{false}; // a drawable is set: frames are published
    libvlc_media_t* media = nullptr;  // the player's media (retained), for its video size

    ~FrameSink() { setMedia(nullptr); }

    void setMedia(libvlc_media_t* next)
    {
        if (next)
            libvlc_media_retain(next);
        libvlc_media_t* previous = nullptr;
        {
            std::lock_guard<std::mutex> locker(mutex);
            previous = media;
            media = next;
        }
        if (previous)
            libvlc_media_release(previous);
    }

    // A frame of the set-up's size and layout. Called with `mutex` held.
    VideoFrame newFrame() const { return VideoFrame::allocate(layout, int(width), int(height)); }

    // The picture size of the first video stream of the media, when known.
    QSize visibleSize()
    {
        libvlc_media_t* current = nullptr;
        {
            std::lock_guard<std::mutex> locker(mutex);
            current = media;
            if (current)
                libvlc_media_retain(current);
        }
        if (!current)
            return {};
        QSize size;
        libvlc_media_track_t** tracks = nullptr;
        const unsigned count = libvlc_media_tracks_get(current, &tracks);
        for (unsigned i = 0; i < count; ++i) {
            if (tracks[i]->i_type == libvlc_track_video && tracks[i]->video && tracks[i]->video->i_width > 0
                && tracks[i]->video->i_height > 0) {
                size = QSize(int(tracks[i]->video->i_width), int(tracks[i]->video->i_height));
                break;
            }
        }
        if (tracks)
            libvlc_media_tracks_release(tracks, count);
        libvlc_media_release(current);
        return size;
    }

    static unsigned setup(void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches,
                          unsigned* lines)
    {
        auto* sink = static_cast<FrameSink*>(*opaque);
        // YUV is less than half the bytes of RGB for the engine to hand over,
        // and the view converts it straight into the window as it paints.
        const VideoFrame::Layout layout =
            FrameConverter::available() ? VideoFrame::Layout::Yuv420 : VideoFrame::Layout::Rgb32;
        std::memcpy(chroma, layout == VideoFrame::Layout::Yuv420 ? "I420" : "RV32", 4);
        // The engine offers its decoding buffer size, which may be padded
        // beyond the picture; the stream's own size keeps the picture unstretched.
        const QSize visible = sink->visibleSize();
        unsigned w = visible.isEmpty() ? std::max(1u, *width) : unsigned(visible.width());
        unsigned h = visible.isEmpty() ? std::max(1u, *height) : unsigned(visible.height());
        const QSize source{int(w), int(h)};
        if (w > kMaxFrameWidth || h > kMaxFrameHeight) {
            const double scale = std::min(double(kMaxFrameWidth) / w, double(kMaxFrameHeight) / h);
            w = std::max(1u, unsigned(std::lround(w * scale)));
            h = std::max(1u, unsigned(std::lround(h * scale)));
        }
        *width = w;
        *height = h;
        // Every frame has the pitches and rows of this one, the ring's first.
        const VideoFrame shape = VideoFrame::allocate(layout, int(w), int(h));
        for (int i = 0; i < shape.planes; ++i) {
            pitches[i] = unsigned(shape.pitch[i]);
            lines[i] = unsigned(shape.lines[i]);
        }
        std::lock_guard<std::mutex> locker(sink->mutex);
        sink->layout = layout;
        sink->width = w;
        sink->height = h;
        sink->source = source;
        sink->formatSet = true;
        sink->releaseRing();
        sink->ring[0] = shape;
        // One picture at a time: the engine locks, fills and unlocks a
        // picture and displays it before it locks the next.
        return 1;
    }

    static void cleanup(void* opaque)
    {
        auto* sink = static_cast<FrameSink*>(opaque);
        std::lock_guard<std::mutex> locker(sink->mutex);
        sink->formatSet = false;
        sink->releaseRing();
    }

    // Drops the ring's frames; frames still shown or not yet taken keep theirs.
    void releaseRing()
    {
        for (int i = 0; i < kRingSize; ++i) {
            ring[i] = VideoFrame();
            lent[i] = false;
        }
        spare = VideoFrame();
    }

    static void lendPlanes(const VideoFrame& frame, void** planes)
    {
        for (int i = 0; i < frame.planes; ++i)
            planes[i] = frame.plane(i);
    }

    // Lends the engine a frame nobody else holds; its index + 1 is the
    // picture's id, which display() and unlock() get back.
    static void* lock(void* opaque, void** planes)
    {
        auto* sink = static_cast<FrameSink*>(opaque);
        std::lock_guard<std::mutex> locker(sink->mutex);
        int chosen = -1;
        for (int i = 0; i < kRingSize && chosen < 0; ++i) {
            if (!sink->lent[i] && (sink->ring[i].isNull() || sink->ring[i].isDetached()))
                chosen = i;
        }
        // Every frame is shared: a fresh one takes the place of one not lent.
        for (int i = 0; i < kRingSize && chosen < 0; ++i) {
            if (!sink->lent[i]) {
                sink->ring[i] = VideoFrame();
                chosen = i;
            }
        }
        if (chosen < 0) {
            // Not while the engine takes one picture at a time; should it
            // take more, the extra ones go to a spare frame and are not shown.
            if (sink->spare.isNull() || !sink->spare.isDetached())
                sink->spare = sink->newFrame();
            lendPlanes(sink->spare, planes);
            return nullptr;
        }
        if (sink->ring[chosen].isNull())
            sink->ring[chosen] = sink->newFrame();
        // The last other holder's reads of the frame come before the engine's writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        sink->lent[chosen] = true;
        lendPlanes(sink->ring[chosen], planes);
        return reinterpret_cast<void*>(quintptr(chosen + 1));
    }

    static void unlock(void* opaque, void* picture, void* const*)
    {
        auto* sink = static_cast<FrameSink*>(opaque);
        const int index = ringIndex(picture);
        std::lock_guard<std::mutex> locker(sink->mutex);
        if (index >= 0)
            sink->lent[index] = false;
    }

    static int ringIndex(void* picture)
    {
        const quintptr id = reinterpret_cast<quintptr>(picture);
        return id >= 1 && id <= quintptr(kRingSize) ? int(id - 1) : -1;
    }

    static void display(void* opaque, void*);
};

namespace {

// Engine players being stopped on threads of their own. Never destroyed: the
// threads may outlive every other static.
struct StoppingEngines {
    std::mutex mutex;
    std::condition_variable done;
    int count = 0;
};

StoppingEngines& enginesStoppingAside()
{
    static auto* const engines = new StoppingEngines;
    return *engines;
}

void waitForStoppingEngines()
{
    StoppingEngines& engines = enginesStoppingAside();
    std::unique_lock<std::mutex> locker(engines.mutex);
    engines.done.wait_for(locker, std::chrono::seconds(5), [&engines] { return engines.count == 0; });
}

// The program waits a little for engines still stopping, which use the
// engine's, its plug-ins' and the program's statics until they are done:
// first as the application object goes, at the end of main() and before any
// static is destroyed (the plug-ins' libraries are loaded while media play,
// after every static of ours, so their statics go first at exit), and again
// at exit for a program without an application object.
struct WaitForStoppingEnginesAtExit {
    ~WaitForStoppingEnginesAtExit() { waitForStoppingEngines(); }
};

} // namespace

struct MediaPlayer::Private {
    MediaPlayer* q = nullptr;
    libvlc_media_player_t* player = nullptr;
    libvlc_instance_t* playerInstance = nullptr; // the engine instance the player was made in
    bool inputStarted = false; // play() was asked of the engine player since it was made
    // The engine's errors recorded before play() opened the media.
    std::optional<quint64> engineErrorsMark;
    std::shared_ptr<Media> media;
    MediaPlayerDelegate* delegate = nullptr;
    QPointer<VideoView> drawable;
    std::shared_ptr<FrameSink> sink; // the engine player's; retired with it

    MediaPlayerState state = MediaPlayerState::Stopped;
    // Engine reports carry the values of these counters from the moment they
    // were raised: a stop drops every older report, clearing the delegate
    // drops older reports to it.
    std::atomic<quint64> stopGeneration{0};
    std::atomic<quint64> delegateGeneration{0};
    // Raised by each move by time: a clock report raised before it does not
    // end the move's place.
    std::atomic<quint64> moveGeneration{0};
    bool firstFrameReported = false;

    int volume = 100;
    QByteArray audioOutputDevice;
    std::optional<qint64> pendingAudioDelay;
    std::optional<qint64> pendingSubtitleDelay;
    QString aspectRatio;
    float scaleFactor = 0;

    // The place of the last move by time until the engine's clock reports
    // again. The engine reads back a place of its own only once it has
    // carried out the move, a paused engine reports none, and one that is
    // slow to act may read back an earlier move's place after the last one
    // was asked for.
    std::optional<libvlc_time_t> movedTo;
    // File names of the subtitle files attached to the current media, in order.
    QStringList subtitleSlaveNames;

    bool textRendererSet = false;
    QString fontFamily;
    int relativeFontSize = 0;
    int fontColor = 0xFFFFFF;

    void createPlayer(libvlc_instance_t* instance)
    {
        playerInstance = instance;
        inputStarted = false;
        sink = std::make_shared<FrameSink>();
        sink->wanted = drawable != nullptr;
        sink->handOver = [q = q] {
            QMetaObject::invokeMethod(q, [q] { q->d->deliverFrame(); }, Qt::QueuedConnection);
        };
        player = instance ? libvlc_media_player_new(instance) : nullptr;
        if (!player)
            return;
        if (Instance::soundOutputUnavailable())
            useSilentSoundOutput();
        libvlc_video_set_callbacks(player, FrameSink::lock, FrameSink::unlock, FrameSink::display, sink.get());
        libvlc_video_set_format_callbacks(player, FrameSink::setup, FrameSink::cleanup);
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
        for (libvlc_event_type_t type : kEvents)
            libvlc_event_attach(events, type, &Private::onEngineEvent, this);
    }

    void applyAudioOutputDevice()
    {
        if (player && !audioOutputDevice.isEmpty())
            libvlc_audio_output_device_set(player, nullptr, audioOutputDevice.constData());
    }

    void useSilentSoundOutput()
    {
        if (player)
            libvlc_audio_output_set(player, Instance::silentSoundOutput());
    }

    // Takes the engine player out of use. Stopping it waits for the engine's
    // input thread, which may sit in a read from a server that no longer
    // answers, so the stop and the release run on a thread of their own: the
    // readers of the media are aborted first, events are detached (nothing of
    // it is reported any more), and its frames no longer reach this player.
    // The frame sink and the media stay alive until the engine has let go of
    // them.
    void retirePlayer()
    {
        ++stopGeneration;
        state = MediaPlayerState::Stopped;
        if (!player)
            return;
        abortReaders();
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(player);
        for (libvlc_event_type_t type : kEvents)
            libvlc_event_detach(events, type, &Private::onEngineEvent, this);
        {
            std::lock_guard<std::mutex> locker(sink->mutex);
            sink->handOver = nullptr;
        }
        sink->wanted = false;
        libvlc_media_player_t* retired = player;
        player = nullptr;
        if (!inputStarted) {
            // Nothing to wait for.
            libvlc_media_player_release(retired);
            sink.reset();
            return;
        }
        {
            std::lock_guard<std::mutex> locker(enginesStoppingAside().mutex);
            ++enginesStoppingAside().count;
        }
        std::thread([retired, sink = std::move(sink), media = media]() mutable {
            libvlc_media_player_stop(retired);
            libvlc_media_player_release(retired);
            sink.reset();
            media.reset();
            StoppingEngines& engines = enginesStoppingAside();
            std::lock_guard<std::mutex> locker(engines.mutex);
            --engines.count;
            engines.done.notify_all();
        }).detach();
    }

    // The time the engine reads back, or the place of a move it has not
    // reported its clock since.
    libvlc_time_t currentTime() const { return movedTo ? *movedTo : engineTime(player); }

    // Moves the engine to `milliseconds`, kept inside the media; returns the place.
    libvlc_time_t moveTo(libvlc_time_t milliseconds)
    {
        const libvlc_time_t length = libvlc_media_player_get_length(player);
        libvlc_time_t target = std::max<libvlc_time_t>(0, milliseconds);
        if (length > 0)
            target = std::min(target, length);
        libvlc_media_player_set_time(player, target);
        ++moveGeneration;
        movedTo = target;
        return target;
    }

    // Retires the engine player and makes a fresh one in `instance` with this
    // player's settings and media.
    void replacePlayer(libvlc_instance_t* instance)
    {
        const float currentRate = player ? libvlc_media_player_get_rate(player) : 1.0f;
        movedTo.reset();
        retirePlayer();
        createPlayer(instance);
        if (!player)
            return;
        libvlc_media_player_set_rate(player, currentRate);
        libvlc_audio_set_volume(player, volume);
        applyAudioOutputDevice();
        libvlc_video_set_aspect_ratio(player, aspectRatio.isEmpty() ? nullptr : aspectRatio.toUtf8().constData());
        libvlc_video_set_scale(player, scaleFactor);
        if (media) {
            libvlc_media_player_set_media(player, media->handle());
            sink->setMedia(media->handle());
        }
    }

    void abortReaders()
    {
        if (media && media->d->readers)
            media->d->readers->abortAll();
    }

    // Engine thread: hands the event to the GUI thread.
    static void onEngineEvent(const libvlc_event_t* event, void* data)
    {
        auto* self = static_cast<Private*>(data);
        MediaPlayer* q = self->q;
        const quint64 stopGeneration = self->stopGeneration.load();
        const quint64 delegateGeneration = self->delegateGeneration.load();
        const quint64 moveGeneration = self->moveGeneration.load();
        const int type = event->type;
        QMetaObject::invokeMethod(
            q,
            [q, type, stopGeneration, delegateGeneration, moveGeneration] {
                q->d->handleEvent(type, stopGeneration, delegateGeneration, moveGeneration);
            },
            Qt::QueuedConnection);
    }

    void handleEvent(int type, quint64 stopGen, quint64 delegateGen, quint64 moveGen)
    {
        if (stopGen != stopGeneration.load())
            return;
        // The clock ran since the last move, or the engine stopped or ended:
        // its own time counts again.
        const bool clockRan = type == libvlc_MediaPlayerTimeChanged && moveGen == moveGeneration.load();
        if (clockRan || type == libvlc_MediaPlayerStopped || type == libvlc_MediaPlayerEndReached
            || type == libvlc_MediaPlayerEncounteredError)
            movedTo.reset();
        const bool report = delegate && delegateGen == delegateGeneration.load();
        std::optional<MediaPlayerState> next;
        switch (type) {
        case libvlc_MediaPlayerOpening:
            next = MediaPlayerState::Opening;
            break;
        case libvlc_MediaPlayerBuffering:
            // Buffering is a state of its own only while the media opens.
            if (state == MediaPlayerState::Opening || state == MediaPlayerState::Buffering)
                next = MediaPlayerState::Buffering;
            break;
        case libvlc_MediaPlayerPlaying:
            next = MediaPlayerState::Playing;
            applyPendingDelays();
            break;
        case libvlc_MediaPlayerPaused:
            next = MediaPlayerState::Paused;
            break;
        case libvlc_MediaPlayerStopped:
            next = media && media->sourceFailed() ? MediaPlayerState::Error : MediaPlayerState::Stopped;
            break;
        case libvlc_MediaPlayerEndReached:
            // The engine "plays" a file it cannot read as a stream without any
            // track and ends at once, or opens one whose tracks it then cannot
            // read (an MP4 index at the end of a stream that cannot seek) and
            // ends without a picture or a sound: both are failed opens. A
            // reader that failed ends the media the same way: the source was
            // lost.
            next = !media || (!media->tracksInformation().isEmpty() && playedAnything() && !media->sourceFailed())
                       ? MediaPlayerState::Ended
                       : MediaPlayerState::Error;
            break;
        case libvlc_MediaPlayerEncounteredError:
            next = MediaPlayerState::Error;
            break;
        case libvlc_MediaPlayerTimeChanged:
        case libvlc_MediaPlayerLengthChanged:
            if (report)
                delegate->mediaPlayerTimeChanged(q);
            return;
        case libvlc_MediaPlayerESAdded:
        case libvlc_MediaPlayerESDeleted:
            if (report)
                delegate->mediaPlayerTracksChanged(q);
            return;
        default:
            return;
        }
        if (!next || *next == state)
            return;
        state = *next;
        if (report)
            delegate->mediaPlayerStateChanged(q);
    }

    // The engine's clock moved, or a picture was shown or a sound played.
    bool playedAnything() const
    {
        if (player && libvlc_media_player_get_time(player) > 0)
            return true;
        libvlc_media_stats_t stats{};
        return media && media->handle() && libvlc_media_get_stats(media->handle(), &stats)
               && (stats.i_played_abuffers > 0 || stats.i_displayed_pictures > 0);
    }

    void applyPendingDelays()
    {
        if (!player)
            return;
        if (pendingAudioDelay && libvlc_audio_set_delay(player, *pendingAudioDelay) == 0)
            pendingAudioDelay.reset();
        if (pendingSubtitleDelay && libvlc_video_set_spu_delay(player, *pendingSubtitleDelay) == 0)
            pendingSubtitleDelay.reset();
    }

    // GUI thread: shows the last finished frame in the drawable.
    void deliverFrame()
    {
        VideoFrame frame;
        QSize source;
        {
            std::lock_guard<std::mutex> locker(sink->mutex);
            std::swap(frame, sink->latest);
            source = sink->source;
            sink->handOverPending = false;
        }
        VideoView* view = drawable.data();
        if (!view || frame.isNull())
            return;
        const QRect shownAt = view->d->pictureTarget(view);
        view->d->setFrame(frame);
        view->d->sourceSize = source.isEmpty() ? frame.size() : source;
        ++view->d->framesShown;
        const bool first = !firstFrameReported;
        if (first) {
            firstFrameReported = true;
            updateSourceAspect(view);
        }
        // A frame where the last one was repaints the picture alone.
        const QRect showAt = view->d->pictureTarget(view);
        if (!first && showAt == shownAt && !showAt.isEmpty())
            view->update(showAt);
        else
            view->update();
        if (first)
            emit view->firstFrameDecoded();
        emit view->frameDecoded();
    }

    void updateSourceAspect(VideoView* view)
    {
        view->d->sarNum = 0;
        view->d->sarDen = 0;
        if (!media)
            return;
        for (const QVariantMap& track : media->tracksInformation()) {
            if (track.value(QStringLiteral("type")).toString() != QLatin1String("video"))
                continue;
            if (!track.contains(QStringLiteral("sourceAspectRatioNum")))
                continue;
            view->d->sarNum = track.value(QStringLiteral("sourceAspectRatioNum")).toInt();
            view->d->sarDen = track.value(QStringLiteral("sourceAspectRatioDen")).toInt();
            break;
        }
    }

    // The engine reads its text-renderer settings from the engine instance a
    // player is made in, not from media options: a player whose settings
    // changed is made again, in the instance holding them, before its next
    // media opens.
    void useTextRendererInstance()
    {
        libvlc_instance_t* wanted = textRendererSet
            ? Instance::withTextRenderer(fontFamily, relativeFontSize, fontColor)
            : Instance::shared();
        if (!wanted || wanted == playerInstance)
            return;
        replacePlayer(wanted);
    }
};

void FrameSink::display(void* opaque, void* picture)
{
    auto* sink = static_cast<FrameSink*>(opaque);
    if (!sink->wanted.load())
        return;
    const int index = ringIndex(picture);
    std::lock_guard<std::mutex> locker(sink->mutex);
    if (index < 0 || sink->ring[index].isNull())
        return;
    // Shared from now on: not lent again while the view or anyone holds it.
    sink->latest = sink->ring[index];
    if (sink->handOverPending || !sink->handOver)
        return;
    sink->handOverPending = true;
    sink->handOver();
}

MediaPlayer::MediaPlayer(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    d->q = this;
    d->createPlayer(Instance::shared());
    // Made after the engine's statics, so gone before them.
    static WaitForStoppingEnginesAtExit waitAtExit;
    static const bool waitsAsTheApplicationGoes = [] {
        qAddPostRoutine(waitForStoppingEngines);
        return true;
    }();
    Q_UNUSED(waitsAsTheApplicationGoes);
    connect(InstanceEvents::shared(), &InstanceEvents::soundOutputBecameUnavailable, this,
            [this] { d->useSilentSoundOutput(); });
}

MediaPlayer::~MediaPlayer()
{
    d->retirePlayer();
}

int MediaPlayer::stoppingEngines()
{
    StoppingEngines& engines = enginesStoppingAside();
    std::lock_guard<std::mutex> locker(engines.mutex);
    return engines.count;
}

void MediaPlayer::setDelegate(MediaPlayerDelegate* delegate)
{
    if (!delegate || delegate != d->delegate)
        ++d->delegateGeneration;
    d->delegate = delegate;
}

MediaPlayerDelegate* MediaPlayer::delegate() const
{
    return d->delegate;
}

void MediaPlayer::setDrawable(VideoView* view)
{
    d->drawable = view;
    d->sink->wanted = view != nullptr;
    if (view) {
        view->setAspectRatio(d->aspectRatio);
        view->setScaleFactor(d->scaleFactor);
    }
}

VideoView* MediaPlayer::drawable() const
{
    return d->drawable.data();
}

void MediaPlayer::setMedia(std::shared_ptr<Media> media)
{
    d->useTextRendererInstance();
    // Changing the media of an engine player that has played stops it,
    // which may wait on the network: a fresh engine player takes the new one.
    if (d->inputStarted)
        d->replacePlayer(d->playerInstance);
    if (d->player)
        libvlc_media_player_set_media(d->player, media ? media->handle() : nullptr);
    d->sink->setMedia(media ? media->handle() : nullptr);
    d->movedTo.reset();
    if (media != d->media)
        d->subtitleSlaveNames.clear();
    d->media = std::move(media);
    d->firstFrameReported = false;
    d->engineErrorsMark.reset();
}

std::shared_ptr<Media> MediaPlayer::media() const
{
    return d->media;
}

void MediaPlayer::play()
{
    if (!d->player)
        return;
    if (d->media && d->media->d->readers) {
        d->media->d->readers->resume();
        if (!d->inputStarted) {
            d->media->d->readers->sourceFailed = false;
            d->media->d->readers->opened = false;
        }
    }
    if (!d->inputStarted)
        d->engineErrorsMark = engineerrors::mark();
    d->inputStarted = true;
    libvlc_media_player_play(d->player);
}

void MediaPlayer::pause()
{
    if (d->player)
        libvlc_media_player_set_pause(d->player, 1);
}

void MediaPlayer::stop()
{
    if (!d->player)
        return;
    if (d->inputStarted) {
        d->replacePlayer(d->playerInstance);
    } else {
        ++d->stopGeneration;
        d->state = MediaPlayerState::Stopped;
        d->movedTo.reset();
    }
}

MediaPlayerState MediaPlayer::state() const
{
    return d->state;
}

bool MediaPlayer::isPlaying() const
{
    return d->player && libvlc_media_player_is_playing(d->player);
}

QString MediaPlayer::failureReason(const QString& noMedia) const
{
    if (!d->media || !d->engineErrorsMark)
        return QString();
    const QString reason = d->media->failureReason();
    if (!reason.isEmpty())
        return reason;
    if (d->media->holdsNoMedia())
        return noMedia;
    return engineerrors::firstCauseSince(*d->engineErrorsMark);
}

Time MediaPlayer::time() const
{
    if (!d->player)
        return Time::nullTime();
    const libvlc_time_t time = d->currentTime();
    return time < 0 ? Time::nullTime() : Time(qint64(time));
}

Time MediaPlayer::remainingTime() const
{
    if (!d->player)
        return Time::nullTime();
    const libvlc_time_t length = libvlc_media_player_get_length(d->player);
    if (length <= 0)
        return Time::nullTime();
    const libvlc_time_t time = std::max<libvlc_time_t>(0, d->currentTime());
    return Time(qint64(time - length));
}

float MediaPlayer::position() const
{
    return d->player ? libvlc_media_player_get_position(d->player) : 0.0f;
}

void MediaPlayer::setPosition(float position)
{
    if (d->player && std::isfinite(position)) {
        libvlc_media_player_set_position(d->player, std::clamp(position, 0.0f, 1.0f));
        d->movedTo.reset();
    }
}

void MediaPlayer::setTime(qint64 milliseconds)
{
    if (d->player)
        d->moveTo(milliseconds);
}

Time MediaPlayer::jumpForward(int seconds)
{
    if (!d->player)
        return Time::nullTime();
    const libvlc_time_t from = std::max<libvlc_time_t>(0, d->currentTime());
    return Time(qint64(d->moveTo(from + libvlc_time_t(seconds) * 1000)));
}

Time MediaPlayer::jumpBackward(int seconds)
{
    return jumpForward(-seconds);
}

void MediaPlayer::setEngineTimeReadingForTesting(std::function<qint64(qint64)> reading)
{
    engineTimeReading() = std::move(reading);
}

int MediaPlayer::volume() const
{
    // The engine's own value is not reliable without a sound device (it reads
    // 0 on the dummy output); the value given last is.
    return d->volume;
}

void MediaPlayer::setVolume(int volume)
{
    d->volume = std::clamp(volume, 0, 1000);
    if (d->player)
        libvlc_audio_set_volume(d->player, d->volume);
}

QByteArray MediaPlayer::audioOutputDevice() const
{
    return d->audioOutputDevice;
}

void MediaPlayer::setAudioOutputDevice(const QByteArray& id)
{
    d->audioOutputDevice = id;
    d->applyAudioOutputDevice();
}

void MediaPlayer::setRate(float rate)
{
    if (d->player && std::isfinite(rate) && rate > 0)
        libvlc_media_player_set_rate(d->player, rate);
}

float MediaPlayer::rate() const
{
    return d->player ? libvlc_media_player_get_rate(d->player) : 1.0f;
}

void MediaPlayer::setCurrentAudioPlaybackDelay(qint64 microseconds)
{
    if (d->player && libvlc_audio_set_delay(d->player, microseconds) == 0)
        d->pendingAudioDelay.reset();
    else
        d->pendingAudioDelay = microseconds; // no input yet: applied once playing
}

qint64 MediaPlayer::currentAudioPlaybackDelay() const
{
    if (d->pendingAudioDelay)
        return *d->pendingAudioDelay;
    return d->player ? qint64(libvlc_audio_get_delay(d->player)) : 0;
}

void MediaPlayer::setCurrentVideoSubTitleDelay(qint64 microseconds)
{
    if (d->player && libvlc_video_set_spu_delay(d->player, microseconds) == 0)
        d->pendingSubtitleDelay.reset();
    else
        d->pendingSubtitleDelay = microseconds;
}

qint64 MediaPlayer::currentVideoSubTitleDelay() const
{
    if (d->pendingSubtitleDelay)
        return *d->pendingSubtitleDelay;
    return d->player ? qint64(libvlc_video_get_spu_delay(d->player)) : 0;
}

QStringList MediaPlayer::audioTrackNames() const
{
    if (!d->player)
        return {};
    libvlc_track_description_t* list = libvlc_audio_get_track_description(d->player);
    const QStringList names = descriptionNames(list);
    if (list)
        libvlc_track_description_list_release(list);
    return names;
}

QList<int> MediaPlayer::audioTrackIndexes() const
{
    if (!d->player)
        return {};
    libvlc_track_description_t* list = libvlc_audio_get_track_description(d->player);
    const QList<int> ids = descriptionIds(list);
    if (list)
        libvlc_track_description_list_release(list);
    return ids;
}

int MediaPlayer::currentAudioTrackIndex() const
{
    return d->player ? libvlc_audio_get_track(d->player) : -1;
}

void MediaPlayer::setCurrentAudioTrackIndex(int id)
{
    if (d->player)
        libvlc_audio_set_track(d->player, id);
}

QStringList MediaPlayer::videoSubTitlesNames() const
{
    if (!d->player)
        return {};
    libvlc_track_description_t* list = libvlc_video_get_spu_description(d->player);
    QStringList names = descriptionNames(list);
    const QList<int> ids = descriptionIds(list);
    if (list)
        libvlc_track_description_list_release(list);
    if (d->subtitleSlaveNames.isEmpty() || !d->media)
        return names;

    // The engine names a subtitle stream without title or language by its
    // number only. Streams of attached files come last, in the order the
    // files were attached: the last streams are matched with the files from
    // the end, and those the engine left unnamed take the file's name.
    QSet<int> named;
    for (const QVariantMap& track : d->media->tracksInformation()) {
        if (track.value(QStringLiteral("type")).toString() != QLatin1String("text"))
            continue;
        if (!track.value(QStringLiteral("language")).toString().isEmpty()
            || !track.value(QStringLiteral("description")).toString().isEmpty())
            named.insert(track.value(QStringLiteral("id")).toInt());
    }
    QList<int> streamPositions;
    for (int i = 0; i < ids.size(); ++i) {
        if (ids.at(i) >= 0)
            streamPositions << i;
    }
    const QStringList& files = d->subtitleSlaveNames;
    const qsizetype count = std::min(streamPositions.size(), files.size());
    for (qsizetype k = 0; k < count; ++k) {
        const int position = streamPositions.at(streamPositions.size() - count + k);
        if (position < names.size() && !named.contains(ids.at(position)))
            names[position] = files.at(files.size() - count + k);
    }
    return names;
}

QList<int> MediaPlayer::videoSubTitlesIndexes() const
{
    if (!d->player)
        return {};
    libvlc_track_description_t* list = libvlc_video_get_spu_description(d->player);
    const QList<int> ids = descriptionIds(list);
    if (list)
        libvlc_track_description_list_release(list);
    return ids;
}

int MediaPlayer::currentVideoSubTitleIndex() const
{
    return d->player ? libvlc_video_get_spu(d->player) : -1;
}

void MediaPlayer::setCurrentVideoSubTitleIndex(int id)
{
    if (!d->player)
        return;
    // Streams of attached files come last, in the order the files were attached.
    const QList<int> ids = videoSubTitlesIndexes();
    const qsizetype attached = std::min(qsizetype(d->subtitleSlaveNames.size()), std::max<qsizetype>(0, ids.size() - 1));
    const bool attachedFile = ids.indexOf(id) >= ids.size() - attached;
    libvlc_video_set_spu(d->player, id);
    // The engine hands an attached file's cues to its stream as playback
    // reaches them, whether the stream is chosen or not: a cue that began
    // before the stream was chosen is lost, and nothing shows until the next
    // one. Moving to the present place reads the file again from there, so
    // the cue on show now appears at once.
    if (attachedFile) {
        const libvlc_time_t now = d->currentTime();
        if (now > 0)
            d->moveTo(now);
    }
}

int MediaPlayer::numberOfTitles() const
{
    return d->player ? libvlc_media_player_get_title_count(d->player) : -1;
}

int MediaPlayer::currentTitleIndex() const
{
    return d->player ? libvlc_media_player_get_title(d->player) : -1;
}

int MediaPlayer::numberOfChaptersForTitle(int title) const
{
    return d->player ? libvlc_media_player_get_chapter_count_for_title(d->player, title) : -1;
}

QList<QVariantMap> MediaPlayer::chapterDescriptionsOfTitle(int title) const
{
    QList<QVariantMap> chapters;
    if (!d->player)
        return chapters;
    libvlc_chapter_description_t** descriptions = nullptr;
    const int count = libvlc_media_player_get_full_chapter_descriptions(d->player, title, &descriptions);
    for (int i = 0; i < count; ++i) {
        QVariantMap chapter;
        if (descriptions[i]->psz_name)
            chapter.insert(QStringLiteral("name"), QString::fromUtf8(descriptions[i]->psz_name));
        chapter.insert(QStringLiteral("timeOffset"), qint64(descriptions[i]->i_time_offset));
        chapters << chapter;
    }
    if (descriptions && count > 0)
        libvlc_chapter_descriptions_release(descriptions, unsigned(count));
    return chapters;
}

int MediaPlayer::currentChapterIndex() const
{
    return d->player ? libvlc_media_player_get_chapter(d->player) : -1;
}

void MediaPlayer::setCurrentChapterIndex(int chapter)
{
    if (d->player)
        libvlc_media_player_set_chapter(d->player, chapter);
}

bool MediaPlayer::addPlaybackSlave(const QUrl& url, bool enforce)
{
    if (!d->player || !url.isValid())
        return false;
    if (libvlc_media_player_add_slave(d->player, libvlc_media_slave_type_subtitle, url.toEncoded().constData(),
                                      enforce)
        != 0)
        return false;
    d->subtitleSlaveNames << url.fileName(QUrl::FullyDecoded);
    return true;
}

QSize MediaPlayer::videoSize() const
{
    if (d->player) {
        unsigned width = 0;
        unsigned height = 0;
        if (libvlc_video_get_size(d->player, 0, &width, &height) == 0 && width > 0 && height > 0)
            return QSize(int(width), int(height));
    }
    std::lock_guard<std::mutex> locker(d->sink->mutex);
    return d->sink->formatSet ? d->sink->source : QSize();
}

void MediaPlayer::setVideoAspectRatio(const QString& ratio)
{
    d->aspectRatio = ratio;
    if (d->player)
        libvlc_video_set_aspect_ratio(d->player, ratio.isEmpty() ? nullptr : ratio.toUtf8().constData());
    if (d->drawable)
        d->drawable->setAspectRatio(ratio);
}

QString MediaPlayer::videoAspectRatio() const
{
    return d->aspectRatio;
}

void MediaPlayer::setScaleFactor(float factor)
{
    d->scaleFactor = std::isfinite(factor) && factor > 0 ? factor : 0;
    if (d->player)
        libvlc_video_set_scale(d->player, d->scaleFactor);
    if (d->drawable)
        d->drawable->setScaleFactor(d->scaleFactor);
}

float MediaPlayer::scaleFactor() const
{
    return d->scaleFactor;
}

void MediaPlayer::setTextRendererFont(const QString& family, int relativeFontSize, int rgbColor)
{
    d->textRendererSet = true;
    d->fontFamily = family;
    d->relativeFontSize = relativeFontSize;
    d->fontColor = rgbColor & 0xFFFFFF;
}

QString MediaPlayer::textRendererFontFamily() const
{
    return d->fontFamily;
}

int MediaPlayer::textRendererRelativeFontSize() const
{
    return d->relativeFontSize;
}

int MediaPlayer::textRendererColor() const
{
    return d->fontColor;
}

libvlc_media_player_t* MediaPlayer::handle() const
{
    return d->player;
}

} // namespace vlc
