#pragma once

#include "cast/KDChromecastMusicItem.h"
#include "cast/KDChromecastSessionManager.h"
#include "platform/cast/CastMedia.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerArtworkLoader;
class KDMusicPlayerAudioInfoManager;
class KDRenderer;
namespace cast {
class RemoteMediaClient;
}

// The music queue of a Google Cast device. It produces every track's
// address, connects, and loads the list into the default media receiver's
// own queue (at most 50 items per request: the load, then inserts at the end
// once the load's reply has come), so the receiver plays, repeats and
// shuffles by itself. Each item carries its list index as customData; the
// receiver's status reports it back, which is how the playing track is
// known. Tracks without an address stay in the list but are left out of the
// receiver's queue (the receiver refuses a whole load over one item without
// content); playback starts at the chosen track or the next one that has an
// address, and "Initialization failed" shows when none from there on has one.
//
// State (0 stopped, 1 connecting, 2 buffering, 3 playing, 4 paused) and the
// index are announced by notification (no object, main thread); so are
// rotations of the list and repeat or shuffle toggles. The list, index and
// cover stay after a stop, so playback can start again from the index. A
// session that ends from elsewhere returns the state to 0. Lock-screen
// commands never reach this queue. Main thread only.
class KDChromecastMusicPlayer : public QObject, public KDChromecastSessionManagerDelegate {
    Q_OBJECT
public:
    enum State { Stopped = 0, Connecting = 1, Buffering = 2, Playing = 3, Paused = 4 };
    enum InternalState { AddressesReady = 1, SessionStarted = 2 };
    // Items per request to the receiver.
    static constexpr int kChunk = 50;

    static QString stateChangedNotification();
    static QString currentMediaIndexChangedNotification();
    static QString mediaListChangedNotification();
    static QString repeatShuffleModeChangedNotification();

    static KDChromecastMusicPlayer& shared();
    static bool exists();
    // Drops the shared queue (also when the application object goes); its
    // session is left to the session library.
    static void resetShared();
    ~KDChromecastMusicPlayer() override;

    void playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                        const QList<std::shared_ptr<KDMediaInfo>>& mediaItems, qint64 start);
    // The records of the list, in its current order.
    QList<std::shared_ptr<KDMediaInfo>> musicList() const;
    QList<KDChromecastMusicItemPtr> mediaList() const
    {
        return m_mediaList ? *m_mediaList : QList<KDChromecastMusicItemPtr>();
    }

    void startPlayback();
    void stopPlayback();
    void stop() { stopPlayback(); }
    void togglePlayPause();
    void next();
    void previous();
    void playMediaAtIndex(qint64 index);
    void toggleRepeatMode();
    void toggleShuffleMode();
    double streamPosition() const;
    // NaN while the receiver has not reported one.
    double streamDuration() const;
    void seek(double seconds);
    float currentVolume() const;
    void setVolume(float volume);

    int state() const { return m_state; }
    int internalState() const { return m_internalState; }
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    qint64 currentMediaIndex() const { return m_currentMediaIndex; }
    std::shared_ptr<KDMusicPlayerArtworkLoader> artworkLoader() const { return m_artworkLoader; }
    KDChromecastSessionManager* sessionManager() const { return m_sessionManager; }
    qint64 initialRequestID() const { return m_initialRequestID; }

    // The Cast repeat mode for the stored repeat and shuffle settings.
    static cast::RepeatMode createRepeatMode();
    // Queue items for `items`, the one at position i carrying startIndex + i;
    // items without an address are left out.
    static QList<cast::MediaQueueItem> createQueueFromMediaList(const QList<KDChromecastMusicItemPtr>& items,
                                                                qint64 startIndex);
    static cast::MediaInformation createMediaInfoForItem(const KDChromecastMusicItemPtr& item, qint64 index);

    void sessionManagerDidStartCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidEndCastSession(KDChromecastSessionManager* manager) override;

private:
    KDChromecastMusicPlayer();

    void setState(int state);
    void setCurrentMediaIndex(qint64 index);
    void checkAndReorderList();
    void loadQueue();
    void requestDidComplete();
    void mediaStatusUpdated();
    void audioInfoUpdated(const KDMediaInfo* record);
    void listen(bool on);
    // Stops listening and lets the wrapper go, ending its session when `end`.
    void dropSession(bool end);
    cast::RemoteMediaClient* mediaClient() const;

    int m_state = Stopped;
    int m_internalState = 0;
    std::shared_ptr<KDRenderer> m_renderer;
    qint64 m_currentMediaIndex = 0;
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_artworkLoader;
    std::shared_ptr<QList<KDChromecastMusicItemPtr>> m_mediaList;
    std::shared_ptr<KDMusicPlayerAudioInfoManager> m_audioInfoManager;
    QPointer<KDChromecastSessionManager> m_sessionManager;
    qint64 m_initialRequestID = 0;
    bool m_loadCompleted = false;
    QMetaObject::Connection m_statusConnection;
};
