/*
 * Plays a queue of library items by handing the queue player one item at a time, so repeat,
 * shuffle and skipping over unreadable files are decided here. m_order lists indices into m_queue
 * in playing order, m_index is the current entry of m_queue, and m_item is the loaded item, null
 * while stopped. Skips, ends and explicit choices all go through startItem(), which replaces
 * m_item. State and index change through setState() and setIndex(), which publish and notify. The
 * media keys are held from play() until stop().
 */
#include "platform/library/SystemMusicPlayer.h"

#include "platform/media/AudioSession.h"
#include "platform/media/MediaBackend.h"
#include "platform/media/QueuePlayer.h"
#include "platform/media/RemoteCommands.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace library {

// Held through a plain pointer, so program exit does not run the destructor.
SystemMusicPlayer* SystemMusicPlayer::shared()
{
    static SystemMusicPlayer* player = new SystemMusicPlayer;
    return player;
}

SystemMusicPlayer::SystemMusicPlayer(QObject* parent)
    : QObject(parent)
    , m_player(new media::QueuePlayer(this))
    , m_commandTarget(new QObject(this))
{
    // The queue player moves past an item that ended or failed; what comes
    // next is this player's choice (repeat, shuffle).
    connect(m_player, &media::QueuePlayer::currentItemChanged, this, [this] {
        // An empty queue player counts as an end only while m_item is set; dropItem() clears
        // m_item first, so a deliberate removal does not advance the queue.
        if (m_item && !m_player->currentItem())
            currentItemEnded();
    });
    media::AudioSession* session = media::AudioSession::shared();
    connect(session, &media::AudioSession::interruptionBegan, this, [this] {
        if (m_state != Playing)
            return;
        m_player->pause();
        setState(Interrupted);
    });
    connect(session, &media::AudioSession::interruptionEnded, this, [this](bool shouldResume) {
        // A pause or stop during the interruption has already left Interrupted, so playback does
        // not come back against that choice.
        if (m_state != Interrupted)
            return;
        if (shouldResume) {
            m_player->play();
            setState(Playing);
        } else {
            setState(Paused);
        }
    });
}

SystemMusicPlayer::~SystemMusicPlayer()
{
    // The command centre is shared and its targets capture this object, so they must go before it
    // does.
    unregisterRemoteCommands();
    dropItem();
}

void SystemMusicPlayer::setQueue(const QList<MediaItemPtr>& items)
{
    stop();
    m_queue = items;
    m_failures = 0;
    // Forgetting the old index makes setIndex(0) count as a change, so a new queue is announced
    // even if the old one also stood at entry 0.
    m_index = -1;
    setIndex(m_queue.isEmpty() ? -1 : 0);
    // Comes after the index is set, because shuffling puts the current entry first.
    makeOrder();
}

MediaItemPtr SystemMusicPlayer::nowPlayingItem() const
{
    return m_index >= 0 && m_index < m_queue.size() ? m_queue.at(m_index) : nullptr;
}

void SystemMusicPlayer::setNowPlayingItem(const MediaItemPtr& item)
{
    // An item queued twice resolves to its first entry.
    const auto it = std::find(m_queue.cbegin(), m_queue.cend(), item);
    if (!item || it == m_queue.cend())
        return;
    startItem(it - m_queue.cbegin());
}

void SystemMusicPlayer::play()
{
    if (m_queue.isEmpty())
        return;
    // After stop() or setQueue() nothing is loaded, but m_index is kept, so the current entry
    // starts from its beginning.
    if (!m_item)
        startItem(m_index >= 0 ? m_index : m_order.value(0));
    m_player->play();
    registerRemoteCommands();
    setState(Playing);
}

void SystemMusicPlayer::pause()
{
    // Pausing while interrupted turns the state to Paused, which cancels the automatic resume.
    if (m_state != Playing && m_state != Interrupted)
        return;
    m_player->pause();
    setState(Paused);
}

void SystemMusicPlayer::stop()
{
    m_player->pause();
    dropItem();
    setState(Stopped);
    unregisterRemoteCommands();
}

// Unlike a natural end, a skip ignores repeat one. With order {2, 0, 1} and m_index 0, the
// position is 1 and entry 1 starts next. Past the last entry without repeat all, playback stops
// and the index stays there.
void SystemMusicPlayer::skipToNextItem()
{
    const qsizetype position = orderPosition() + 1;
    if (position < m_order.size())
        startItem(m_order.at(position));
    else if (m_repeat == RepeatAll && !m_order.isEmpty())
        startItem(m_order.first());
    else
        stop();
}

void SystemMusicPlayer::skipToPreviousItem()
{
    const qsizetype position = orderPosition() - 1;
    if (position >= 0)
        startItem(m_order.at(position));
    else if (m_repeat == RepeatAll && !m_order.isEmpty())
        startItem(m_order.last());
    else if (m_index >= 0)
        startItem(m_index);
}

double SystemMusicPlayer::currentPlaybackTime() const
{
    const double time = m_item ? m_item->currentTime() : 0.0;
    return std::isfinite(time) ? time : 0.0;
}

void SystemMusicPlayer::setCurrentPlaybackTime(double seconds)
{
    if (!m_item || !m_item->engine() || !std::isfinite(seconds))
        return;
    // Seconds become whole milliseconds, 12.5 giving 12500; negative times seek to the start.
    m_item->engine()->setPosition(qint64(std::max(seconds, 0.0) * 1000.0));
    publishNowPlaying();
}

float SystemMusicPlayer::currentPlaybackRate() const
{
    return m_state == Playing ? m_rate : 0.0f;
}

void SystemMusicPlayer::setCurrentPlaybackRate(float rate)
{
    // Written as a negation so that NaN pauses too, like zero and negative rates. m_rate keeps its
    // last positive value.
    if (!(rate > 0.0f)) {
        pause();
        return;
    }
    m_rate = rate;
    if (m_item && m_item->engine())
        m_item->engine()->setPlaybackRate(rate);
    publishNowPlaying();
}

void SystemMusicPlayer::setShuffleMode(ShuffleMode mode)
{
    if (mode == m_shuffle)
        return;
    m_shuffle = mode;
    makeOrder();
}

// Calls nest: signals are emitted while at least one begin has no matching end.
void SystemMusicPlayer::beginGeneratingPlaybackNotifications()
{
    ++m_notifying;
}

void SystemMusicPlayer::endGeneratingPlaybackNotifications()
{
    if (m_notifying > 0)
        --m_notifying;
}

void SystemMusicPlayer::setState(PlaybackState state)
{
    if (state == m_state)
        return;
    // Stored before publishing, since the published rate is read from m_state.
    m_state = state;
    publishNowPlaying();
    if (m_notifying > 0)
        emit playbackStateDidChange();
}

void SystemMusicPlayer::setIndex(qsizetype index)
{
    if (index == m_index)
        return;
    m_index = index;
    publishNowPlaying();
    if (m_notifying > 0)
        emit nowPlayingItemDidChange();
}

void SystemMusicPlayer::startItem(qsizetype index)
{
    if (index < 0 || index >= m_queue.size())
        return;
    dropItem();
    const MediaItemPtr song = m_queue.at(index);
    auto* item = new media::QueuePlayerItem(song->fileURL(), {}, this);
    m_item = item;
    // The index may be the same as before (repeat one, previous at the start):
    // the item still starts over.
    setIndex(index);
    item->loadTracks([this, item](bool ok) {
        // Loading may finish after another item took over; a late result must not touch the
        // failure count or advance the queue.
        if (item != m_item)
            return;
        if (ok) {
            m_failures = 0;
            return;
        }
        // A file gone or unreadable is passed over; when every entry failed
        // in a row the player stops instead of going round for ever.
        if (++m_failures >= m_queue.size()) {
            m_failures = 0;
            stop();
            return;
        }
        // Repeat one applies here too: in a queue of three, an unreadable entry is tried three
        // times before the player stops.
        currentItemEnded();
    });
    if (item->engine() && m_rate != 1.0f)
        item->engine()->setPlaybackRate(m_rate);
    m_player->append(item);
    // Skipping while paused loads the new item but stays paused. On a first play() the state is
    // not yet Playing, and play() starts the queue player itself.
    if (m_state == Playing)
        m_player->play();
    // setIndex() publishes nothing when the index is unchanged, so a restarted entry needs this to
    // report its new elapsed time.
    publishNowPlaying();
}

void SystemMusicPlayer::dropItem()
{
    // Cleared before the queue player is emptied, so the resulting change of current item is not
    // taken for an end.
    media::QueuePlayerItem* item = std::exchange(m_item, nullptr);
    if (!item)
        return;
    m_player->removeAllItems();
    // Deletion is deferred because this can run inside the item's own loadTracks() callback.
    item->deleteLater();
}

void SystemMusicPlayer::currentItemEnded()
{
    if (m_repeat == RepeatOne) {
        startItem(m_index);
        return;
    }
    const qsizetype position = orderPosition() + 1;
    if (position < m_order.size()) {
        startItem(m_order.at(position));
    } else if (m_repeat == RepeatAll && !m_order.isEmpty()) {
        // Repeat all goes round in the same order; it is not shuffled again.
        startItem(m_order.first());
    } else {
        // The end of the queue: stopped, at its first entry again.
        stop();
        setIndex(m_order.isEmpty() ? -1 : m_order.first());
    }
}

void SystemMusicPlayer::makeOrder()
{
    m_order.clear();
    for (qsizetype i = 0; i < m_queue.size(); ++i)
        m_order.append(i);
    if (m_shuffle != ShuffleSongs || m_order.isEmpty())
        return;
    // The now-playing entry first, the rest in a uniform random order.
    if (m_index > 0)
        std::swap(m_order[0], m_order[m_index]);
    QRandomGenerator* random = QRandomGenerator::global();
    // Slot 0 stays fixed, as bounded(i) yields 0 to i - 1 and the partner is therefore 1 to i.
    // With four entries, slot 3 swaps with one of 1 to 3, then slot 2 with 1 or 2.
    for (qsizetype i = m_order.size() - 1; i > 1; --i)
        std::swap(m_order[i], m_order[1 + qsizetype(random->bounded(quint32(i)))]);
}

qsizetype SystemMusicPlayer::orderPosition() const
{
    // Gives -1 when there is no current entry, so the next position computed from it is 0, the
    // first in order.
    return m_order.indexOf(m_index);
}

void SystemMusicPlayer::registerRemoteCommands()
{
    if (m_commandsRegistered)
        return;
    m_commandsRegistered = true;
    using Kind = media::RemoteCommand::Kind;
    const std::pair<Kind, std::function<void()>> commands[] = {
        {Kind::play, [this] { play(); }},
        {Kind::pause, [this] { pause(); }},
        {Kind::togglePlayPause, [this] { m_state == Playing ? pause() : play(); }},
        {Kind::stop, [this] { stop(); }},
        {Kind::nextTrack, [this] { skipToNextItem(); }},
        {Kind::previousTrack, [this] { skipToPreviousItem(); }},
    };
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();
    for (const auto& [kind, action] : commands) {
        // The action is copied into the target because the commands array ends with this function.
        center->command(kind)->addTarget(m_commandTarget, [action = action](const QVariantMap&) {
            action();
            return true;
        });
    }
    publishNowPlaying();
}

void SystemMusicPlayer::unregisterRemoteCommands()
{
    if (!m_commandsRegistered)
        return;
    // Cleared first, so publishNowPlaying() stays silent until the next play().
    m_commandsRegistered = false;
    using Kind = media::RemoteCommand::Kind;
    media::RemoteCommandCenter* center = media::RemoteCommandCenter::shared();
    for (Kind kind : {Kind::play, Kind::pause, Kind::togglePlayPause, Kind::stop, Kind::nextTrack,
                      Kind::previousTrack})
        center->command(kind)->removeTarget(m_commandTarget);
    media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
}

void SystemMusicPlayer::publishNowPlaying()
{
    // Published only while this player holds the media keys.
    if (!m_commandsRegistered)
        return;
    const MediaItemPtr song = nowPlayingItem();
    if (!song) {
        media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(std::nullopt);
        return;
    }
    // Time and rate are a snapshot, which is why seeks and changes of rate, state or entry publish
    // again. The rate is 0 unless playing.
    media::NowPlayingInfoCenter::shared()->setNowPlayingInfo(QVariantMap{
        {QStringLiteral("title"), song->title},
        {QStringLiteral("artist"), song->artist},
        {QStringLiteral("albumTitle"), song->albumTitle},
        {QStringLiteral("playbackDuration"), song->playbackDuration},
        {QStringLiteral("elapsedPlaybackTime"), currentPlaybackTime()},
        {QStringLiteral("playbackRate"), double(currentPlaybackRate())},
    });
}

} // namespace library
