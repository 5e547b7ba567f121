#pragma once

#include "platform/library/MediaItem.h"

#include <QList>
#include <QObject>

class QTimer;

namespace media {
class QueuePlayer;
class QueuePlayerItem;
} // namespace media

namespace library {

// The desktop's system music player: plays a queue of library items in order
// on the platform queue player, one file at a time, and moves on by itself
// when a file ends (or cannot be played), following its repeat and shuffle
// modes. While it has something to play it publishes the now-playing
// information and answers the media keys itself; its handlers are added when
// it starts playing, so they go ahead of handlers registered before (the
// music receiver) and behind ones registered later (a video player), and are
// removed when it stops.
//
// Items are held as given and compared by identity: nowPlayingItem() is the
// very object of the queue. Times and durations are seconds; a time the
// engine does not know reads as 0.
//
// Change notifications (playbackStateDidChange, nowPlayingItemDidChange) are
// emitted only between beginGeneratingPlaybackNotifications() and
// endGeneratingPlaybackNotifications(). Main thread.
class SystemMusicPlayer : public QObject {
    Q_OBJECT
public:
    enum PlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4, SeekingBackward = 5 };
    enum RepeatMode { RepeatDefault = 0, RepeatNone = 1, RepeatOne = 2, RepeatAll = 3 };
    enum ShuffleMode { ShuffleDefault = 0, ShuffleOff = 1, ShuffleSongs = 2 };

    // The process's player, made on first use.
    static SystemMusicPlayer* shared();

    explicit SystemMusicPlayer(QObject* parent = nullptr);
    ~SystemMusicPlayer() override;

    // Replaces the queue; the first item becomes the now-playing one (none
    // for an empty queue). Stops what played.
    void setQueue(const QList<MediaItemPtr>& items);
    QList<MediaItemPtr> queue() const { return m_queue; }

    MediaItemPtr nowPlayingItem() const;
    // Index of the now-playing item in the queue, -1 without one.
    qsizetype indexOfNowPlayingItem() const { return m_index; }
    // Makes `item` (an object of the queue; anything else is ignored) the
    // now-playing item from its start; plays it when the player plays.
    void setNowPlayingItem(const MediaItemPtr& item);

    void play();
    void pause();
    void stop();
    void skipToNextItem();
    void skipToPreviousItem();

    PlaybackState playbackState() const { return m_state; }
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    // 0 unless playing; else the rate set (1 at first).
    float currentPlaybackRate() const;
    // A rate above 0 is kept and applied; 0 or less pauses.
    void setCurrentPlaybackRate(float rate);

    RepeatMode repeatMode() const { return m_repeat; }
    void setRepeatMode(RepeatMode mode) { m_repeat = mode; }
    ShuffleMode shuffleMode() const { return m_shuffle; }
    // Shuffling reorders the rest of the queue; the now-playing item stays.
    void setShuffleMode(ShuffleMode mode);

    void beginGeneratingPlaybackNotifications();
    void endGeneratingPlaybackNotifications();

signals:
    void playbackStateDidChange();
    void nowPlayingItemDidChange();

private:
    void setState(PlaybackState state);
    void setIndex(qsizetype index);
    void startItem(qsizetype index);
    void dropItem();
    void currentItemEnded();
    void makeOrder();
    qsizetype orderPosition() const;
    void registerRemoteCommands();
    void unregisterRemoteCommands();
    void publishNowPlaying();

    QList<MediaItemPtr> m_queue;
    QList<qsizetype> m_order; // queue indexes in play order
    qsizetype m_index = -1;
    PlaybackState m_state = Stopped;
    RepeatMode m_repeat = RepeatNone;
    ShuffleMode m_shuffle = ShuffleOff;
    float m_rate = 1.0f;
    int m_notifying = 0;
    qsizetype m_failures = 0; // entries that failed to load in a row
    bool m_commandsRegistered = false;
    media::QueuePlayer* m_player = nullptr;
    media::QueuePlayerItem* m_item = nullptr;
    QObject* m_commandTarget = nullptr;
};

} // namespace library
