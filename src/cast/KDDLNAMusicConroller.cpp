/*
 * Plays a queue of DLNA records on a remote renderer, one session (m_helper) per record. A start
 * runs from startCurrentItem through requestSession, which resolves the address, to createSession,
 * which opens the session; its reports come back through remoteHelperStateChanged, where a
 * finished record leads to next. Changing records stops the old session first and defers the new
 * start until that session reports stopped or failed. m_originalItems keeps the unshuffled order,
 * m_items the order played, and m_current indexes m_items, so edits to the queue must keep all
 * three in step.
 */
#include "cast/KDDLNAMusicConroller.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDRenderersList.h"
#include "model/KDFakeAudio.h"
#include "model/KDMediaInfo.h"
#include "model/KDShuffledMediaItems.h"
#include "model/KNAlertUtils.h"
#include "model/KNURL.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerSettings.h"

#include <QDebug>
#include <QRandomGenerator>

namespace {

// Holds the one instance, empty until shared() is first called. This lets exists() answer without
// creating a controller.
std::unique_ptr<KDDLNAMusicConroller>& storage()
{
    static std::unique_ptr<KDDLNAMusicConroller> instance;
    return instance;
}

int repeatMode()
{
    return KDMusicPlayerSettings::shared().repeat();
}

bool shuffleOn()
{
    return KDMusicPlayerSettings::shared().shuffle();
}

} // namespace

KDDLNAMusicConroller& KDDLNAMusicConroller::shared()
{
    if (!storage())
        storage().reset(new KDDLNAMusicConroller);
    return *storage();
}

bool KDDLNAMusicConroller::exists()
{
    return storage() != nullptr;
}

void KDDLNAMusicConroller::resetShared()
{
    storage().reset();
}

// m_life is a token whose only owner is this object. Asynchronous callbacks keep a weak pointer to
// it and test that before touching any member, because they may arrive after the controller is
// destroyed.
KDDLNAMusicConroller::KDDLNAMusicConroller()
    : m_life(std::make_shared<int>(0))
{
}

KDDLNAMusicConroller::~KDDLNAMusicConroller()
{
    // Only at the process's end (or a test's reset): nothing is commanded
    // any more, the session just stops reporting.
    if (m_helper)
        m_helper->setDelegate(nullptr);
}

// Skips null records and keeps the order of the rest, so indexes into the result can be lower than
// those into the input.
KDDLNAMusicConroller::ItemList KDDLNAMusicConroller::dlnaRecords(const ItemList& items)
{
    ItemList kept;
    for (const auto& record : items)
        if (record && record->location() == KDMediaLocationDLNA)
            kept.append(record);
    return kept;
}

bool KDDLNAMusicConroller::sessionIn(std::initializer_list<KDRemoteHelper::State> states) const
{
    if (!m_helper)
        return false;
    for (KDRemoteHelper::State state : states)
        if (m_helper->state() == state)
            return true;
    return false;
}

void KDDLNAMusicConroller::playWithItems(const ItemList& items, qint64 start, const std::optional<QString>& rendererUUID)
{
    // The old session is cut off without waiting for its end. That clears
    // m_destroyHelperInProgress, so startCurrentItem below starts the new queue directly instead
    // of deferring it.
    destroyHelperAtOnce();
    m_createHelperAfterDestroy = false;

    m_rendererUUID = rendererUUID;
    rendererChanged();

    m_originalItems = dlnaRecords(items);
    m_items.clear();
    const std::shared_ptr<KDMediaInfo> first = start >= 0 && start < items.size() ? items.at(start) : nullptr;
    // start counts in the unfiltered list, so the record is looked up again by identity. With a
    // non-DLNA record followed by A and B, start 2 means B, which is at 1 in the filtered list. A
    // start out of range, or on a record that was filtered out, falls back to 0.
    m_current = first ? std::max<qint64>(0, m_originalItems.indexOf(first)) : 0;
    qInfo().noquote() << QStringLiteral("[KDDLNAMusicConroller] play %1 of %2 record(s) from %3")
                             .arg(m_originalItems.size())
                             .arg(items.size())
                             .arg(m_current);

    if (!m_originalItems.isEmpty()) {
        if (shuffleOn()) {
            // Setting m_current to 0 afterwards counts on the shuffled list beginning with the
            // record whose index is passed in.
            m_items = shuffledMediaItems(m_current, m_originalItems);
            m_current = 0;
        } else {
            m_items = m_originalItems;
        }
        updateArtworkLoader();
        startCurrentItem();
    } else {
        // Nothing to play: no cover of the last queue either.
        updateArtworkLoader();
        if (!items.isEmpty())
            showUnsupportedWarning();
    }
    refreshUI();
}

void KDDLNAMusicConroller::addToQueueWithItems(const ItemList& items)
{
    if (items.isEmpty())
        return;
    // The renderer fetches every address itself: only records of DLNA media
    // servers can play, as when a queue starts.
    const ItemList kept = dlnaRecords(items);
    if (kept.isEmpty()) {
        showUnsupportedWarning();
        return;
    }
    m_originalItems += kept;
    // Only the new records are shuffled among themselves; what is already queued keeps its place,
    // and m_current stays valid because everything is appended. m_originalItems receives them in
    // the given order, for when shuffle is turned off.
    m_items += shuffleOn() ? shuffledMediaItems(-1, kept) : kept;
    if (m_uiDelegate)
        m_uiDelegate->setMediaItems(m_items, false);
}

void KDDLNAMusicConroller::stop()
{
    destroyHelperGracefully();
    // A start waiting for the old session's end would otherwise play after Stop.
    m_createHelperAfterDestroy = false;
    releaseKeepAlive();
}

void KDDLNAMusicConroller::startCurrentItem()
{
    if (m_uiDelegate) {
        m_uiDelegate->updateTimeSlider(0, -1);
        m_uiDelegate->showActivityIndicator(true);
    }
    // While the old session is still ending, the start is only noted; remoteHelperStateChanged
    // carries it out later. m_current is read at that time, so three quick steps from record 2
    // lead to one start, of record 5.
    if (m_destroyHelperInProgress) {
        m_createHelperAfterDestroy = true;
        return;
    }
    if (m_current < 0 || m_current >= m_items.size())
        return;
    requestSession(m_items.at(m_current));
}

// Resolves the record's address, then opens the session. Each call takes a new number, and an
// answer carrying an older one is dropped, so a slow address cannot replace a record chosen later.
// A record without a URL goes on with an empty address, which createSession reports as an error.
void KDDLNAMusicConroller::requestSession(const std::shared_ptr<KDMediaInfo>& record)
{
    const quint64 request = ++m_addressRequest;
    const KNURLPtr url = record ? record->url() : nullptr;
    if (!url) {
        createSession(QUrl(), record);
        return;
    }
    const std::weak_ptr<int> life = m_life;
    url->generateURLWithCompletion([this, life, request, record](const QUrl& address, const QString&) {
        // A bearer token is never handed to the renderer.
        if (life.expired() || request != m_addressRequest)
            return;
        createSession(address, record);
    });
}

void KDDLNAMusicConroller::createSession(const QUrl& url, const std::shared_ptr<KDMediaInfo>& record)
{
    // Leaves m_helper null, so the test below sees a session only if this call created one.
    dropHelper();
    const QString didl = record ? record->didl() : QString();
    if (!url.isEmpty() && url.isValid())
        m_helper = KDRemoteHelper::create(m_rendererUUID, url.toString(QUrl::FullyEncoded),
                                          didl.isEmpty() ? std::nullopt : std::optional<QString>(didl));
    if (m_helper) {
        m_helper->setDelegate(this);
        m_helper->open();
    } else {
        // Nothing can start: say so and leave the screen ready for the user.
        qWarning().noquote() << "[KDDLNAMusicConroller] no session: the record has no address or no renderer is set";
        KNAlertUtils::showError(foundation::localized("Open command failed"));
        if (m_uiDelegate) {
            m_uiDelegate->updateTimeSlider(0, 0);
            m_uiDelegate->showActivityIndicator(false);
            m_uiDelegate->updatePlayButton(true);
        }
    }
    takeKeepAlive();
}

// Lets go of the session without waiting for its end. The delegate is cleared before stop(), so
// the old session's last reports cannot be taken for those of its successor, and the local pointer
// keeps it alive during the call. A session that is already ending or has ended is not stopped
// again.
void KDDLNAMusicConroller::dropHelper()
{
    if (!m_helper)
        return;
    m_helper->setDelegate(nullptr);
    const std::shared_ptr<KDRemoteHelper> old = std::move(m_helper);
    m_helper.reset();
    if (old->state() != KDRemoteHelper::State::deactivating && old->state() != KDRemoteHelper::State::stopped
        && old->state() != KDRemoteHelper::State::failed)
        old->stop();
}

void KDDLNAMusicConroller::remoteHelperStateChanged()
{
    if (!m_helper)
        return;
    using S = KDRemoteHelper::State;
    // Copied because the branches below may reset m_helper.
    const S state = m_helper->state();
    if (m_uiDelegate) {
        m_uiDelegate->showActivityIndicator(state == S::activating || state == S::deactivating);
        m_uiDelegate->updatePlayButton(state == S::paused || state == S::stopped || state == S::failed);
    }
    switch (state) {
    case S::playing:
        takeKeepAlive();
        break;
    case S::paused:
        releaseKeepAlive();
        break;
    case S::finished:
        // Not the user's step, so on the last record with repeat 0 it stops the session instead of
        // being ignored.
        next(false);
        break;
    case S::stopped:
        m_helper->setDelegate(nullptr);
        m_helper.reset();
        if (m_uiDelegate)
            m_uiDelegate->updateTimeSlider(0, 0);
        // Has to be cleared once the session is gone: while it is set, startCurrentItem only
        // defers, and no further report would come to release that start.
        m_destroyHelperInProgress = false;
        startDeferredItem();
        break;
    case S::failed:
        // The session showed the renderer's refusal; the queue stays on the
        // record so that the user can retry or move on. A start that waited
        // for this session's end still comes.
        m_helper->setDelegate(nullptr);
        m_helper.reset();
        m_destroyHelperInProgress = false;
        startDeferredItem();
        break;
    default:
        break;
    }
}

// Runs a start that startCurrentItem put off. The flag is cleared first so that one deferral gives
// one start, and the index is checked again because the queue may have been edited during the
// wait.
void KDDLNAMusicConroller::startDeferredItem()
{
    if (!m_createHelperAfterDestroy)
        return;
    m_createHelperAfterDestroy = false;
    if (m_current >= 0 && m_current < m_items.size())
        requestSession(m_items.at(m_current));
}

void KDDLNAMusicConroller::remoteHelperPositionChanged(qint64 position, qint64 duration)
{
    if (m_uiDelegate)
        m_uiDelegate->updateTimeSlider(position, duration);
}

// Repeat 0 ends the queue on the last record, 2 plays the same record again, even on a user's
// step, and other values wrap around: with 3 records, index 2 goes to (2 + 1) % 3 = 0. A user's
// step past the end with repeat 0 returns before the session is touched.
void KDDLNAMusicConroller::next(bool user)
{
    const qint64 n = m_items.size();
    if (n == 0)
        return;
    const int repeat = repeatMode();
    if (m_current == n - 1 && user && repeat == 0)
        return;
    destroyHelperGracefully();
    if (repeat != 2) {
        if (m_current == n - 1 && repeat == 0)
            return; // the queue ends on its last record
        m_current = (m_current + 1) % n;
        updateArtworkLoader();
    }
    startCurrentItem();
    if (m_uiDelegate)
        m_uiDelegate->setCurrentItem(m_current, false);
}

void KDDLNAMusicConroller::previous(bool user)
{
    const qint64 n = m_items.size();
    if (n == 0)
        return;
    if (m_current == 0 && user && repeatMode() == 0)
        return;
    destroyHelperGracefully();
    // Adding n keeps the result from going negative: with 3 records, index 0 goes to (0 - 1 + 3) %
    // 3 = 2. Unlike next, this moves to another record with repeat 2 as well.
    m_current = (m_current - 1 + n) % n;
    updateArtworkLoader();
    startCurrentItem();
    if (m_uiDelegate)
        m_uiDelegate->setCurrentItem(m_current, false);
}

void KDDLNAMusicConroller::playItem(qint64 index)
{
    if (index < 0 || index >= m_items.size() || index == m_current)
        return;
    destroyHelperGracefully();
    m_current = index;
    updateArtworkLoader();
    startCurrentItem();
    if (m_uiDelegate)
        m_uiDelegate->setCurrentItem(index, false);
}

void KDDLNAMusicConroller::deleteItem(qint64 index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const std::shared_ptr<KDMediaInfo> record = m_items.takeAt(index);
    // Both lists hold the same objects; with shuffle off they hold them in the
    // same order, otherwise the record is found by identity.
    if (!shuffleOn() && index < m_originalItems.size() && m_originalItems.at(index) == record)
        m_originalItems.removeAt(index);
    else if (const qsizetype at = m_originalItems.indexOf(record); at >= 0)
        m_originalItems.removeAt(at);
    if (m_uiDelegate)
        m_uiDelegate->setMediaItems(m_items, true);

    if (index == m_current) {
        // Read before the stop below, which may change the session's state. The next record starts
        // only if this one was playing; a paused queue stays silent.
        const bool wasPlaying = sessionIn({KDRemoteHelper::State::playing});
        destroyHelperGracefully();
        // The following record has moved into the freed index, so m_current stays put unless the
        // last one was deleted: removing index 2 of 3 gives min(2, 1) = 1.
        m_current = m_items.isEmpty() ? 0 : std::min<qint64>(index, m_items.size() - 1);
        updateArtworkLoader();
        if (wasPlaying && !m_items.isEmpty())
            startCurrentItem();
    } else if (index < m_current) {
        // The current record moved down one place; its session goes on undisturbed.
        --m_current;
        updateArtworkLoader();
    }
    if (m_uiDelegate)
        m_uiDelegate->setCurrentItem(m_current, true);
}

void KDDLNAMusicConroller::moveItem(qint64 from, qint64 to)
{
    const qint64 n = m_items.size();
    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return;
    m_items.move(from, to);
    // With shuffle on, the indexes mean nothing in the unshuffled list, so its order is left
    // alone.
    if (!shuffleOn() && from < m_originalItems.size() && to < m_originalItems.size())
        m_originalItems.move(from, to);
    if (m_uiDelegate)
        m_uiDelegate->setMediaItems(m_items, true);
    // m_current follows its record, and the session is not touched. With m_current 2, a move from
    // 4 to 1 pushes the record up to 3, and a move from 0 to 2 pulls it down to 1.
    if (from == m_current) {
        m_current = to;
        updateArtworkLoader();
    } else if (from > m_current && to <= m_current) {
        ++m_current;
        updateArtworkLoader();
    } else if (from < m_current && to >= m_current) {
        --m_current;
        updateArtworkLoader();
    }
    if (m_uiDelegate)
        m_uiDelegate->setCurrentItem(m_current, true);
}

void KDDLNAMusicConroller::toggleShuffle()
{
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    const bool on = !settings.shuffle();
    settings.setShuffle(on);
    if (m_originalItems.isEmpty())
        return;
    // Taken before m_items is replaced, since the index loses its meaning then. Only the order
    // around the record changes; the session goes on. An index out of range gives null here.
    const std::shared_ptr<KDMediaInfo> playing = m_items.value(m_current);
    if (on) {
        m_items = shuffledMediaItems(m_originalItems.indexOf(playing), m_originalItems);
        m_current = 0;
    } else {
        m_items = m_originalItems;
        m_current = std::max<qint64>(0, m_items.indexOf(playing));
    }
    updateArtworkLoader();
    if (m_uiDelegate) {
        m_uiDelegate->setMediaItems(m_items, false);
        m_uiDelegate->setCurrentItem(m_current, false);
    }
}

void KDDLNAMusicConroller::screenClosed()
{
    if (m_helper)
        m_helper->screenClosed();
}

void KDDLNAMusicConroller::togglePlayPause()
{
    if (m_items.isEmpty())
        return;
    // Without a session, for instance after a failure or at the end of the queue, the current
    // record starts afresh.
    if (m_helper)
        m_helper->togglePlayPause();
    else
        startCurrentItem();
    takeKeepAlive();
}

// Asks the session to stop but keeps it and its delegate until it reports stopped or failed, which
// is when a deferred start can run. Further calls in the meantime do nothing, so stop() is sent
// once.
void KDDLNAMusicConroller::destroyHelperGracefully()
{
    if (!m_helper) {
        m_destroyHelperInProgress = false;
        ++m_addressRequest; // an address still on its way opens nothing
        return;
    }
    if (m_destroyHelperInProgress)
        return;
    m_destroyHelperInProgress = true;
    m_helper->stop();
}

void KDDLNAMusicConroller::destroyHelperAtOnce()
{
    ++m_addressRequest;
    if (m_helper) {
        m_helper->setDelegate(nullptr);
        const std::shared_ptr<KDRemoteHelper> old = std::move(m_helper);
        m_helper.reset();
        if (old->state() != KDRemoteHelper::State::deactivating)
            old->stop();
    }
    // With the delegate cleared, no stopped report will arrive, so the flag and the time slider
    // are reset here instead.
    m_destroyHelperInProgress = false;
    if (m_uiDelegate)
        m_uiDelegate->updateTimeSlider(0, 0);
}

void KDDLNAMusicConroller::updateArtworkLoader()
{
    if (m_current >= 0 && m_current < m_items.size()) {
        const std::shared_ptr<KDMediaInfo>& record = m_items.at(m_current);
        // Keeps a loader that already fits the record, so reordering the queue or moving between
        // records with equal artwork does not load the cover again.
        if (m_artworkLoader && m_artworkLoader->isEqualToMediaArtwork(record))
            return;
        m_artworkLoader = KDMusicPlayerArtworkLoader::initWithMedia(record);
    } else {
        m_artworkLoader.reset();
    }
    if (m_uiDelegate)
        m_uiDelegate->updateCover(m_artworkLoader);
}

QString KDDLNAMusicConroller::rendererName() const
{
    return m_rendererUUID ? KDRenderersList::shared().nameForDLNARendererWithUUID(*m_rendererUUID) : QString();
}

void KDDLNAMusicConroller::rendererChanged()
{
    if (m_uiDelegate)
        m_uiDelegate->setRendererName(rendererName());
    // The old renderer's level no longer applies; -1 stands until the new one answers.
    m_currentVolume = -1;
    if (!m_rendererUUID)
        return;
    const std::weak_ptr<int> life = m_life;
    const QString uuid = *m_rendererUUID;
    KDDLNABrowser::shared().getVolume(uuid, [this, life, uuid](int volume) {
        // An answer that arrives after the renderer was changed or unset is ignored, so it cannot
        // overwrite the new renderer's volume.
        if (life.expired() || m_rendererUUID != uuid)
            return;
        m_currentVolume = volume;
        if (m_uiDelegate)
            m_uiDelegate->setVolume(float(volume));
    });
}

// Brings the delegate fully up to date from the stored state. The list goes first, because the
// current index refers to it.
void KDDLNAMusicConroller::refreshUI()
{
    if (!m_uiDelegate)
        return;
    using S = KDRemoteHelper::State;
    m_uiDelegate->setMediaItems(m_items, false);
    m_uiDelegate->setCurrentItem(m_current, false);
    m_uiDelegate->updateCover(m_artworkLoader);
    m_uiDelegate->setVolume(float(m_currentVolume));
    m_uiDelegate->setRendererName(rendererName());
    if (m_helper)
        m_uiDelegate->updateTimeSlider(m_helper->position(), m_helper->duration());
    else
        m_uiDelegate->updateTimeSlider(0, 0);
    m_uiDelegate->showActivityIndicator(sessionIn({S::activating, S::deactivating}));
    // The missing session needs its own test, as sessionIn is false for any state without one.
    m_uiDelegate->updatePlayButton(!m_helper || sessionIn({S::paused, S::stopped, S::failed}));
}

void KDDLNAMusicConroller::showUnsupportedWarning()
{
    const QString name = rendererName();
    // Without a known name only the first sentence can be said.
    if (name.isNull())
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your DLNA renderer."));
    else
        KNAlertUtils::showWarning(foundation::localized("This media file cannot be played by your DLNA renderer. "
                                                        "\"%@\" supports playback from DLNA servers only.")
                                      .replace(QStringLiteral("%@"), name));
}

void KDDLNAMusicConroller::takeKeepAlive()
{
    // The new handle is created before the assignment releases the old one, so there is no gap
    // between them.
    auto handle = std::make_unique<KDFakeAudioWrapper>();
    m_fakeAudio = std::move(handle);
}

void KDDLNAMusicConroller::releaseKeepAlive()
{
    m_fakeAudio.reset();
}

void KDDLNAMusicConroller::playPlaylist(const ItemList& items, bool shuffle)
{
    const ItemList kept = dlnaRecords(items);
    if (kept.isEmpty()) {
        showUnsupportedWarning();
        return;
    }
    destroyHelperGracefully();
    releaseKeepAlive();
    // The setting must be right before playWithItems reads it. toggleShuffle changes the stored
    // setting, so the choice outlasts this playlist.
    if (shuffleOn() != shuffle)
        toggleShuffle();
    // bounded(n) gives 0 to n - 1, so a shuffled playlist of 5 begins at a random index from 0 to
    // 4. The index fits because kept is already filtered.
    const qint64 start = shuffle ? QRandomGenerator::global()->bounded(qint64(kept.size())) : 0;
    playWithItems(kept, start, m_rendererUUID);
}

void KDDLNAMusicConroller::playlistsDelegatePlayPlaylistWithItems(const ItemList& items)
{
    playPlaylist(items, false);
}

void KDDLNAMusicConroller::playlistsDelegateShufflePlaylistWithItems(const ItemList& items)
{
    playPlaylist(items, true);
}

void KDDLNAMusicConroller::playlistsDelegatePlayItems(const ItemList& items, qint64 start)
{
    // Checked up front because playWithItems drops the running session before it filters; this way
    // an unplayable choice leaves the current queue playing.
    if (dlnaRecords(items).isEmpty()) {
        showUnsupportedWarning();
        return;
    }
    // The unfiltered list is passed on, since start counts in it.
    playWithItems(items, start, m_rendererUUID);
}
