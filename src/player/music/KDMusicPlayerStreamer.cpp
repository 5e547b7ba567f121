/*
 * Keeps the state, record, progress and duration of a playing stream and mirrors them to the
 * system's now-playing display. The setters store a value, refresh the display where needed and
 * then emit their signal, so listeners already see the new value. Notifications about new tags or
 * a loaded cover lead to the same refresh. The playback calls here play nothing themselves.
 */
#include "player/music/KDMusicPlayerStreamer.h"

#include "model/KDMediaInfo.h"
#include "model/KDMusicPlayerBackgroundTask.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/RemoteCommands.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include <QImage>

KDMusicPlayerStreamer::KDMusicPlayerStreamer(const KDMediaInfoPtr& item, QObject* parent)
    : QObject(parent)
    , m_bgTask(std::make_shared<KDMusicPlayerBackgroundTask>())
    , m_currentItem(item)
{
    // New tags (and with them a cover) of the record playing now.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [this](const foundation::Notification& n) {
            // Compares identity, not content: another object describing the same track does not
            // match. The current record is looked up on arrival, so changing it needs no new
            // observer.
            if (m_currentItem && n.object == m_currentItem.get())
                updateNowPlayingInfo();
        },
        this);
    // The cover of this streamer's loader arrived.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerArtworkLoader::artworkLoadCompletedNotification(), nullptr,
        [this](const foundation::Notification& n) {
            if (m_artworkLoader && n.object == m_artworkLoader.get())
                updateNowPlayingInfo();
        },
        this);
}

KDMusicPlayerStreamer::~KDMusicPlayerStreamer()
{
    // The observers capture this, so they go before the members they read.
    removeBaseObservers();
    // The streamer can be destroyed while Loading or Playing, when the task is still started.
    m_bgTask->stop();
}

void KDMusicPlayerStreamer::removeBaseObservers()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDMusicPlayerStreamer::setNextItem(const KDMediaInfoPtr&) {}
void KDMusicPlayerStreamer::play() {}
void KDMusicPlayerStreamer::stop() {}
void KDMusicPlayerStreamer::togglePlayPause() {}

void KDMusicPlayerStreamer::seek(qint64)
{
    updateNowPlayingInfo();
}

bool KDMusicPlayerStreamer::playNext()
{
    return false;
}

void KDMusicPlayerStreamer::setState(qint64 state)
{
    const qint64 old = m_state;
    m_state = state;
    // Setting the same state again leaves the task alone, but Loading followed by Playing calls
    // start() twice with no stop() between, so start() has to accept that.
    if (old != state) {
        if (state == Loading || state == Playing)
            m_bgTask->start();
        else
            m_bgTask->stop();
    }
    updateNowPlayingInfo();
    emit stateChanged();
}

void KDMusicPlayerStreamer::setCurrentItem(const KDMediaInfoPtr& item)
{
    const bool changed = item != m_currentItem;
    m_currentItem = item;
    if (changed)
        updateNowPlayingInfo();
    // Emitted even when the record is the same; only the display refresh depends on a change.
    emit currentItemChanged();
}

void KDMusicPlayerStreamer::setProgress(qint64 seconds)
{
    m_progress = seconds;
    // Limits display refreshes to every tenth second: 0, 10 and 20 refresh, 37 does not. The
    // signal goes out for each value.
    if (seconds % 10 == 0)
        updateNowPlayingInfo();
    emit progressChanged();
}

void KDMusicPlayerStreamer::setDuration(qint64 seconds)
{
    m_duration = seconds;
    updateNowPlayingInfo();
    emit durationChanged();
}

void KDMusicPlayerStreamer::updateNowPlayingInfo()
{
    auto* center = media::NowPlayingInfoCenter::shared();
    // Without a record, or when idle or finished, the display is cleared instead of keeping the
    // last track.
    if (m_state == Idle || m_state == Finished || !m_currentItem) {
        center->setNowPlayingInfo(std::nullopt);
        return;
    }
    QVariantMap info;
    // Null tags are left out, while an empty string that is not null is still passed on.
    if (!m_currentItem->title().isNull())
        info.insert(QStringLiteral("title"), m_currentItem->title());
    if (!m_currentItem->artist().isNull())
        info.insert(QStringLiteral("artist"), m_currentItem->artist());
    if (!m_currentItem->album().isNull())
        info.insert(QStringLiteral("albumTitle"), m_currentItem->album());
    if (m_artworkLoader && !m_artworkLoader->image().isNull())
        info.insert(QStringLiteral("artwork"), m_artworkLoader->image());
    info.insert(QStringLiteral("playbackDuration"), double(m_duration));
    info.insert(QStringLiteral("elapsedPlaybackTime"), double(m_progress));
    // Every state other than Playing, Loading included, reports a rate of 0, so the elapsed time
    // is shown as standing still.
    info.insert(QStringLiteral("playbackRate"), m_state == Playing ? 1.0 : 0.0);
    center->setNowPlayingInfo(info);
}
