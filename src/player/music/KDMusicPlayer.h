#pragma once

#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

class KDMediaInfo;
class KDMusicPlayerArtworkLoader;
class KDMusicPlayerStreamer;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// The on-device music queue: the records the user asked to hear in the order
// given (originalItems) and in play order (items, a permutation of it while
// shuffle is on), the current index, and one streamer for the current track
// while one is loaded. Repeat and shuffle are read from KDMusicPlayerSettings
// when needed. The queue is restored from KDMusicPlayerCache when it is made
// (nothing plays until asked) and saved there at every track start, pause,
// stop and at quit. Records are matched by identity.
//
// A song of a media server (a record whose DIDL-Lite names its item) starts
// only once the server confirmed it (KDDLNAObjectCheck::checkRecord), since a
// rescan may give its id and address to other files: the same song at
// another address plays there and the saved queue keeps that address; an id
// that names another object or none plays nothing, and the queue stays on
// the song and says it moved. No answer plays the stored address as before.
// Such a song is never prepared ahead as the streamer's next record. While
// the server is asked, the screen shows the song loading; any other start or
// stop drops the answer, and play/pause drops the start.
//
// A track that ends (or fails, state 4) is handled on a later event-loop
// turn, so a streamer that fails inside play() never re-enters the queue.
// When a whole pass of the queue (or, under repeat one, the track itself)
// fails without any track reaching playing, the queue stops and logs one
// line naming the last track that failed.
//
// Main thread only.
class KDMusicPlayer : public QObject,
                      public KDMusicPlayerRemoteControlProtocol,
                      public KDMusicPlayerPlaylistsDelegate {
    Q_OBJECT
public:
    static KDMusicPlayer& shared();
    // Tests: drops the shared queue (its streamer is stopped first).
    static void resetShared();
    // Whether shared() has made the queue.
    static bool exists();

    // Makes the streamer of one track: the record, the start time in seconds
    // and whether the native streamer is asked for. The default makes a
    // KDMusicPlayerNativeStreamer or a KDMusicPlayerCustomStreamer.
    using StreamerFactory = std::function<KDMusicPlayerStreamer*(const KDMediaInfoPtr& item, qint64 startTime, bool native)>;
    static void setStreamerFactory(StreamerFactory factory); // null: the default

    // The screen (held weakly when it is a QObject); assigning it, even the
    // same one, runs updateUI.
    KDMusicPlayerUIDelegate* uiDelegate() const;
    void setUiDelegate(KDMusicPlayerUIDelegate* delegate);

    const QList<KDMediaInfoPtr>& originalItems() const { return m_originalItems; }
    const QList<KDMediaInfoPtr>& items() const { return m_items; }
    qint64 startIndex() const { return m_startIndex; }
    std::pair<qint64, qint64> cachedTime() const { return m_cachedTime; }
    KDMusicPlayerStreamer* streamer() const { return m_streamer; }
    // Cover loader of the current record, none without one.
    const std::shared_ptr<KDMusicPlayerArtworkLoader>& artworkLoader() const { return m_artworkLoader; }

    void playWithItems(const QList<KDMediaInfoPtr>& items, qint64 start);
    void addToQueueWithItems(const QList<KDMediaInfoPtr>& items);
    void appWillTerminate();
    void audioInfoUpdatedWithNotification(const KDMediaInfo* object);

    void stop();
    void playPause();
    void next();
    void previous();
    void playItemAt(qint64 index);
    void deleteItemAt(qint64 index);
    void moveItem(qint64 from, qint64 to);
    void toggleShuffle();
    void seek(double fraction);
    void updateNextItem();
    void updateArtworkLoader();
    void startCurrentItem();
    void stopStreamer();
    void updateUI();

    void remoteControlPlay() override { playPause(); }
    void remoteControlPause() override { playPause(); }
    void remoteControlStop() override { stop(); }
    void remoteControlTogglePlayPause() override { playPause(); }
    void remoteControlNextTrack() override { next(); }
    void remoteControlPreviousTrack() override { previous(); }

    void playlistsDelegatePlayPlaylistWithItems(const QList<KDMediaInfoPtr>& items) override;
    void playlistsDelegateShufflePlaylistWithItems(const QList<KDMediaInfoPtr>& items) override;
    void playlistsDelegatePlayItems(const QList<KDMediaInfoPtr>& items, qint64 start) override;
    QList<KDMediaInfoPtr> playlistsDelegateMediaList() override { return m_items; }

    ~KDMusicPlayer() override;

private:
    KDMusicPlayer();
    void save(qint64 startTime, qint64 duration);
    void observeStreamer();
    void stateHandler();
    void currentItemHandler();
    void timeHandler();
    void trackEnded(KDMusicPlayerStreamer* streamer);
    // Goes back to the track where the failures in a row began and says it
    // could not be played, with why when that is known (the queue stays
    // stopped).
    void stopOnFirstFailure();
    // The streamer of `item`, the current record, from `startTime`.
    void startStreamer(const KDMediaInfoPtr& item, qint64 startTime);
    bool inRange(qint64 index) const { return index >= 0 && index < m_items.size(); }

    QPointer<QObject> m_uiObject; // set when the delegate is a QObject
    KDMusicPlayerUIDelegate* m_uiDelegate = nullptr;
    bool m_uiIsObject = false;
    QList<KDMediaInfoPtr> m_originalItems;
    QList<KDMediaInfoPtr> m_items;
    qint64 m_startIndex = 0;
    std::pair<qint64, qint64> m_cachedTime{0, 0};
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_artworkLoader;
    KDMusicPlayerStreamer* m_streamer = nullptr;
    QList<QMetaObject::Connection> m_observers;
    // Tracks that ended without reaching playing since one last played.
    qint64 m_failuresInARow = 0;
    qint64 m_failedFrom = -1; // where the failures in a row began
    QString m_failedFromReason; // why that track failed, when known
    quint64 m_saves = 0; // saves asked for so far
    quint64 m_checks = 0; // starts and stops so far: a server's late answer is dropped
    bool m_checking = false; // the current record waits for its server's answer
    bool m_streamerPlayed = false;
};
