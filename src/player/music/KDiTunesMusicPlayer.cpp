/*
 * Turns a list of records into a queue for the system music player and reports that player's state
 * back to one attached screen. play() filters the records into m_items, hands their songs over and
 * starts the progress timer; from then on the system player's two notifications drive the state
 * and now-playing updates. m_current indexes m_items, not the list given to play(), and is set
 * before artworkStep() so that selection, cover and time agree. Each update asks uiDelegate()
 * first, because the screen may be gone.
 */
#include "player/music/KDiTunesMusicPlayer.h"

#include "access/local/KDiTunesMusicURL.h"
#include "model/KDMediaInfo.h"
#include "platform/library/MediaItem.h"
#include "platform/library/SystemMusicPlayer.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerSettings.h"

#include <QTimer>

#include <cmath>

using library::SystemMusicPlayer;

namespace {

// Held in a function-local static so that exists() and resetShared() can look at the pointer
// without making a player.
std::unique_ptr<KDiTunesMusicPlayer>& storage()
{
    static std::unique_ptr<KDiTunesMusicPlayer> instance;
    return instance;
}

// Whole seconds toward zero; a value that is not a finite number reads as 0.
qint64 wholeSeconds(double seconds)
{
    return std::isfinite(seconds) ? qint64(std::trunc(seconds)) : 0;
}

SystemMusicPlayer::RepeatMode repeatModeFor(int repeat)
{
    switch (repeat) {
    case KDMusicPlayerSettings::RepeatOne:
        return SystemMusicPlayer::RepeatOne;
    case KDMusicPlayerSettings::RepeatAll:
        return SystemMusicPlayer::RepeatAll;
    default:
        return SystemMusicPlayer::RepeatNone;
    }
}

SystemMusicPlayer::ShuffleMode shuffleModeFor(bool shuffle)
{
    return shuffle ? SystemMusicPlayer::ShuffleSongs : SystemMusicPlayer::ShuffleOff;
}

} // namespace

KDiTunesMusicPlayer& KDiTunesMusicPlayer::shared()
{
    if (!storage())
        storage().reset(new KDiTunesMusicPlayer);
    return *storage();
}

bool KDiTunesMusicPlayer::exists()
{
    return storage() != nullptr;
}

void KDiTunesMusicPlayer::resetShared()
{
    storage().reset();
}

KDiTunesMusicPlayer::KDiTunesMusicPlayer()
    : m_player(SystemMusicPlayer::shared())
{
    connect(m_player, &SystemMusicPlayer::playbackStateDidChange, this,
            &KDiTunesMusicPlayer::currentStreamerStateUpdated);
    connect(m_player, &SystemMusicPlayer::nowPlayingItemDidChange, this,
            &KDiTunesMusicPlayer::currentStreamerNowPlayingItemUpdated);
    m_player->beginGeneratingPlaybackNotifications();
}

KDiTunesMusicPlayer::~KDiTunesMusicPlayer()
{
    m_player->endGeneratingPlaybackNotifications();
    disconnect(m_player, nullptr, this, nullptr);
}

KDMusicPlayerUIDelegate* KDiTunesMusicPlayer::uiDelegate() const
{
    if (m_uiIsObject && !m_uiObject)
        return nullptr; // the screen went away
    return m_uiDelegate;
}

// The interface pointer cannot tell that its object was destroyed, so the object is also tracked
// as a QObject where the cast succeeds. A delegate that is no QObject has no such guard: it must
// be replaced or cleared here before it is destroyed.
void KDiTunesMusicPlayer::setUiDelegate(KDMusicPlayerUIDelegate* delegate)
{
    m_uiDelegate = delegate;
    m_uiObject = dynamic_cast<QObject*>(delegate);
    m_uiIsObject = m_uiObject != nullptr;
}

bool KDiTunesMusicPlayer::progressTimerRunning() const
{
    return m_progressTimer && m_progressTimer->isActive();
}

void KDiTunesMusicPlayer::play(const QList<std::shared_ptr<KDMediaInfo>>& records, qint64 start)
{
    // The old queue is stopped and its cover dropped before the new records are looked at, so a
    // list without songs can simply return below with m_items empty, m_current 0 and no loader.
    stop();
    m_items.clear();
    m_current = 0;
    artworkStep();
    for (qsizetype i = 0; i < records.size(); ++i) {
        const std::shared_ptr<KDMediaInfo>& record = records.at(i);
        const auto url = record ? std::dynamic_pointer_cast<KDiTunesMusicURL>(record->url()) : nullptr;
        const std::shared_ptr<library::MediaItem> song = url ? url->getMediaItem() : nullptr;
        if (!song)
            continue;
        m_items.append(std::make_shared<KDiTunesMediaInfo>(record, song));
        // start counts records while m_current counts kept songs: with four records, the second
        // without a song, start 2 is reached as the second entry goes in, so m_current becomes 1.
        // If the start record is skipped or start is out of range, m_current stays 0.
        if (i == start) {
            m_current = m_items.size() - 1;
            artworkStep();
        }
    }
    artworkStep();
    if (m_items.isEmpty())
        return;
    refreshScreen();

    QList<library::MediaItemPtr> songs;
    for (const auto& entry : std::as_const(m_items))
        songs.append(entry->song());
    // Taken before the queue is handed over: a now-playing notification arriving during setQueue()
    // may move m_current, and the chosen song must not change with it.
    const library::MediaItemPtr first = m_items.at(m_current)->song();
    m_player->setQueue(songs);
    m_player->setNowPlayingItem(first);
    applyRepeatMode();
    m_player->setShuffleMode(shuffleModeFor(KDMusicPlayerSettings::shared().shuffle()));
    m_player->play();
    startProgressTimer();
}

void KDiTunesMusicPlayer::stop()
{
    stopProgressTimer();
    m_player->stop();
    if (KDMusicPlayerUIDelegate* ui = uiDelegate())
        ui->updateTimeSlider(0, 0);
}

void KDiTunesMusicPlayer::playItemAtIndex(qint64 index)
{
    // Choosing the current entry again is ignored, so it neither restarts the song nor resumes a
    // paused one.
    if (index == m_current || index < 0 || index >= m_items.size())
        return;
    m_current = index;
    artworkStep();
    m_player->setNowPlayingItem(m_items.at(index)->song());
    m_player->play();
}

void KDiTunesMusicPlayer::toggleShuffle()
{
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    settings.setShuffle(!settings.shuffle());
    m_player->setShuffleMode(shuffleModeFor(settings.shuffle()));
}

void KDiTunesMusicPlayer::applyRepeatMode()
{
    m_player->setRepeatMode(repeatModeFor(KDMusicPlayerSettings::shared().repeat()));
}

void KDiTunesMusicPlayer::artworkStep()
{
    if (m_current >= 0 && m_current < m_items.size()) {
        const std::shared_ptr<KDMediaInfo> record = m_items.at(m_current)->media();
        // A loader that already stands for this record's artwork is kept, so repeated calls for
        // one entry do not start over with a new loader.
        if (!m_artworkLoader || !m_artworkLoader->isEqualToMediaArtwork(record))
            m_artworkLoader = KDMusicPlayerArtworkLoader::initWithMedia(record);
    } else {
        m_artworkLoader.reset();
    }
    if (KDMusicPlayerUIDelegate* ui = uiDelegate()) {
        ui->setCurrentItem(m_current, false);
        ui->updateCover(m_artworkLoader);
    }
    currentStreamerProgressUpdated();
}

void KDiTunesMusicPlayer::refreshScreen()
{
    if (KDMusicPlayerUIDelegate* ui = uiDelegate()) {
        QList<std::shared_ptr<KDMediaInfo>> records;
        for (const auto& entry : std::as_const(m_items))
            records.append(entry->media());
        ui->setMediaItems(records, false);
        ui->setCurrentItem(m_current, false);
        ui->updateCover(m_artworkLoader);
    }
    currentStreamerStateUpdated();
    currentStreamerProgressUpdated();
}

void KDiTunesMusicPlayer::currentStreamerStateUpdated()
{
    bool showPlay = false;
    switch (m_player->playbackState()) {
    case SystemMusicPlayer::Playing:
        startProgressTimer();
        break;
    case SystemMusicPlayer::Stopped:
    case SystemMusicPlayer::Paused:
    case SystemMusicPlayer::Interrupted:
        stopProgressTimer();
        showPlay = true;
        break;
    // Seeking leaves both the timer and the button as they were before it began.
    case SystemMusicPlayer::SeekingForward:
    case SystemMusicPlayer::SeekingBackward:
        return;
    }
    if (KDMusicPlayerUIDelegate* ui = uiDelegate())
        ui->updatePlayButton(showPlay);
}

void KDiTunesMusicPlayer::currentStreamerNowPlayingItemUpdated()
{
    const library::MediaItemPtr song = m_player->nowPlayingItem();
    if (!song)
        return;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // The first entry holding the song wins: if one song sits at 1 and 4, m_current becomes 1.
        if (m_items.at(i)->song() == song) {
            m_current = i;
            artworkStep();
            return;
        }
    }
}

void KDiTunesMusicPlayer::currentStreamerProgressUpdated()
{
    KDMusicPlayerUIDelegate* ui = uiDelegate();
    if (!ui)
        return;
    const library::MediaItemPtr song = m_player->nowPlayingItem();
    ui->updateTimeSlider(wholeSeconds(m_player->currentPlaybackTime()),
                         song ? wholeSeconds(song->playbackDuration) : 0);
}

void KDiTunesMusicPlayer::startProgressTimer()
{
    // play() and a Playing notification may both start the timer. Removing the old one first keeps
    // a single timer, and its 500 ms count begins anew.
    stopProgressTimer();
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(500);
    connect(m_progressTimer, &QTimer::timeout, this, &KDiTunesMusicPlayer::currentStreamerProgressUpdated);
    m_progressTimer->start();
}

void KDiTunesMusicPlayer::stopProgressTimer()
{
    delete m_progressTimer;
    m_progressTimer = nullptr;
}
