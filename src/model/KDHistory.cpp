/*
 * Keeps the played records in memory, newest first, and rewrites the stored list after a change.
 * Loading, pruning, saving and the removal subscriptions come from the functions shared with the
 * favourites; what differs is the matching rule, the order and the cap.
 */
#include "model/KDHistory.h"

#include "model/KDFavorites.h"
#include "model/KDModelPreferences.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

KDHistory*& sharedInstance()
{
    static KDHistory* instance = nullptr;
    return instance;
}

// Unlike the favourites' rule, two missing names or paths count as equal, so playing such an item
// again moves its record to the front instead of adding a second one.
bool sameHistoryItem(const KDMediaInfo& a, const KDMediaInfo& b)
{
    return a.location() == b.location() && storedrecords::sameOrBothNull(a.serverID(), b.serverID())
        && storedrecords::sameOrBothNull(a.filename(), b.filename()) && storedrecords::sameOrBothNull(a.path(), b.path());
}

} // namespace

KDHistory& KDHistory::shared()
{
    VT_MAIN_THREAD_ONLY("KDHistory");
    KDHistory*& instance = sharedInstance();
    if (!instance)
        instance = new KDHistory;
    return *instance;
}

void KDHistory::resetShared()
{
    VT_MAIN_THREAD_ONLY("KDHistory");
    KDHistory*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDHistory::userDefaultsKey()
{
    return QStringLiteral("KDHistoryList");
}

KDHistory::KDHistory()
{
    m_history = storedrecords::load(userDefaultsKey(), "KDHistory", "history");
    // The pruned list is written at the next save.
    storedrecords::pruneUnknown(m_history, KDFavorites::knownServerIdentifiers(),
                                KDFavorites::locationsWithUnknownServers());
    storedrecords::observeRemovals(this, [this](const foundation::Notification& n) { customServerRemoved(n); });
}

KDHistory::~KDHistory()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void KDHistory::addHistory(const KDMediaInfoPtr& info)
{
    // With recording off nothing is added, and the records already stored stay.
    if (!info || !KDModelPreferences::saveHistory())
        return;
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (sameHistoryItem(*m_history[i], *info)) {
            m_history.removeAt(i);
            break;
        }
    }
    m_history.prepend(info);
    // A new item on a full list makes 101 and the oldest goes; if an equal record was removed
    // above, the count is still 100. The loop also cuts down a longer stored list, since loading
    // does not.
    while (m_history.size() > maximumCount)
        m_history.removeLast();
    save();
}

void KDHistory::removeHistory(const KDMediaInfoPtr& info)
{
    m_history.removeAll(info);
    save();
}

void KDHistory::clearHistory()
{
    m_history.clear();
    save();
}

void KDHistory::customServerRemoved(const foundation::Notification& notification)
{
    const QString serverID = notification.value.typeId() == QMetaType::QString ? notification.value.toString() : QString();
    storedrecords::pruneServer(m_history, serverID);
    save();
}

void KDHistory::save()
{
    storedrecords::save(m_history, userDefaultsKey());
}
