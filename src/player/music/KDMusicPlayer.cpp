/*
 * Runs one play queue and at most one streamer, which plays the record at m_startIndex. The queue
 * is held twice, in the order given (m_originalItems) and in play order (m_items), so that shuffle
 * can be undone. A start passes from startCurrentItem through a server check that may answer later
 * to startStreamer; the streamer's signals then come back through the connections of
 * observeStreamer, and a finished track reaches trackEnded, which moves on or stops. Code that
 * changes m_startIndex calls updateArtworkLoader next, and must set the index before
 * startCurrentItem, which reads it. KDMusicPlayerCache keeps queue and position for the next
 * launch.
 */
#include "player/music/KDMusicPlayer.h"

#include "player/music/KDMusicPlayerArtworkLoader.h"

#include "access/dlna/KDDLNAObjectCheck.h"
#include "model/KDMediaInfo.h"
#include "model/KDShuffledMediaItems.h"
#include "model/KNAlertUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCustomStreamer.h"
#include "player/music/KDMusicPlayerNativeStreamer.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDMusicPlayerStreamer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// Holds the single player in a function-local static, so it can be emptied by resetShared and
// filled again by the next shared().
std::unique_ptr<KDMusicPlayer>& instanceStorage()
{
    static std::unique_ptr<KDMusicPlayer> instance;
    return instance;
}

// Empty until setStreamerFactory is called; while it is empty makeStreamer picks one of the two
// built-in streamers.
KDMusicPlayer::StreamerFactory& streamerFactory()
{
    static KDMusicPlayer::StreamerFactory factory;
    return factory;
}

// The caller owns the returned object; here that ends with the deleteLater in stopStreamer.
KDMusicPlayerStreamer* makeStreamer(const KDMediaInfoPtr& item, qint64 startTime, bool native)
{
    if (streamerFactory())
        return streamerFactory()(item, startTime, native);
    if (native)
        return new KDMusicPlayerNativeStreamer(item, startTime);
    return new KDMusicPlayerCustomStreamer(item, startTime);
}

int repeatMode()
{
    return KDMusicPlayerSettings::shared().repeat();
}

bool shuffleOn()
{
    return KDMusicPlayerSettings::shared().shuffle();
}

// The completion is empty because the player learns of updated records through the notification
// observed in the constructor.
void readTags(const QList<KDMediaInfoPtr>& items)
{
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(items, [] {});
}

// For log lines, so the file name comes first; displayName prefers the title instead.
QString trackName(const KDMediaInfoPtr& item)
{
    if (!item)
        return QStringLiteral("(none)");
    return item->filename().isEmpty() ? item->title() : item->filename();
}

// The name the user knows a track by.
QString displayName(const KDMediaInfoPtr& item)
{
    if (!item)
        return QString();
    return item->title().isEmpty() ? item->filename() : item->title();
}

} // namespace

// The instance is stored after the constructor has returned, so nothing the constructor runs may
// call shared() itself.
KDMusicPlayer& KDMusicPlayer::shared()
{
    auto& instance = instanceStorage();
    if (!instance)
        instance.reset(new KDMusicPlayer());
    return *instance;
}

bool KDMusicPlayer::exists()
{
    return instanceStorage() != nullptr;
}

// Stops the streamer while the player is still reachable: unique_ptr clears its pointer before it
// deletes, so a shared() call made from the destructor's own stopStreamer would build a second
// player.
void KDMusicPlayer::resetShared()
{
    auto& instance = instanceStorage();
    if (instance)
        instance->stopStreamer();
    instance.reset();
}

void KDMusicPlayer::setStreamerFactory(StreamerFactory factory)
{
    streamerFactory() = std::move(factory);
}

KDMusicPlayer::KDMusicPlayer()
{
    // The callback captures this, so the destructor has to remove the observer, which it does by
    // the owner passed as last argument.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [this](const foundation::Notification& n) {
            audioInfoUpdatedWithNotification(static_cast<const KDMediaInfo*>(n.object));
        },
        this);
    if (auto* app = QCoreApplication::instance()) {
        // appWillTerminate must run before stopStreamer, because the position it saves is read
        // from the streamer.
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            appWillTerminate();
            // The engine is let go while the event loop still exists.
            stopStreamer();
        });
    }

    // Restores the queue without starting it. The stored position waits in m_cachedTime, where the
    // first playPause picks it up through startCurrentItem and updateUI shows it on the time
    // slider.
    const KDMusicPlayerCache::Data& stored = KDMusicPlayerCache::shared().data();
    m_originalItems = stored.originalItems;
    m_items = stored.items;
    m_startIndex = stored.current;
    m_cachedTime = {stored.startTime, stored.duration};
    updateArtworkLoader();
    // The restored queue's tags are read on a later turn, and only while it is
    // still the queue: a start in this turn replaces it, and its engine must
    // not wait behind the tag reader's first loading (which holds up every new
    // thread of the process).
    QTimer::singleShot(0, this, [this, restored = m_items] {
        if (m_items == restored)
            readTags(m_items);
    });
}

KDMusicPlayer::~KDMusicPlayer()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    stopStreamer();
}

// A delegate that is also a QObject is watched through m_uiObject, so uiDelegate() gives null once
// it is destroyed. A delegate of another kind has to be unset by its owner before it goes away.
// The closing updateUI brings a newly attached screen up to date.
void KDMusicPlayer::setUiDelegate(KDMusicPlayerUIDelegate* delegate)
{
    m_uiDelegate = delegate;
    m_uiObject = dynamic_cast<QObject*>(delegate);
    m_uiIsObject = m_uiObject != nullptr;
    updateUI();
}

KDMusicPlayerUIDelegate* KDMusicPlayer::uiDelegate() const
{
    if (m_uiIsObject && !m_uiObject)
        return nullptr; // the screen went away
    return m_uiDelegate;
}

// Asks uiDelegate() anew for every call, since an earlier call may have closed the screen. The
// arguments are evaluated only when there is a screen, and the do/while form makes the macro one
// statement that can follow an if without braces.
#define UI_CALL(call)                                                                                                  \
    do {                                                                                                               \
        if (KDMusicPlayerUIDelegate* ui = uiDelegate())                                                                \
            ui->call;                                                                                                  \
    } while (0)

// Replaces the whole queue. The old resume point is cleared first, or startCurrentItem would apply
// it to the new record. With m_items cleared, the first updateArtworkLoader drops the old cover,
// which is also the end state for an empty list. With shuffle on, the chosen record is passed as
// the one to lead the new order, hence index 0.
void KDMusicPlayer::playWithItems(const QList<KDMediaInfoPtr>& items, qint64 start)
{
    m_cachedTime = {0, 0};
    m_failuresInARow = 0;
    stopStreamer();
    m_originalItems = items;
    m_items.clear();
    m_startIndex = 0;
    updateArtworkLoader();
    if (!m_originalItems.isEmpty()) {
        if (shuffleOn()) {
            m_items = shuffledMediaItems(start, m_originalItems);
            m_startIndex = 0;
        } else {
            m_items = m_originalItems;
            m_startIndex = start;
        }
        updateArtworkLoader();
        startCurrentItem();
        // After the engine was asked: reading may first load the tag reader.
        readTags(m_items);
    }
    updateUI();
}

void KDMusicPlayer::addToQueueWithItems(const QList<KDMediaInfoPtr>& items)
{
    if (items.isEmpty())
        return;
    m_originalItems += items;
    // Only the added records are shuffled among themselves, with -1 for no leading record; the
    // existing order stays, so m_startIndex still names the same record.
    m_items += shuffleOn() ? shuffledMediaItems(-1, items) : items;
    // A queue whose records were all deleted gets its first record back as current.
    if (!inRange(m_startIndex)) {
        m_startIndex = 0;
        updateArtworkLoader();
    }
    updateNextItem();
    readTags(items);
    UI_CALL(setMediaItems(m_items, false));
}

// Starts the record at m_startIndex, after stopping what played or was waiting to start. An index
// outside the queue just leaves the player stopped.
void KDMusicPlayer::startCurrentItem()
{
    using Verdict = KDDLNAObjectCheck::Verdict;
    stopStreamer();
    if (!inRange(m_startIndex))
        return;
    const auto [p, d] = m_cachedTime;
    // Resumes two units before the stored position, and from the beginning when that position is
    // below 3 or not before the end. With a duration of 240, position 100 starts at 98, position 2
    // at 0 and position 240 at 0.
    const qint64 startTime = (p >= 3 && p < d) ? p - 2 : 0;
    // The resume point serves one start; left in place it would also apply to the next record.
    m_cachedTime = {0, 0};
    const KDMediaInfoPtr item = m_items.at(m_startIndex);
    // A media server's song is first held against what the server says now:
    // after a rescan its id and address may name another file. Any other
    // record starts at once. A later start or stop drops the answer.
    const quint64 check = ++m_checks;
    // Set before checkRecord is called, because the answer may come within that call; the test
    // after it then finds the flag cleared and shows no loading state.
    m_checking = true;
    // The answer can arrive after the player is gone, so the callback must test self before it
    // touches a member.
    QPointer<KDMusicPlayer> self(this);
    KDDLNAObjectCheck::checkRecord(item, [self, check, item, startTime](Verdict verdict, const KNDLNAMediaItemPtr& now) {
        if (!self || self->m_checks != check)
            return;
        self->m_checking = false;
        // The song was deleted from the queue meanwhile: nothing starts.
        if (!self->inRange(self->m_startIndex) || self->m_items.at(self->m_startIndex) != item) {
            // Also takes back the activity indicator that was shown while the answer was awaited.
            self->stopStreamer();
            return;
        }
        if (verdict == Verdict::other) {
            // Another file (or none) under the song's name: nothing plays,
            // and the queue stays on the song.
            qWarning().noquote() << "[KDMusicPlayer] the item id of" << trackName(item) << "names"
                                 << (now ? "another object" : "no object") << "on its server now; not played";
            self->stopStreamer();
            KNAlertUtils::showError(tr("\"%1\" has moved on the server.").arg(displayName(item)));
            return;
        }
        if (verdict == Verdict::newAddress) {
            // The same song: it plays at its new address, which the stored
            // queue keeps.
            qInfo().noquote() << "[KDMusicPlayer] the server serves" << trackName(item) << "at another address now";
            // Changes the record in place. Both queue lists hold pointers to it, so neither needs
            // to be touched.
            KDDLNAObjectCheck::takeMovedItem(*item, *now);
            KDMusicPlayerCache::shared().recordsChanged();
            self->updateArtworkLoader();
        }
        self->startStreamer(item, startTime);
    });
    // True while the answer is still out and no newer start or stop has taken over; the screen
    // then looks as it does for a loading streamer.
    if (m_checking && m_checks == check) {
        UI_CALL(setCurrentItem(m_startIndex, false));
        UI_CALL(showActivityIndicator(true));
        UI_CALL(updatePlayButton(false));
    }
}

// Creates the streamer for a record that passed the check and sets it going. The native player is
// used when the record allows it and the setting is on.
void KDMusicPlayer::startStreamer(const KDMediaInfoPtr& item, qint64 startTime)
{
    const bool native = item->native() && KDMusicPlayerSettings::shared().nativePlayer();
    m_streamer = makeStreamer(item, startTime, native);
    m_streamerPlayed = false;
    m_streamer->setArtworkLoader(m_artworkLoader);
    m_streamer->updateNowPlayingInfo();
    updateNextItem();
    // Connected before play(), so that state changes reported from inside play() reach the
    // handlers.
    observeStreamer();
    // The engine is asked first; the queue is saved for the next launch right
    // after, unless starting already saved it or moved on to another streamer.
    KDMusicPlayerStreamer* started = m_streamer;
    const quint64 saves = m_saves;
    m_streamer->play();
    // Saves position 0 for the new record. If play() already led to a save, as a pause does, that
    // one holds the real position and must not be overwritten.
    if (m_streamer == started && m_saves == saves)
        save(0, 0);
}

// Ends playback and drops a pending start; it may be called with nothing playing. The connections
// are cut before stop(), so signals sent while stopping do not reach the handlers and are not
// taken for the end of a track.
void KDMusicPlayer::stopStreamer()
{
    // A start waiting for its server's answer is dropped too.
    ++m_checks;
    m_checking = false;
    for (const QMetaObject::Connection& c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    if (m_streamer) {
        // The member is cleared before stop(), so code called back from there finds no streamer.
        // Deletion is deferred because the call may come from one of the streamer's own signals.
        KDMusicPlayerStreamer* streamer = m_streamer;
        m_streamer = nullptr;
        streamer->stop();
        streamer->deleteLater();
    }
    // Nothing plays without a streamer: the screen shows the stopped queue.
    UI_CALL(updateTimeSlider(0, 0));
    UI_CALL(showActivityIndicator(false));
    UI_CALL(updatePlayButton(true));
}

// The position must be saved first, as it is read from the streamer. With no streamer the earlier
// save stays as it is.
void KDMusicPlayer::stop()
{
    if (m_streamer)
        save(m_streamer->progress(), m_streamer->duration());
    stopStreamer();
}

// Has three cases: a streamer toggles itself, a start awaiting its server is dropped, and a
// stopped queue starts its current record, from the resume point if there is one.
void KDMusicPlayer::playPause()
{
    if (m_items.isEmpty())
        return;
    if (m_streamer) {
        m_streamer->togglePlayPause();
        return;
    }
    // As a loading song pauses: the start waiting for its server is dropped.
    if (m_checking) {
        stopStreamer();
        return;
    }
    m_failuresInARow = 0;
    startCurrentItem();
}

// Next and previous also act on a stopped queue (after a move past either
// end with repeat off, or the router's stop): they start the record they move
// to, as they would from a playing one. With nowhere to move they leave a
// stopped queue as it is.
void KDMusicPlayer::next()
{
    if (m_items.isEmpty())
        return;
    // A streamer that moves on by itself returns true, and the index then follows through
    // currentItemHandler.
    if (m_streamer && m_streamer->playNext())
        return;
    // In a queue of five, index 4 gives 5 and wraps: repeat all goes to 0, while repeat off and
    // repeat one both stop.
    qint64 i = m_startIndex + 1;
    const bool wraps = i >= m_items.size();
    if (wraps && repeatMode() != KDMusicPlayerSettings::RepeatAll) {
        // The queue stays stopped on the current record.
        if (m_streamer) {
            m_cachedTime = {0, 0};
            stopStreamer();
        }
        return;
    }
    m_cachedTime = {0, 0};
    m_failuresInARow = 0;
    stopStreamer();
    m_startIndex = wraps ? 0 : i;
    updateArtworkLoader();
    startCurrentItem();
}

void KDMusicPlayer::previous()
{
    if (m_items.isEmpty())
        return;
    // In a queue of five, index 0 gives -1, which repeat all turns into 4; in the other modes
    // playback stops.
    qint64 i = m_startIndex - 1;
    if (i < 0 && repeatMode() == KDMusicPlayerSettings::RepeatAll)
        i = m_items.size() - 1;
    if (i < 0) {
        // The queue stays stopped on the current record.
        if (m_streamer) {
            m_cachedTime = {0, 0};
            stopStreamer();
        }
        return;
    }
    m_cachedTime = {0, 0};
    m_failuresInARow = 0;
    stopStreamer();
    m_startIndex = std::min(i, qint64(m_items.size()) - 1);
    updateArtworkLoader();
    startCurrentItem();
}

// Choosing the current record does nothing, so it does not restart. The index is not checked here:
// one outside the queue removes the cover and leaves the player stopped.
void KDMusicPlayer::playItemAt(qint64 index)
{
    if (index == m_startIndex)
        return;
    m_startIndex = index;
    updateArtworkLoader();
    m_cachedTime = {0, 0};
    m_failuresInARow = 0;
    startCurrentItem();
}

// The fraction is a share of the duration: 0.25 of 240 seeks to 60. While the duration is unknown
// (0) the call is ignored.
void KDMusicPlayer::seek(double fraction)
{
    if (!m_streamer || m_streamer->duration() <= 0)
        return;
    m_streamer->seek(qint64(double(m_streamer->duration()) * fraction));
}

// Reorders the queue around the current record without interrupting it. The setting changes even
// when the queue is empty, which the playlist methods below rely on.
void KDMusicPlayer::toggleShuffle()
{
    const bool on = !shuffleOn();
    KDMusicPlayerSettings::shared().setShuffle(on);
    if (m_originalItems.isEmpty())
        return;
    // Taken before m_items is replaced, since the index refers to the old order.
    const KDMediaInfoPtr current = inRange(m_startIndex) ? m_items.at(m_startIndex) : nullptr;
    if (on) {
        m_items = shuffledMediaItems(m_startIndex, m_originalItems);
        m_startIndex = 0;
    } else {
        m_items = m_originalItems;
        // Finds where the current record stands in the original order; if it is not there, the
        // first record becomes current.
        const qsizetype found = current ? m_items.indexOf(current) : -1;
        m_startIndex = found < 0 ? 0 : found;
    }
    updateArtworkLoader();
    updateNextItem();
    UI_CALL(setMediaItems(m_items, false));
    UI_CALL(setCurrentItem(m_startIndex, false));
}

void KDMusicPlayer::deleteItemAt(qint64 index)
{
    if (!inRange(index))
        return;
    const KDMediaInfoPtr removed = m_items.takeAt(index);
    // In shuffled order the index means nothing for m_originalItems, so the record is looked up
    // there; otherwise both lists share the index.
    if (shuffleOn()) {
        const qsizetype at = m_originalItems.indexOf(removed);
        if (at >= 0)
            m_originalItems.removeAt(at);
    } else if (index < m_originalItems.size()) {
        m_originalItems.removeAt(index);
    }
    UI_CALL(setMediaItems(m_items, true));

    if (m_streamer) {
        // Read before stopStreamer, which clears m_streamer; it decides whether the following
        // record starts.
        const qint64 state = m_streamer->state();
        const bool wasRunning = state == KDMusicPlayerStreamer::Playing || state == KDMusicPlayerStreamer::Loading;
        // Deleting index 2 while 5 is current moves the current record to 4. The record after it
        // stays the same, so the prepared next item stays valid.
        if (index < m_startIndex) {
            --m_startIndex;
            updateArtworkLoader();
        } else if (index == m_startIndex) {
            m_cachedTime = {0, 0};
            stopStreamer();
            UI_CALL(updateCover(nullptr));
            // After the removal the same index names the following record. Deleting index 4 of
            // five leaves four, so the index steps back to 3 and nothing starts. Deleting the only
            // record gives -1, which addToQueueWithItems later turns into 0.
            const bool pastEnd = m_startIndex >= m_items.size();
            if (pastEnd)
                m_startIndex = m_items.size() - 1;
            // The record now current brings its own cover, also when it
            // does not start (a paused queue, or the last record deleted).
            m_artworkLoader.reset();
            updateArtworkLoader();
            if (!pastEnd && wasRunning)
                startCurrentItem();
        } else {
            updateNextItem();
        }
    } else {
        // The index follows its record; a different current record has no
        // resume point.
        if (index < m_startIndex) {
            --m_startIndex;
            updateArtworkLoader();
        } else if (index == m_startIndex) {
            m_cachedTime = {0, 0};
            updateArtworkLoader();
        }
        // Reached when the current record was the last one; the index steps back, to -1 for an
        // empty queue.
        if (m_startIndex >= m_items.size()) {
            m_startIndex = m_items.size() - 1;
            updateArtworkLoader();
        }
    }
    UI_CALL(setCurrentItem(m_startIndex, true));
}

// Moves a record and lets m_startIndex follow the current one. With 3 current, moving 5 to 1 makes
// it 4, and moving 1 to 5 makes it 2. A move entirely before the current record changes neither
// the index nor the next item.
void KDMusicPlayer::moveItem(qint64 from, qint64 to)
{
    if (!inRange(from) || to < 0 || to >= m_items.size())
        return;
    m_items.move(from, to);
    // With shuffle on, only the play order changes; the original order is kept for when shuffle is
    // turned off.
    if (!shuffleOn() && from < m_originalItems.size() && to < m_originalItems.size())
        m_originalItems.move(from, to);
    UI_CALL(setMediaItems(m_items, true));
    const qint64 e = m_startIndex;
    if (from == e) {
        m_startIndex = to;
        updateArtworkLoader();
        updateNextItem();
    } else if (from > e) {
        if (e >= to) {
            m_startIndex = e + 1;
            updateArtworkLoader();
        }
        updateNextItem();
    } else if (to >= e) {
        m_startIndex = e - 1;
        updateArtworkLoader();
        updateNextItem();
    }
    UI_CALL(setCurrentItem(m_startIndex, true));
}

// Tells the streamer which record to prepare. Null means that none is prepared: for repeat one,
// for the last record (also under repeat all), and for a media server's song. What follows is then
// decided in trackEnded.
void KDMusicPlayer::updateNextItem()
{
    if (!m_streamer)
        return;
    KDMediaInfoPtr next;
    if (repeatMode() != KDMusicPlayerSettings::RepeatOne && m_startIndex + 1 < m_items.size() && m_startIndex + 1 >= 0)
        next = m_items.at(m_startIndex + 1);
    // A media server's song is not prepared ahead: it starts once its server
    // has confirmed it (startCurrentItem).
    if (next && !KDDLNAObjectCheck::itemIDOfDidl(next->didl()).isEmpty())
        next = nullptr;
    m_streamer->setNextItem(next);
}

// Brings the cover in line with the current record. A loader that already fits is kept and the
// screen is not called, so this can be run after any index change without reloading the cover.
void KDMusicPlayer::updateArtworkLoader()
{
    if (inRange(m_startIndex)) {
        const KDMediaInfoPtr& item = m_items.at(m_startIndex);
        if (m_artworkLoader && m_artworkLoader->isEqualToMediaArtwork(item))
            return;
        m_artworkLoader = KDMusicPlayerArtworkLoader::initWithMedia(item);
    } else {
        if (!m_artworkLoader)
            return;
        m_artworkLoader.reset();
    }
    if (m_streamer) {
        m_streamer->setArtworkLoader(m_artworkLoader);
        m_streamer->updateNowPlayingInfo();
    }
    UI_CALL(updateCover(m_artworkLoader));
}

// Replaces earlier connections, so no handler is connected twice. Then it pushes the present
// state, cover and time once, because signals sent before connecting were missed.
void KDMusicPlayer::observeStreamer()
{
    for (const QMetaObject::Connection& c : std::as_const(m_observers))
        disconnect(c);
    m_observers.clear();
    if (!m_streamer)
        return;
    m_observers << connect(m_streamer, &KDMusicPlayerStreamer::stateChanged, this, &KDMusicPlayer::stateHandler);
    m_observers << connect(m_streamer, &KDMusicPlayerStreamer::currentItemChanged, this,
                           &KDMusicPlayer::currentItemHandler);
    m_observers << connect(m_streamer, &KDMusicPlayerStreamer::progressChanged, this, &KDMusicPlayer::timeHandler);
    m_observers << connect(m_streamer, &KDMusicPlayerStreamer::durationChanged, this, &KDMusicPlayer::timeHandler);
    stateHandler();
    UI_CALL(setCurrentItem(m_startIndex, false));
    UI_CALL(updateCover(m_artworkLoader));
    UI_CALL(updateTimeSlider(m_streamer->progress(), m_streamer->duration()));
}

void KDMusicPlayer::stateHandler()
{
    if (!m_streamer)
        return;
    switch (m_streamer->state()) {
    case KDMusicPlayerStreamer::Idle:
        UI_CALL(showActivityIndicator(false));
        UI_CALL(updatePlayButton(true));
        break;
    case KDMusicPlayerStreamer::Loading:
        UI_CALL(showActivityIndicator(true));
        UI_CALL(updatePlayButton(false));
        break;
    case KDMusicPlayerStreamer::Playing:
        m_streamerPlayed = true;
        m_failuresInARow = 0;
        UI_CALL(showActivityIndicator(false));
        UI_CALL(updatePlayButton(false));
        break;
    case KDMusicPlayerStreamer::Paused:
        UI_CALL(showActivityIndicator(false));
        UI_CALL(updatePlayButton(true));
        // A pause stores the position, so that the next launch can resume there.
        save(m_streamer->progress(), m_streamer->duration());
        break;
    case KDMusicPlayerStreamer::Finished: {
        UI_CALL(showActivityIndicator(false));
        UI_CALL(updatePlayButton(true));
        // Handled on a later turn: the streamer may be inside its own play().
        QPointer<KDMusicPlayerStreamer> ended = m_streamer;
        QTimer::singleShot(0, this, [this, ended] {
            // By this turn the streamer may have been deleted, replaced or set going again; in
            // those cases its end no longer counts.
            if (ended && ended == m_streamer && ended->state() == KDMusicPlayerStreamer::Finished)
                trackEnded(ended);
        });
        break;
    }
    default:
        break;
    }
}

// Decides what follows a finished track: stop with an alert, the same record again, the next one,
// or the first.
void KDMusicPlayer::trackEnded(KDMusicPlayerStreamer* streamer)
{
    // Everything needed from the streamer is read here, before stopStreamer stops it and gives it
    // up for deletion.
    const KDMediaInfoPtr track = streamer->currentItem();
    // The engine reports playing before it has read anything: a record that
    // failed at once counts as played only when its sound came out.
    const bool played = m_streamerPlayed && streamer->soundCameOut();
    const KDMusicPlayerStreamer::Failure failure = streamer->failure();
    const QString reason = streamer->failureReason();
    stopStreamer();
    const int repeat = repeatMode();
    if (failure != KDMusicPlayerStreamer::Failure::none) {
        // The other tracks of that server would fail the same way: the queue
        // stays on this one, and the alert names it.
        m_failuresInARow = 0;
        if (failure == KDMusicPlayerStreamer::Failure::serverDidNotAnswer) {
            qWarning().noquote() << "[KDMusicPlayer] the server of" << trackName(track) << "did not answer; stopped";
            KNAlertUtils::showError(tr("\"%1\" could not be played: the server did not answer.").arg(displayName(track)));
        } else {
            qWarning().noquote() << "[KDMusicPlayer] the connection to the server of" << trackName(track)
                                 << "was lost; stopped";
            KNAlertUtils::showError(
                tr("\"%1\" stopped: the connection to the server was lost.").arg(displayName(track)));
        }
        return;
    }
    if (!played) {
        // The first failure of a series marks its record and reason, so that stopOnFirstFailure
        // can return there and name it.
        if (m_failuresInARow++ == 0) {
            m_failedFrom = m_startIndex;
            m_failedFromReason = reason;
        }
        // Repeat one would try the same record again, so a single failure is enough to stop.
        const qint64 pass = repeat == KDMusicPlayerSettings::RepeatOne ? 1 : m_items.size();
        if (m_failuresInARow >= pass) {
            qWarning().noquote() << "[KDMusicPlayer] no track of the queue could be played; stopped after"
                                 << trackName(track);
            stopOnFirstFailure();
            return;
        }
    }
    // Repeat one keeps the index. Otherwise index 4 of five gives 5, which is past the end: repeat
    // all continues at 0, and repeat off stays stopped on the last record.
    qint64 i = m_startIndex + (repeat == KDMusicPlayerSettings::RepeatOne ? 0 : 1);
    if (i < m_items.size()) {
        m_startIndex = i;
    } else if (repeat == KDMusicPlayerSettings::RepeatAll) {
        m_startIndex = 0;
    } else {
        // Every track from where the failures began to the end failed.
        if (!played)
            stopOnFirstFailure();
        m_failuresInARow = 0;
        return;
    }
    updateArtworkLoader();
    startCurrentItem();
}

// Returns the queue to the record where the failures began and names it in one alert, instead of
// one for each track. The caller has already stopped the streamer. If deletions left the marked
// index outside the queue, there is no alert and the index stays.
void KDMusicPlayer::stopOnFirstFailure()
{
    m_failuresInARow = 0;
    if (!inRange(m_failedFrom))
        return;
    m_startIndex = m_failedFrom;
    updateArtworkLoader();
    UI_CALL(setCurrentItem(m_startIndex, true));
    const QString name = displayName(m_items.at(m_startIndex));
    KNAlertUtils::showError(m_failedFromReason.isEmpty()
                                ? tr("\"%1\" could not be played.").arg(name)
                                : tr("\"%1\" could not be played: %2").arg(name, m_failedFromReason));
}

// Follows a streamer that changed records by itself.
void KDMusicPlayer::currentItemHandler()
{
    if (m_items.isEmpty())
        return;
    // One step forward is tried before searching, which matters when a record is queued twice: in
    // A, B, A with B current, a change to A gives index 2, where a search would give 0.
    m_startIndex = qMin(m_startIndex + 1, qint64(m_items.size()) - 1);
    updateArtworkLoader();
    if (m_streamer && m_items.at(m_startIndex) != m_streamer->currentItem()) {
        const qsizetype found = m_items.indexOf(m_streamer->currentItem());
        m_startIndex = found < 0 ? 0 : found;
        updateArtworkLoader();
    }
    UI_CALL(setCurrentItem(m_startIndex, false));
}

void KDMusicPlayer::timeHandler()
{
    if (m_streamer)
        UI_CALL(updateTimeSlider(m_streamer->progress(), m_streamer->duration()));
}

// The object is compared by address alone. Updates for records other than the current one are
// ignored, as they cannot change the cover.
void KDMusicPlayer::audioInfoUpdatedWithNotification(const KDMediaInfo* object)
{
    if (inRange(m_startIndex) && object == m_items.at(m_startIndex).get())
        updateArtworkLoader();
}

// Sends the full state to the screen. Without a streamer the slider shows the resume point, such
// as the one restored at launch.
void KDMusicPlayer::updateUI()
{
    UI_CALL(setMediaItems(m_items, false));
    UI_CALL(setCurrentItem(m_startIndex, false));
    UI_CALL(updateCover(m_artworkLoader));
    if (m_streamer) {
        stateHandler();
        UI_CALL(updateTimeSlider(m_streamer->progress(), m_streamer->duration()));
    } else {
        UI_CALL(updateTimeSlider(m_cachedTime.first, m_cachedTime.second));
    }
}

// Waits for pending saves, so that the process does not end before the queue is written.
void KDMusicPlayer::appWillTerminate()
{
    if (m_streamer)
        save(m_streamer->progress(), m_streamer->duration());
    KDMusicPlayerCache::shared().waitForSaves();
}

void KDMusicPlayer::save(qint64 startTime, qint64 duration)
{
    // Counted even when the cache cannot save, because startStreamer compares the count to see
    // whether a save was already asked for.
    ++m_saves;
    KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
    if (!cache.canSave())
        return;
    KDMusicPlayerCache::Data data;
    data.originalItems = m_originalItems;
    data.items = m_items;
    data.current = m_startIndex;
    data.startTime = startTime;
    data.duration = duration;
    cache.save(data);
}

// The setting has to be changed before playWithItems, which reads it to choose the order. Stopping
// first saves the position while the old queue is still in place.
void KDMusicPlayer::playlistsDelegatePlayPlaylistWithItems(const QList<KDMediaInfoPtr>& items)
{
    stop();
    if (shuffleOn())
        toggleShuffle();
    playWithItems(items, 0);
}

void KDMusicPlayer::playlistsDelegateShufflePlaylistWithItems(const QList<KDMediaInfoPtr>& items)
{
    stop();
    if (!shuffleOn())
        toggleShuffle();
    // bounded(n) gives 0 to n - 1 and needs a positive n, so an empty list is handled apart. The
    // record drawn leads the shuffled queue.
    const qint64 start = items.isEmpty() ? 0 : qint64(QRandomGenerator::global()->bounded(qint64(items.size())));
    playWithItems(items, start);
}

// Unlike the two methods above, this keeps the shuffle setting as the user left it.
void KDMusicPlayer::playlistsDelegatePlayItems(const QList<KDMediaInfoPtr>& items, qint64 start)
{
    playWithItems(items, start);
}
