#pragma once

#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerArtworkLoader;
class QTimer;
namespace library {
class MediaItem;
class SystemMusicPlayer;
} // namespace library

// One entry of the media-library player: a record and the library item found
// for it. Entries and songs are compared by identity.
class KDiTunesMediaInfo {
public:
    KDiTunesMediaInfo(const std::shared_ptr<KDMediaInfo>& media, const std::shared_ptr<library::MediaItem>& song)
        : m_media(media)
        , m_song(song)
    {
    }
    std::shared_ptr<KDMediaInfo> media() const { return m_media; }
    std::shared_ptr<library::MediaItem> song() const { return m_song; }

private:
    std::shared_ptr<KDMediaInfo> m_media;
    std::shared_ptr<library::MediaItem> m_song;
};

// The media-library player: hands music-library songs to the system music
// player, which plays, advances, repeats and shuffles by itself and answers
// the media keys itself. This queue only mirrors the system player's state
// to its screen (the entries, the current one, its cover, the time, the play
// button) and applies the music settings' repeat and shuffle to it.
//
// Records that are not library songs, or whose song is gone from the library,
// are left out; a list without one stops the system player and leaves the
// queue empty. The current entry follows the system player's now-playing item
// (an item it plays that matches no entry changes nothing). While a screen is
// attached (uiDelegate) it gets every change; without one, nothing is sent.
// The 0.5-second progress timer runs only while the system player plays.
// The remote-control operations do nothing. Main thread only.
class KDiTunesMusicPlayer : public QObject, public KDMusicPlayerRemoteControlProtocol {
    Q_OBJECT
public:
    static KDiTunesMusicPlayer& shared();
    // Whether shared() has made the player (the router stops none it never made).
    static bool exists();
    // Drops the shared player; the next shared() makes a new one.
    static void resetShared();
    ~KDiTunesMusicPlayer() override;

    KDMusicPlayerUIDelegate* uiDelegate() const;
    void setUiDelegate(KDMusicPlayerUIDelegate* delegate);
    library::SystemMusicPlayer* player() const { return m_player; }
    const QList<std::shared_ptr<KDiTunesMediaInfo>>& items() const { return m_items; }
    qint64 current() const { return m_current; }
    std::shared_ptr<KDMusicPlayerArtworkLoader> artworkLoader() const { return m_artworkLoader; }
    bool progressTimerRunning() const;

    void play(const QList<std::shared_ptr<KDMediaInfo>>& records, qint64 start);
    void stop();
    void playItemAtIndex(qint64 index);
    void toggleShuffle();
    void applyRepeatMode();
    void refreshScreen();

    void currentStreamerStateUpdated();
    void currentStreamerNowPlayingItemUpdated();
    void currentStreamerProgressUpdated();

    void remoteControlPlay() override {}
    void remoteControlPause() override {}
    void remoteControlStop() override {}
    void remoteControlTogglePlayPause() override {}
    void remoteControlNextTrack() override {}
    void remoteControlPreviousTrack() override {}

private:
    KDiTunesMusicPlayer();
    void artworkStep();
    void startProgressTimer();
    void stopProgressTimer();

    KDMusicPlayerUIDelegate* m_uiDelegate = nullptr;
    QPointer<QObject> m_uiObject; // set when the screen is a QObject
    bool m_uiIsObject = false;
    library::SystemMusicPlayer* m_player = nullptr;
    QList<std::shared_ptr<KDiTunesMediaInfo>> m_items;
    qint64 m_current = 0;
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_artworkLoader;
    QTimer* m_progressTimer = nullptr;
};
