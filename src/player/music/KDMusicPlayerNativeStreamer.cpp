/*
 * Plays the current record on one queue player and keeps the following record queued behind it.
 * Load results come in through currentItemUpdated and nextItemUpdated, which put prepared items
 * into the player; when the player changes its item by itself, playerCurrentItemChanged moves the
 * items manager along. The inherited state decides what a freshly loaded record does: start, stay
 * paused or wait for play(). A null m_player marks a streamer that was torn down, so it is tested
 * before the player is used.
 */
#include "player/music/KDMusicPlayerNativeStreamer.h"

#include "platform/media/AudioSession.h"
#include "platform/media/QueuePlayer.h"
#include "player/music/KDMusicPlayerAudioSessionWrapper.h"

using ItemState = KDMusicPlayerNativeItemsManager::Item::State;

// Loading begins here, before play(); the delegate is set first so that the result reaches
// currentItemUpdated. The countIn is paired with the countOut in the destructor, not with
// teardown, so a finished streamer still counts until it is deleted.
KDMusicPlayerNativeStreamer::KDMusicPlayerNativeStreamer(const KDMediaInfoPtr& item, qint64 startTime, QObject* parent)
    : KDMusicPlayerStreamer(item, parent)
    , m_items(item, startTime)
{
    m_player = new media::QueuePlayer(this);
    media::AudioSession* session = media::AudioSession::shared();
    // togglePlayPause works in both directions, so the state is checked first: on a paused track
    // the same call would start playback.
    m_sessionObservers << connect(session, &media::AudioSession::interruptionBegan, this, [this] {
        if (state() == Playing || state() == Loading)
            togglePlayPause();
    });
    m_sessionObservers << connect(session, &media::AudioSession::interruptionEnded, this, [this](bool shouldResume) {
        if (shouldResume && state() == Paused)
            togglePlayPause();
    });
    m_playerObserver = connect(m_player, &media::QueuePlayer::currentItemChanged, this,
                               &KDMusicPlayerNativeStreamer::playerCurrentItemChanged);
    m_items.setDelegate(this);
    m_items.loadCurrent();
    KDMusicPlayerAudioSessionWrapper::shared().countIn();
}

KDMusicPlayerNativeStreamer::~KDMusicPlayerNativeStreamer()
{
    m_items.setDelegate(nullptr);
    removeItemObservers();
    disconnect(m_playerObserver);
    KDMusicPlayerAudioSessionWrapper::shared().countOut();
}

// playerCurrentItemChanged also calls this directly, possibly while the record is still loading;
// the early return then leaves the start to a later call.
void KDMusicPlayerNativeStreamer::currentItemUpdated()
{
    KDMusicPlayerNativeItemsManager::Item& current = m_items.current();
    switch (current.state) {
    case ItemState::idle:
    case ItemState::loading:
        return;
    case ItemState::failed:
        teardown();
        setState(Finished);
        return;
    case ItemState::finished:
        break;
    }
    if (!m_player)
        return;
    putCurrentInPlayer();
    // In Idle neither branch runs: the item waits in the player, paused, until play().
    if (state() == Loading || state() == Playing)
        m_player->play();
    else if (state() == Paused)
        m_player->pause();
}

void KDMusicPlayerNativeStreamer::nextItemUpdated()
{
    KDMusicPlayerNativeItemsManager::Item* next = m_items.next();
    if (!next || next->state != ItemState::finished || !m_player)
        return;
    m_player->append(next->avItem.get());
}

void KDMusicPlayerNativeStreamer::setNextItem(const KDMediaInfoPtr& item)
{
    if (!m_items.setNext(item) || !m_player)
        return;
    // Index 0 is the playing item and stays. With A playing and B queued, a new next record
    // removes only B; its own item is appended by nextItemUpdated once loaded. The copied list
    // keeps the indexes steady during removal.
    const QList<media::QueuePlayerItem*> listed = m_player->items();
    for (qsizetype i = 1; i < listed.size(); ++i)
        m_player->remove(listed.at(i));
}

void KDMusicPlayerNativeStreamer::play()
{
    if (state() != Idle)
        return;
    switch (m_items.current().state) {
    case ItemState::idle:
        m_items.loadCurrent();
        break;
    case ItemState::loading:
        // Nothing can be played yet, but Loading makes currentItemUpdated start the player when
        // the item arrives.
        setState(Loading);
        break;
    case ItemState::failed:
        teardown();
        setState(Finished);
        break;
    case ItemState::finished:
        setState(Loading);
        if (m_player) {
            putCurrentInPlayer();
            m_player->play();
        }
        break;
    }
}

// Needs a live player and a current item in state finished, whose avItem is set.
void KDMusicPlayerNativeStreamer::putCurrentInPlayer()
{
    KDMusicPlayerNativeItemsManager::Item& current = m_items.current();
    // The list is emptied and refilled in one step: the player does not run
    // out of records in between. It starts only once the item is observed.
    m_player->pause();
    // While the list is empty, playerCurrentItemChanged would take it for the end of the record
    // and move on, so the flag silences it. The observers it would have installed are therefore
    // installed by hand below.
    m_replacingItems = true;
    m_player->removeAllItems();
    m_player->replaceCurrentItem(current.avItem.get());
    m_replacingItems = false;
    installItemObservers();
    if (current.startTime > 0)
        m_player->seek(current.startTime);
}

void KDMusicPlayerNativeStreamer::togglePlayPause()
{
    switch (state()) {
    case Idle:
        play();
        break;
    case Loading:
    case Playing:
        if (m_player)
            m_player->pause();
        // If the record is still loading, Paused makes currentItemUpdated leave it paused on
        // arrival.
        setState(Paused);
        break;
    case Paused:
        if (m_player)
            m_player->play();
        setState(Playing);
        break;
    default:
        break;
    }
}

void KDMusicPlayerNativeStreamer::stop()
{
    teardown();
    setState(Finished);
}

void KDMusicPlayerNativeStreamer::seek(qint64 seconds)
{
    if (m_player)
        m_player->seek(seconds);
    updateNowPlayingInfo();
}

bool KDMusicPlayerNativeStreamer::playNext()
{
    if (!m_player)
        return false;
    // With a second item queued, only the player is advanced; playerCurrentItemChanged then moves
    // the manager, and doing so here too would skip a record. Without one, the manager is moved
    // here.
    if (m_player->items().size() >= 2) {
        m_player->advanceToNextItem();
        return true;
    }
    if (!m_items.next())
        return false;
    m_items.moveToNext();
    setCurrentItem(m_items.current().media);
    return true;
}

void KDMusicPlayerNativeStreamer::playerCurrentItemChanged()
{
    if (m_replacingItems)
        return;
    media::QueuePlayerItem* playing = m_player ? m_player->currentItem() : nullptr;
    if (playing) {
        installItemObservers();
        if (playing == m_items.current().avItem.get())
            return;
        KDMusicPlayerNativeItemsManager::Item* next = m_items.next();
        // When A ends in the queue [A, B], the player reports B, which matches the prepared next
        // item, so B becomes the manager's current record.
        if (next && playing == next->avItem.get()) {
            m_items.moveToNext();
            setCurrentItem(m_items.current().media);
            setState(Playing);
            return;
        }
        teardown();
        setState(Finished);
        return;
    }
    removeItemObservers();
    if (m_items.next()) {
        m_items.moveToNext();
        setCurrentItem(m_items.current().media);
        // Loading has to be set before currentItemUpdated, which starts the player only in Loading
        // or Playing.
        setState(Loading);
        currentItemUpdated();
        return;
    }
    teardown();
    setState(Finished);
}

void KDMusicPlayerNativeStreamer::installItemObservers()
{
    removeItemObservers();
    if (!m_player)
        return;
    m_player->setPeriodicTimeObserver(500, [this] { tick(); });
    m_hasTimeObserver = true;
    media::QueuePlayerItem* item = m_player->currentItem();
    if (!item)
        return;
    // The state guards in these handlers keep buffering from changing a paused track.
    m_itemObservers << connect(item, &media::QueuePlayerItem::playbackBufferEmpty, this, [this] {
        if (state() == Playing)
            setState(Loading);
    });
    m_itemObservers << connect(item, &media::QueuePlayerItem::playbackLikelyToKeepUp, this, [this] {
        if (state() == Loading)
            setState(Playing);
    });
    m_itemObservers << connect(item, &media::QueuePlayerItem::playbackBufferFull, this, [this] {
        if (state() == Loading)
            setState(Playing);
    });
}

void KDMusicPlayerNativeStreamer::removeItemObservers()
{
    if (m_hasTimeObserver && m_player)
        m_player->setPeriodicTimeObserver(0, nullptr);
    m_hasTimeObserver = false;
    for (const QMetaObject::Connection& c : std::as_const(m_itemObservers))
        disconnect(c);
    m_itemObservers.clear();
}

void KDMusicPlayerNativeStreamer::tick()
{
    media::QueuePlayerItem* item = m_player ? m_player->currentItem() : nullptr;
    const qint64 p = item ? qint64(item->currentTime()) : 0;
    const qint64 d = item ? qint64(item->duration()) : 0;
    if (p != progress())
        setProgress(p);
    if (d != duration())
        setDuration(d);
}

// The signals are disconnected before the list is emptied, or that would look like running out of
// records. removeItemObservers needs m_player, so the pointer is cleared after it. deleteLater is
// used because this can run inside the player's own currentItemChanged signal.
void KDMusicPlayerNativeStreamer::teardown()
{
    removeBaseObservers();
    for (const QMetaObject::Connection& c : std::as_const(m_sessionObservers))
        disconnect(c);
    m_sessionObservers.clear();
    disconnect(m_playerObserver);
    removeItemObservers();
    if (m_player) {
        media::QueuePlayer* player = m_player;
        m_player = nullptr;
        player->pause();
        player->removeAllItems();
        player->deleteLater();
    }
}
