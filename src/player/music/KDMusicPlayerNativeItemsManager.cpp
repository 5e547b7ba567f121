/*
 * Prepares player items for the current record and the one after it, strictly in that order.
 * loadCurrent() starts the first; the next record begins loading only once the current one has
 * finished, whether it was set before or after that moment. Each load asks for an address, builds
 * an item, reads its tracks and comes back on the main thread through itemLoaded(), which updates
 * the matching entry and tells the delegate.
 */
#include "player/music/KDMusicPlayerNativeItemsManager.h"

#include "model/KDMediaInfo.h"
#include "model/KNURL.h"
#include "platform/foundation/Dispatch.h"
#include "platform/media/QueuePlayer.h"

namespace {

// Player items go with the event loop's next turn: one may be the item whose
// own signal is being delivered.
std::shared_ptr<media::QueuePlayerItem> makeItem(const QUrl& url, const QString& token)
{
    media::QueuePlayerItem::HeaderFields fields;
    // The test is for a null token, not an empty one: "abc" sends "Bearer abc", and an empty but
    // non-null token still sends the header.
    if (!token.isNull())
        fields.insert("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
    return std::shared_ptr<media::QueuePlayerItem>(new media::QueuePlayerItem(url, fields),
                                                   [](media::QueuePlayerItem* item) { item->deleteLater(); });
}

} // namespace

KDMusicPlayerNativeItemsManager::KDMusicPlayerNativeItemsManager(const KDMediaInfoPtr& media, qint64 startTime)
    : m_current(std::make_shared<Item>(Item{Item::State::idle, media, startTime, nullptr}))
{
}

// Returns whether the next entry changed. Setting the same record again keeps the entry and any
// load under way; null drops it.
bool KDMusicPlayerNativeItemsManager::setNext(const KDMediaInfoPtr& media)
{
    if (m_next) {
        if (!media) {
            m_next.reset();
            return true;
        }
        if (media == m_next->media)
            return false;
    } else if (!media) {
        return false;
    }
    m_next = std::make_shared<Item>(Item{Item::State::idle, media, 0, nullptr});
    // Before this point the next entry stays idle, and itemLoaded() starts it when the current
    // item is ready.
    if (m_current->state == Item::State::finished)
        loadNext();
    return true;
}

void KDMusicPlayerNativeItemsManager::loadNext()
{
    if (!m_next)
        return;
    m_next->state = Item::State::loading;
    if (m_delegate)
        m_delegate->nextItemUpdated();
    load(m_next->media);
}

void KDMusicPlayerNativeItemsManager::loadCurrent()
{
    if (m_current->state != Item::State::idle)
        return;
    m_current->state = Item::State::loading;
    if (m_delegate)
        m_delegate->currentItemUpdated();
    load(m_current->media);
}

void KDMusicPlayerNativeItemsManager::moveToNext()
{
    if (!m_next)
        return;
    // The entry keeps its state and item: a finished one needs no second load, and the result of
    // one still loading is matched as the current item in itemLoaded(). Only an idle entry is
    // started here.
    m_current = std::move(m_next);
    m_next.reset();
    if (m_current->state == Item::State::idle)
        loadCurrent();
}

void KDMusicPlayerNativeItemsManager::load(const KDMediaInfoPtr& media)
{
    // The callbacks hold a raw this, so they check this token on the main thread before touching
    // the manager.
    std::weak_ptr<bool> alive = m_alive;
    // The result is queued even for a missing URL, so itemLoaded() never runs inside load() and
    // its callers finish first.
    auto deliver = [this, alive, media](std::shared_ptr<media::QueuePlayerItem> item) {
        foundation::Dispatch::mainAsync([this, alive, media, item] {
            if (alive.lock())
                itemLoaded(media, item);
        });
    };
    const KNURLPtr url = media ? media->url() : nullptr;
    if (!url) {
        deliver(nullptr);
        return;
    }
    url->generateURLWithCompletion([alive, deliver](const QUrl& address, const QString& token) {
        if (address.isEmpty()) {
            deliver(nullptr);
            return;
        }
        // Player items live on the main thread.
        foundation::Dispatch::mainAsync([alive, deliver, address, token] {
            if (!alive.lock())
                return;
            std::shared_ptr<media::QueuePlayerItem> item = makeItem(address, token);
            // The callback holds the item too, which keeps it alive while its tracks are being
            // read.
            item->loadTracks([deliver, item](bool ok) { deliver(ok ? item : nullptr); });
        });
    });
}

void KDMusicPlayerNativeItemsManager::itemLoaded(const KDMediaInfoPtr& media,
                                                 const std::shared_ptr<media::QueuePlayerItem>& avItem)
{
    // Results are matched by record and Loading state, so one for a replaced record is dropped. If
    // the same record is both current and next, the current entry is already finished when the
    // second result comes, and it falls through to the next entry.
    if (media == m_current->media && m_current->state == Item::State::loading) {
        if (avItem) {
            m_current->avItem = avItem;
            m_current->state = Item::State::finished;
            if (m_delegate)
                m_delegate->currentItemUpdated();
            if (m_next)
                loadNext();
        } else {
            // The next entry is not started after a failure; it stays idle until moveToNext()
            // loads it.
            m_current->state = Item::State::failed;
            if (m_delegate)
                m_delegate->currentItemUpdated();
        }
        return;
    }
    if (m_next && media == m_next->media && m_next->state == Item::State::loading) {
        if (avItem) {
            m_next->avItem = avItem;
            m_next->state = Item::State::finished;
        } else {
            m_next->state = Item::State::failed;
        }
        if (m_delegate)
            m_delegate->nextItemUpdated();
    }
}
