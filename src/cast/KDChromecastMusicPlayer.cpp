/*
 * Starts a Cast playback from two independent halves: playOnRenderer asks for the track addresses
 * and opens a session, and whichever finishes second calls loadQueue. Bits in m_internalState
 * record what is done; a stop clears only the session bit, so a restart waits for nothing but a
 * new session. Once loaded, the receiver leads: mediaStatusUpdated copies its state and track
 * index into the members and posts the changes, while next, previous and seek merely send
 * requests. The remote client is looked up through mediaClient() for each operation, never kept in
 * a member, and is null without a session.
 */
#include "cast/KDChromecastMusicPlayer.h"

#include "cast/KDChromecastManager.h"
#include "cast/KDRenderer.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertUtils.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/cast/CastDevice.h"
#include "platform/cast/CastSession.h"
#include "platform/cast/RemoteMediaClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerSettings.h"

#include <QCoreApplication>
#include <QDebug>

#include <cmath>
#include <limits>

namespace {

// Empty until shared() fills it; resetShared() empties it again, after which shared() may build a
// new player.
std::unique_ptr<KDChromecastMusicPlayer>& storage()
{
    static std::unique_ptr<KDChromecastMusicPlayer> instance;
    return instance;
}

void post(const QString& name)
{
    foundation::NotificationCenter::defaultCenter().postNotification(name);
}

} // namespace

QString KDChromecastMusicPlayer::stateChangedNotification()
{
    return QStringLiteral("KDChromecastMusicPlayerStateChangedNotification");
}

QString KDChromecastMusicPlayer::currentMediaIndexChangedNotification()
{
    return QStringLiteral("KDChromecastMusicPlayerCurrentMediaIndexChangedNotification");
}

QString KDChromecastMusicPlayer::mediaListChangedNotification()
{
    return QStringLiteral("KDChromecastMusicPlayerMediaListChangedNotification");
}

QString KDChromecastMusicPlayer::repeatShuffleModeChangedNotification()
{
    return QStringLiteral("KDChromecastMusicPlayerRepeatShuffleModeChangedNotification");
}

// The function-local static registers the teardown routine once per process, even when the player
// is dropped and created again.
KDChromecastMusicPlayer& KDChromecastMusicPlayer::shared()
{
    if (!storage()) {
        // It holds timers and a session wrapper: it goes with the application object.
        static const bool torndownWithApplication = (qAddPostRoutine(&KDChromecastMusicPlayer::resetShared), true);
        Q_UNUSED(torndownWithApplication);
        storage().reset(new KDChromecastMusicPlayer);
    }
    return *storage();
}

bool KDChromecastMusicPlayer::exists()
{
    return storage() != nullptr;
}

void KDChromecastMusicPlayer::resetShared()
{
    storage().reset();
}

KDChromecastMusicPlayer::KDChromecastMusicPlayer()
{
    // Registered with `this` as the owner key, which lets the destructor remove it in one call.
    // The handler is told of records other than the playing one too, and audioInfoUpdated sorts
    // those out.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [this](const foundation::Notification& n) { audioInfoUpdated(static_cast<const KDMediaInfo*>(n.object)); },
        this);
}

KDChromecastMusicPlayer::~KDChromecastMusicPlayer()
{
    // The handler captured a bare `this`, so it has to be gone before the members are.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    // The session itself belongs to the session library, which ends its own.
    dropSession(false);
}

QList<std::shared_ptr<KDMediaInfo>> KDChromecastMusicPlayer::musicList() const
{
    QList<std::shared_ptr<KDMediaInfo>> records;
    if (m_mediaList)
        for (const KDChromecastMusicItemPtr& item : std::as_const(*m_mediaList))
            records.append(item->media());
    return records;
}

void KDChromecastMusicPlayer::playOnRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                             const QList<std::shared_ptr<KDMediaInfo>>& mediaItems, qint64 start)
{
    qInfo().noquote() << QStringLiteral("[KDChromecastMusicPlayer] play %1 record(s) from %2")
                             .arg(mediaItems.size())
                             .arg(start);
    m_audioInfoManager.reset();
    m_renderer = renderer;
    m_mediaList =
        std::make_shared<QList<KDChromecastMusicItemPtr>>(KDChromecastMusicItem::convertItemsArray(mediaItems));
    setCurrentMediaIndex(start);
    m_internalState = 0;
    // The list's pointer doubles as a token for this playback. checkAndReorderList changes the
    // contents but keeps the object, so a rotation does not make the pending answer look outdated.
    const std::shared_ptr<QList<KDChromecastMusicItemPtr>> list = m_mediaList;
    QPointer<KDChromecastMusicPlayer> self(this);
    KDChromecastMusicItem::generateURLs(*list, [self, list, mediaItems] {
        // A later playback replaced the list: this answer is of no use.
        if (!self || self->m_mediaList != list)
            return;
        // The bits are 1 and 2, so the comparison below holds at 3. If the session is not up yet,
        // the value is 1 and sessionManagerDidStartCastSession does the loading later.
        self->m_internalState |= AddressesReady;
        if (self->m_internalState == (AddressesReady | SessionStarted))
            self->loadQueue();
        // loadQueue posts notifications, and an observer may drop the player or start another
        // playback meanwhile, hence the second check.
        if (self && self->m_mediaList == list)
            self->m_audioInfoManager = KDMusicPlayerAudioInfoManager::initWithItems(mediaItems);
    });
    // Runs before the address completion, which comes on a later turn of the event loop. The
    // addresses are stored in the items themselves, so moving the items around here does not
    // disturb the pending requests.
    checkAndReorderList();
    startPlayback();
}

void KDChromecastMusicPlayer::setState(int state)
{
    m_state = state;
    post(stateChangedNotification());
}

// Keeps index and artwork loader in step, and posts nothing itself. The loader is reused when the
// new track has the same artwork; an index outside the list is stored as it is and leaves no
// loader.
void KDChromecastMusicPlayer::setCurrentMediaIndex(qint64 index)
{
    m_currentMediaIndex = index;
    if (m_mediaList && index >= 0 && index < m_mediaList->size()) {
        const std::shared_ptr<KDMediaInfo> media = m_mediaList->at(index)->media();
        if (!m_artworkLoader || !m_artworkLoader->isEqualToMediaArtwork(media))
            m_artworkLoader = KDMusicPlayerArtworkLoader::initWithMedia(media);
    } else {
        m_artworkLoader.reset();
    }
}

// Rotates the list so that a current track beyond the first chunk becomes the first, because the
// initial load carries only the first 50 entries. With 120 tracks and index 70, tracks 70 to 119
// come first, then 0 to 69, and the index becomes 0. An index below 50 already fits and changes
// nothing.
void KDChromecastMusicPlayer::checkAndReorderList()
{
    if (!m_mediaList || m_currentMediaIndex < kChunk || m_currentMediaIndex >= m_mediaList->size())
        return;
    QList<KDChromecastMusicItemPtr> rotated = m_mediaList->mid(m_currentMediaIndex);
    rotated += m_mediaList->mid(0, m_currentMediaIndex);
    *m_mediaList = rotated; // the same list object, new contents
    m_currentMediaIndex = 0;
    post(mediaListChangedNotification());
    // The playing track is now the first: a screen that showed it at its old
    // row would otherwise name another track, and the receiver's report of
    // index 0 changes nothing to announce.
    post(currentMediaIndexChangedNotification());
}

// Opens a fresh session for the stored list and index; loading follows from the delegate callback.
// An earlier session is ended first, so there is one wrapper at a time. A missing renderer and an
// undiscovered device both end in Stopped.
void KDChromecastMusicPlayer::startPlayback()
{
    if (m_sessionManager)
        stopPlayback();
    const std::optional<cast::Device> device =
        m_renderer ? KDChromecastManager::shared().deviceWithUUID(m_renderer->uuid()) : std::nullopt;
    if (!device) {
        qInfo().noquote() << "[KDChromecastMusicPlayer] the device is not discovered";
        setState(Stopped);
        return;
    }
    setState(Connecting);
    m_sessionManager = new KDChromecastSessionManager(this);
    // The delegate is set before the start so that an early result still reaches this object.
    m_sessionManager->setDelegate(this);
    m_sessionManager->startSessionWithDevice(*device);
}

void KDChromecastMusicPlayer::dropSession(bool end)
{
    listen(false);
    if (!m_sessionManager)
        return;
    KDChromecastSessionManager* manager = m_sessionManager;
    // The member is cleared and the delegate removed before the session ends, so callbacks caused
    // by ending it find no current session and cannot re-enter this object.
    m_sessionManager = nullptr;
    manager->setDelegate(nullptr);
    if (end)
        manager->endSession();
    // Deletion is deferred because this can run inside a callback from that very manager, as in
    // sessionManagerDidEndCastSession.
    manager->deleteLater();
}

// AddressesReady stays set, so a later startPlayback reuses the addresses already stored in the
// items.
void KDChromecastMusicPlayer::stopPlayback()
{
    dropSession(true);
    m_internalState &= ~SessionStarted;
    setState(Stopped);
}

cast::RemoteMediaClient* KDChromecastMusicPlayer::mediaClient() const
{
    cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr;
    return session ? session->remoteMediaClient() : nullptr;
}

// Always drops the old connection first, so a status update is handled once however often
// listening is switched on. With no client available nothing is connected.
void KDChromecastMusicPlayer::listen(bool on)
{
    disconnect(m_statusConnection);
    m_statusConnection = {};
    if (!on)
        return;
    if (cast::RemoteMediaClient* client = mediaClient())
        m_statusConnection = connect(client, &cast::RemoteMediaClient::mediaStatusUpdated, this,
                                     &KDChromecastMusicPlayer::mediaStatusUpdated);
}

// Both bits being set also guarantees a list for loadQueue, since AddressesReady is set only for
// the list currently held.
void KDChromecastMusicPlayer::sessionManagerDidStartCastSession(KDChromecastSessionManager*)
{
    m_internalState |= SessionStarted;
    if (m_internalState != (AddressesReady | SessionStarted))
        return; // the address completion loads the queue
    loadQueue();
}

void KDChromecastMusicPlayer::loadQueue()
{
    // The receiver refuses a load over an item without content, so the queue
    // starts at the chosen track or the next one that has an address.
    const QList<KDChromecastMusicItemPtr>& list = *m_mediaList;
    // A negative index counts as 0, which keeps the element access valid. If the chosen track is 4
    // and tracks 4 and 5 have no address, the loop stops at 6; it never wraps round to earlier
    // tracks.
    qint64 start = qMax<qint64>(m_currentMediaIndex, 0);
    while (start < list.size() && !list[start]->generatedURL())
        ++start;
    if (start >= list.size()) {
        qInfo().noquote() << "[KDChromecastMusicPlayer] no track from" << m_currentMediaIndex << "has an address";
        stopPlayback();
        KNAlertUtils::showError(tr("Initialization failed"));
        return;
    }
    if (start != m_currentMediaIndex) {
        setCurrentMediaIndex(start);
        post(currentMediaIndexChangedNotification());
    }
    // Skipping may have pushed the index past the first chunk, for example from 48 to 52. Rotating
    // again brings the track into the part that is loaded below.
    checkAndReorderList();
    setState(Playing);
    // Listening starts before the load is sent, because its reply is recognised in
    // mediaStatusUpdated.
    listen(true);
    // Fetched only after the notifications above, since an observer may have stopped playback
    // during them.
    cast::RemoteMediaClient* client = mediaClient();
    if (!client)
        return;
    const QList<KDChromecastMusicItemPtr> first = list.mid(0, kChunk);
    // The receiver counts only the entries it gets, so the start position leaves out tracks
    // without an address. With index 3 and no address for track 1, the start position is 2. The
    // index is below 50 here, so first[i] stays in range.
    int startIndex = 0;
    for (qint64 i = 0; i < m_currentMediaIndex; ++i)
        if (first[i]->generatedURL())
            ++startIndex;
    m_loadCompleted = false;
    m_initialRequestID = client->queueLoad(createQueueFromMediaList(first, 0), startIndex, createRepeatMode());
}

// Sends everything after the first chunk once the load has been answered. The flag is set first,
// so further status updates with the same request id do not insert the tracks twice.
void KDChromecastMusicPlayer::requestDidComplete()
{
    m_loadCompleted = true;
    cast::RemoteMediaClient* client = mediaClient();
    if (!client || !m_mediaList || m_mediaList->size() <= kChunk)
        return;
    // Entries without an address are dropped before the split. With 130 playable tracks the load
    // took 50, and two inserts of 50 and 30 follow. Passing kChunk as the base keeps each entry's
    // customData equal to its list index.
    const QList<cast::MediaQueueItem> rest = createQueueFromMediaList(m_mediaList->mid(kChunk), kChunk);
    for (qsizetype from = 0; from < rest.size(); from += kChunk)
        client->queueInsertItems(rest.mid(from, kChunk));
}

QList<cast::MediaQueueItem>
KDChromecastMusicPlayer::createQueueFromMediaList(const QList<KDChromecastMusicItemPtr>& items, qint64 startIndex)
{
    QList<cast::MediaQueueItem> queue;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i]->generatedURL())
            continue;
        cast::MediaQueueItem entry;
        // Uses the position in the list, not in the shortened queue: if item 1 is skipped, item 2
        // still carries startIndex + 2.
        entry.media = createMediaInfoForItem(items[i], startIndex + i);
        entry.autoplay = true;
        entry.startTime = 0;
        entry.preloadTime = 0;
        queue.append(entry);
    }
    return queue;
}

cast::MediaInformation KDChromecastMusicPlayer::createMediaInfoForItem(const KDChromecastMusicItemPtr& item,
                                                                       qint64 index)
{
    cast::MediaInformation info;
    const std::shared_ptr<KDMediaInfo> media = item->media();
    info.metadata.metadataType = cast::MediaMetadata::MusicTrack;
    info.metadata.setString(media ? media->title() : QString(), cast::kMetadataKeyTitle);
    // The receiver loads the cover by itself, so only artwork with an HTTP address is passed on.
    if (media)
        if (auto thumbnail = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(media->albumArtURL()))
            info.metadata.images.append({thumbnail->url(), 0, 0});
    info.contentID = item->generatedURL() ? item->generatedURL()->toString() : QString();
    info.contentType = media ? media->mime() : QString();
    if (media)
        info.streamDuration = media->duration();
    // mediaStatusUpdated reads this number back to find the playing track in m_mediaList.
    info.customData = qint64(index);
    return info;
}

// Folds two settings into one mode, and the order of the tests decides. Repeat 2 wins over
// shuffle; shuffle wins over repeat 0 and 1, so with shuffle on both of these give AllAndShuffle.
cast::RepeatMode KDChromecastMusicPlayer::createRepeatMode()
{
    const KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    if (settings.repeat() == 2)
        return cast::RepeatMode::Single;
    if (settings.shuffle())
        return cast::RepeatMode::AllAndShuffle;
    if (settings.repeat() == 1)
        return cast::RepeatMode::All;
    return cast::RepeatMode::Off;
}

// Steps the stored setting through 0, 1, 2 and back to 0. Without a client only the setting
// changes, and the next loadQueue passes it on.
void KDChromecastMusicPlayer::toggleRepeatMode()
{
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    settings.setRepeat((settings.repeat() + 1) % 3);
    if (cast::RemoteMediaClient* client = mediaClient())
        client->queueSetRepeatMode(createRepeatMode());
    post(repeatShuffleModeChangedNotification());
}

void KDChromecastMusicPlayer::toggleShuffleMode()
{
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    settings.setShuffle(!settings.shuffle());
    if (cast::RemoteMediaClient* client = mediaClient())
        client->queueSetRepeatMode(createRepeatMode());
    post(repeatShuffleModeChangedNotification());
}

// The way back from the receiver: state first, then track, then the reply to the initial load.
// Changes are posted only when a value really differs, as status updates can repeat themselves.
void KDChromecastMusicPlayer::mediaStatusUpdated()
{
    cast::RemoteMediaClient* client = mediaClient();
    if (!client)
        return;
    const cast::MediaStatus status = client->mediaStatus();
    int state = Stopped;
    switch (status.playerState) {
    case cast::MediaStatus::Playing:
        state = Playing;
        break;
    case cast::MediaStatus::Paused:
        state = Paused;
        break;
    case cast::MediaStatus::Buffering:
    case cast::MediaStatus::Loading:
        state = Buffering;
        break;
    // Idle and unknown states leave the value at Stopped.
    default:
        break;
    }
    if (state != m_state)
        setState(state);
    const QJsonValue custom = status.mediaInformation.customData;
    if (status.hasMedia && custom.isDouble() && m_mediaList) {
        const double value = custom.toDouble();
        // The number comes from the receiver, so it is checked against the current list before it
        // is used as an index. The comparison is made in double, before the conversion to an
        // integer.
        if (value >= 0 && value < double(m_mediaList->size()) && qint64(value) != m_currentMediaIndex) {
            setCurrentMediaIndex(qint64(value));
            post(currentMediaIndexChangedNotification());
        }
    }
    // Request id 0 means that no load has been sent yet.
    if (!m_loadCompleted && m_initialRequestID != 0 && client->lastStatusRequestId() == m_initialRequestID)
        requestDidComplete();
}

// Compares record pointers, so only news about the track at the current index passes.
void KDChromecastMusicPlayer::audioInfoUpdated(const KDMediaInfo* record)
{
    if (!record || !m_mediaList || m_currentMediaIndex < 0 || m_currentMediaIndex >= m_mediaList->size())
        return;
    if (m_mediaList->at(m_currentMediaIndex)->media().get() != record)
        return;
    // Same index on purpose: it replaces the artwork loader if the record's artwork has changed,
    // and the post makes screens read the track again.
    setCurrentMediaIndex(m_currentMediaIndex);
    post(currentMediaIndexChangedNotification());
}

// Pauses or resumes only while the receiver has something loaded. When it is idle, unknown or not
// connected, there is nothing to resume, so a new session starts from the stored index.
void KDChromecastMusicPlayer::togglePlayPause()
{
    cast::RemoteMediaClient* client = mediaClient();
    const int receiverState = client && client->hasMediaStatus() ? client->mediaStatus().playerState
                                                                 : int(cast::MediaStatus::Unknown);
    if (m_sessionManager && receiverState != cast::MediaStatus::Unknown && receiverState != cast::MediaStatus::Idle) {
        if (m_state == Playing || m_state == Buffering)
            client->pause();
        else
            client->play();
        return;
    }
    startPlayback();
}

void KDChromecastMusicPlayer::next()
{
    if (cast::RemoteMediaClient* client = mediaClient())
        client->queueNextItem();
}

void KDChromecastMusicPlayer::previous()
{
    if (cast::RemoteMediaClient* client = mediaClient())
        client->queuePreviousItem();
}

// Does not jump within the receiver's queue but starts over with a new session. The index refers
// to the list in its current, possibly rotated order.
void KDChromecastMusicPlayer::playMediaAtIndex(qint64 index)
{
    setCurrentMediaIndex(index);
    post(currentMediaIndexChangedNotification());
    startPlayback();
}

double KDChromecastMusicPlayer::streamPosition() const
{
    const cast::RemoteMediaClient* client = mediaClient();
    return client ? client->approximateStreamPosition() : 0;
}

// Callers have to test for NaN, which stands for both a missing client and a status without media.
double KDChromecastMusicPlayer::streamDuration() const
{
    const cast::RemoteMediaClient* client = mediaClient();
    if (!client || !client->hasMediaStatus() || !client->mediaStatus().hasMedia)
        return std::numeric_limits<double>::quiet_NaN();
    return client->mediaStatus().mediaInformation.streamDuration;
}

void KDChromecastMusicPlayer::seek(double seconds)
{
    if (cast::RemoteMediaClient* client = mediaClient())
        client->seekToTime(seconds);
}

// Full volume is a placeholder while connecting or without a session; the device's own value is
// available only through the session.
float KDChromecastMusicPlayer::currentVolume() const
{
    if (m_state == Connecting)
        return 1.0f;
    cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr;
    return session ? session->currentDeviceVolume() : 1.0f;
}

void KDChromecastMusicPlayer::setVolume(float volume)
{
    if (cast::Session* session = m_sessionManager ? m_sessionManager->session() : nullptr)
        session->setDeviceVolume(qBound(0.0f, volume, 1.0f));
}

void KDChromecastMusicPlayer::sessionManagerDidFailToStartSession(KDChromecastSessionManager*)
{
    stopPlayback();
    KNAlertUtils::showError(tr("Initialization failed"));
}

// The wrapper and the last state are kept, so resuming needs only to listen again.
void KDChromecastMusicPlayer::sessionManagerDidSuspendCastSession(KDChromecastSessionManager*)
{
    listen(false);
}

void KDChromecastMusicPlayer::sessionManagerDidResumeCastSession(KDChromecastSessionManager*)
{
    listen(true);
}

void KDChromecastMusicPlayer::sessionManagerDidEndCastSession(KDChromecastSessionManager*)
{
    // Stopped from elsewhere or lost for good: nothing plays any more.
    qInfo().noquote() << "[KDChromecastMusicPlayer] the session ended";
    // The session is already over, so it is released without being ended again. The addresses stay
    // ready for a restart.
    dropSession(false);
    m_internalState &= ~SessionStarted;
    setState(Stopped);
}
