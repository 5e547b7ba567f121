#pragma once

#include <QList>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerArtworkLoader;

// What a music queue tells the screen showing it. Queues hold their screen
// weakly and call it on the main thread.
class KDMusicPlayerUIDelegate {
public:
    virtual ~KDMusicPlayerUIDelegate() = default;
    virtual void setMediaItems(const QList<std::shared_ptr<KDMediaInfo>>& items, bool animated) = 0;
    virtual void setCurrentItem(qint64 index, bool animated) = 0;
    virtual void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader) = 0;
    virtual void updateTimeSlider(qint64 progress, qint64 duration) = 0;
    virtual void showActivityIndicator(bool show) = 0;
    // true shows the play symbol, false the pause symbol.
    virtual void updatePlayButton(bool play) = 0;
    virtual void setRendererName(const QString& name) = 0;
    virtual void setVolume(float volume) = 0;
};

// The lock-screen and media-key commands a music queue takes.
class KDMusicPlayerRemoteControlProtocol {
public:
    virtual ~KDMusicPlayerRemoteControlProtocol() = default;
    virtual void remoteControlPlay() = 0;
    virtual void remoteControlPause() = 0;
    virtual void remoteControlStop() = 0;
    virtual void remoteControlTogglePlayPause() = 0;
    virtual void remoteControlNextTrack() = 0;
    virtual void remoteControlPreviousTrack() = 0;
};

// How the playlists screens start playback on a queue.
class KDMusicPlayerPlaylistsDelegate {
public:
    virtual ~KDMusicPlayerPlaylistsDelegate() = default;
    virtual void playlistsDelegatePlayPlaylistWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items) = 0;
    virtual void playlistsDelegateShufflePlaylistWithItems(const QList<std::shared_ptr<KDMediaInfo>>& items) = 0;
    virtual void playlistsDelegatePlayItems(const QList<std::shared_ptr<KDMediaInfo>>& items, qint64 start) = 0;
    virtual QList<std::shared_ptr<KDMediaInfo>> playlistsDelegateMediaList() = 0;
};
