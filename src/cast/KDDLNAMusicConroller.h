#pragma once

#include "cast/KDRemoteHelper.h"
#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class KDFakeAudioWrapper;
class KDMediaInfo;
class KDMusicPlayerArtworkLoader;

// The music queue that plays on a DLNA media renderer. It keeps the records
// the user sent (only those of DLNA media servers, which the renderer can
// fetch itself), the play order by the shuffle setting, the current index and
// one KDRemoteHelper session for the current record. It moves by the repeat
// setting (read whenever it is needed) when a session reports its track's end
// or the user asks, and tells its screen through KDMusicPlayerUIDelegate.
//
// A change of record ends the old session gracefully and opens the new one
// only once the old one reported "stopped" (the session's own bounded stop
// wait guarantees that report even from a renderer that stops eventing), so
// several quick moves open one session, for the final record. Only a new
// queue drops the old session at once. A session that fails is dropped and
// the queue stays on its record with the play symbol. A record without an
// address opens nothing and says "Open command failed".
//
// While music plays it holds a KDFakeAudioWrapper keep-alive handle; it lets
// go on pause, on stop and when a playlist replaces the queue.
//
// One instance for the process. Main thread only; the screen is held weakly.
class KDDLNAMusicConroller : public KDMusicPlayerRemoteControlProtocol,
                             public KDMusicPlayerPlaylistsDelegate,
                             public KDRemoteHelperDelegate {
public:
    using ItemList = QList<std::shared_ptr<KDMediaInfo>>;

    static KDDLNAMusicConroller& shared();
    static bool exists();
    // Tests: ends the session at once and drops the shared queue.
    static void resetShared();
    ~KDDLNAMusicConroller() override;

    // The router: a new queue of the records of `items` that come from DLNA
    // media servers, starting at the record at `start` (the first kept one
    // when that was left out).
    void playWithItems(const ItemList& items, qint64 start, const std::optional<QString>& rendererUUID);
    // Appends the DLNA records of `items`; warns when none remain.
    void addToQueueWithItems(const ItemList& items);
    // Ends the session gracefully and releases the keep-alive; the list stays.
    void stop();

    // The screen.
    KDMusicPlayerUIDelegate* uiDelegate() const { return m_uiDelegate; }
    void setUiDelegate(KDMusicPlayerUIDelegate* delegate) { m_uiDelegate = delegate; }
    // The screen closed: a command it sent that fails later is logged, not
    // shown over whatever is on screen by then.
    void screenClosed();
    void refreshUI();
    void playItem(qint64 index);
    void deleteItem(qint64 index);
    void moveItem(qint64 from, qint64 to);
    void toggleShuffle();
    void togglePlayPause();
    // `user`: asked by the user (false at the end of a track).
    void next(bool user = true);
    void previous(bool user = true);

    // Fields.
    const ItemList& originalItems() const { return m_originalItems; }
    const ItemList& items() const { return m_items; }
    qint64 current() const { return m_current; }
    std::shared_ptr<KDMusicPlayerArtworkLoader> artworkLoader() const { return m_artworkLoader; }
    std::shared_ptr<KDRemoteHelper> helper() const { return m_helper; }
    qint64 currentVolume() const { return m_currentVolume; }
    std::optional<QString> rendererUUID() const { return m_rendererUUID; }
    bool destroyHelperInProgress() const { return m_destroyHelperInProgress; }
    bool createHelperAfterDestroy() const { return m_createHelperAfterDestroy; }
    bool holdsKeepAlive() const { return m_fakeAudio != nullptr; }

    // KDMusicPlayerRemoteControlProtocol.
    void remoteControlPlay() override { togglePlayPause(); }
    void remoteControlPause() override { togglePlayPause(); }
    void remoteControlStop() override { stop(); }
    void remoteControlTogglePlayPause() override { togglePlayPause(); }
    void remoteControlNextTrack() override { next(true); }
    void remoteControlPreviousTrack() override { previous(true); }

    // KDMusicPlayerPlaylistsDelegate.
    void playlistsDelegatePlayPlaylistWithItems(const ItemList& items) override;
    void playlistsDelegateShufflePlaylistWithItems(const ItemList& items) override;
    void playlistsDelegatePlayItems(const ItemList& items, qint64 start) override;
    ItemList playlistsDelegateMediaList() override { return m_items; }

    // KDRemoteHelperDelegate.
    void remoteHelperStateChanged() override;
    void remoteHelperPositionChanged(qint64 position, qint64 duration) override;

    // The renderer's name for the screen and the warning; null when the
    // renderer list does not know it.
    QString rendererName() const;

private:
    KDDLNAMusicConroller();

    void startCurrentItem();
    // Asks the record's address and opens a session for it, unless the queue
    // has moved on by the time the address comes.
    void requestSession(const std::shared_ptr<KDMediaInfo>& record);
    void createSession(const QUrl& url, const std::shared_ptr<KDMediaInfo>& record);
    // The start that waited for the old session's end, if one does.
    void startDeferredItem();
    void destroyHelperGracefully();
    void destroyHelperAtOnce();
    void dropHelper();
    void updateArtworkLoader();
    void rendererChanged();
    void showUnsupportedWarning();
    void takeKeepAlive();
    void releaseKeepAlive();
    void playPlaylist(const ItemList& items, bool shuffle);
    static ItemList dlnaRecords(const ItemList& items);
    bool sessionIn(std::initializer_list<KDRemoteHelper::State> states) const;

    KDMusicPlayerUIDelegate* m_uiDelegate = nullptr;
    ItemList m_originalItems;
    ItemList m_items;
    qint64 m_current = 0;
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_artworkLoader;
    std::shared_ptr<KDRemoteHelper> m_helper;
    qint64 m_currentVolume = -1;
    std::optional<QString> m_rendererUUID;
    bool m_destroyHelperInProgress = false;
    bool m_createHelperAfterDestroy = false;
    std::unique_ptr<KDFakeAudioWrapper> m_fakeAudio;
    // Answers (addresses, the volume) hold this weakly and are dropped when
    // the queue is gone; `m_addressRequest` names the latest address asked.
    std::shared_ptr<int> m_life;
    quint64 m_addressRequest = 0;
};
