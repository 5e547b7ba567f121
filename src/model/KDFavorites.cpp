/*
 * Keeps an ordered list of media records in memory and writes the whole of it to the user defaults
 * after a change. Loading drops records whose server or account is gone, and removal notifications
 * do the same while the store is alive. The storedrecords functions hold the loading, saving and
 * pruning steps that do not depend on which list is kept. Removing and moving look for the record
 * object itself, while adding compares fields.
 */
#include "model/KDFavorites.h"

#include "model/KDServerDirectory.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>

namespace {

KDFavorites*& sharedInstance()
{
    static KDFavorites* instance = nullptr;
    return instance;
}

bool sameFavorite(const KDMediaInfo& a, const KDMediaInfo& b)
{
    // A missing file name or path never matches, so such records are only
    // ever appended.
    return a.location() == b.location() && storedrecords::sameOrBothNull(a.serverID(), b.serverID())
        && !a.filename().isNull() && !b.filename().isNull() && a.filename() == b.filename() && !a.path().isNull()
        && !b.path().isNull() && a.path() == b.path();
}

} // namespace

namespace storedrecords {

// Qt's == treats a null and an empty string as equal, so nullness is compared first: null against
// "" gives false, null against null gives true.
bool sameOrBothNull(const QString& a, const QString& b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() && b.isNull();
    return a == b;
}

// Works in stages, each with its own fallback: no value gives an empty list silently, a value of
// the wrong type or without a list at its root is put aside and gives an empty list, and a list
// with some bad entries gives the good ones.
QList<KDMediaInfoPtr> load(const QString& key, const char* tag, const char* what)
{
    QList<KDMediaInfoPtr> records;
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    const QVariant stored = defaults.objectForKey(key);
    if (stored.isNull())
        return records;
    const QString logTag = QStringLiteral("[%1]").arg(QLatin1String(tag));
    if (stored.typeId() != QMetaType::QByteArray) {
        qWarning().noquote() << logTag << "the stored list is not data; it starts empty";
        defaults.keepUnreadValue(key, foundation::localized(what), QStringLiteral("not data"));
        return records;
    }
    KDMediaInfo::registerArchiveClass();
    bool complete = false;
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray(), &complete);
    if (root.typeId() != QMetaType::QVariantList) {
        qWarning().noquote() << logTag << "the stored list cannot be read; it starts empty";
        defaults.keepUnreadValue(key, foundation::localized(what), QStringLiteral("not a list archive"));
        return records;
    }
    for (const QVariant& item : root.toList()) {
        if (KDMediaInfoPtr info = foundation::archivedObjectCast<KDMediaInfo>(item)) {
            records.append(info);
        } else {
            // One bad entry among five leaves four records and clears `complete`, so the full
            // stored value is put aside below.
            qWarning().noquote() << logTag << "a stored entry is not a media record; it is dropped";
            complete = false;
        }
    }
    // The next save writes only the records read: the whole value stays kept.
    if (!complete)
        defaults.keepUnreadValue(key, foundation::localized(what), QStringLiteral("entries that cannot be read"));
    return records;
}

void save(const QList<KDMediaInfoPtr>& records, const QString& key)
{
    QVariantList list;
    list.reserve(records.size());
    for (const KDMediaInfoPtr& info : records)
        list.append(QVariant::fromValue<foundation::CodingPtr>(info));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), key);
    defaults.synchronize();
}

void pruneUnknown(QList<KDMediaInfoPtr>& records, const QSet<QString>& known, const QSet<qint32>& unknownLocations)
{
    // A record goes only if three tests agree: its location depends on a server, that location's
    // accounts are fully known, and its own server is missing or not among them. With known ids
    // {"a"}, an FTP record of "b" goes, but it stays if the FTP location is in `unknownLocations`.
    records.removeIf([&](const KDMediaInfoPtr& info) {
        return KDFavorites::isPrunableLocation(info->location()) && !unknownLocations.contains(info->location())
            && (info->serverID().isNull() || !known.contains(info->serverID()));
    });
}

void pruneServer(QList<KDMediaInfoPtr>& records, const QString& serverID)
{
    // A null id comes from a notification without a usable value and must not match records that
    // have no server.
    if (serverID.isNull())
        return;
    records.removeIf([&](const KDMediaInfoPtr& info) {
        return KDFavorites::isPrunableLocation(info->location()) && !info->serverID().isNull()
            && info->serverID() == serverID;
    });
}

// The subscriptions carry `owner`, which lets a store's destructor cancel them with one
// removeObserver call before the object that the handlers capture is gone.
void observeRemovals(const void* owner, std::function<void(const foundation::Notification&)> handler)
{
    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    for (const KDServerDirectory::ServerList& list : KDServerDirectory::serverLists())
        if (!list.removedNotification.isEmpty())
            center.addObserver(list.removedNotification, nullptr, handler, owner);
}

} // namespace storedrecords

KDFavorites& KDFavorites::shared()
{
    VT_MAIN_THREAD_ONLY("KDFavorites");
    KDFavorites*& instance = sharedInstance();
    if (!instance)
        instance = new KDFavorites;
    return *instance;
}

void KDFavorites::resetShared()
{
    VT_MAIN_THREAD_ONLY("KDFavorites");
    KDFavorites*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDFavorites::favoritesChangedNotification()
{
    return QStringLiteral("KDFavoritesChangedNotification");
}

QString KDFavorites::userDefaultsKey()
{
    return QStringLiteral("KDFavoritesList");
}

bool KDFavorites::isPrunableLocation(qint32 location)
{
    switch (location) {
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
    case KDMediaLocationOneDrive:
        return true;
    default:
        return false;
    }
}

QSet<QString> KDFavorites::knownServerIdentifiers()
{
    QSet<QString> known;
    for (const KDServerDirectory::ServerList& list : KDServerDirectory::serverLists())
        if (list.identifiers)
            known.unite(list.identifiers());
    return known;
}

QSet<qint32> KDFavorites::locationsWithUnknownServers()
{
    QSet<qint32> unknown;
    const auto& lists = KDServerDirectory::serverLists();
    // No list known at all: none of their servers is known to be gone.
    if (lists.empty()) {
        for (qint32 location : {KDMediaLocationSMBManual, KDMediaLocationFTP, KDMediaLocationDropbox,
                                KDMediaLocationGoogleDrive, KDMediaLocationOneDrive})
            unknown.insert(location);
        return unknown;
    }
    // A list that offers no completeness check counts as incomplete, so its locations are kept
    // from pruning.
    for (const KDServerDirectory::ServerList& list : lists)
        if (!list.isComplete || !list.isComplete())
            for (qint32 location : list.locations)
                unknown.insert(location);
    return unknown;
}

// The order matters: pruning works on the loaded list, and observing starts last, when m_favorites
// is ready for customServerRemoved. Pruning here neither saves nor posts.
KDFavorites::KDFavorites()
{
    m_favorites = storedrecords::load(userDefaultsKey(), "KDFavorites", "favourites");
    // The pruned list is written at the next save.
    storedrecords::pruneUnknown(m_favorites, knownServerIdentifiers(), locationsWithUnknownServers());
    storedrecords::observeRemovals(this, [this](const foundation::Notification& n) { customServerRemoved(n); });
}

KDFavorites::~KDFavorites()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
}

void KDFavorites::addFavorite(const KDMediaInfoPtr& info)
{
    if (!info)
        return;
    for (qsizetype i = 0; i < m_favorites.size(); ++i) {
        // Adding a stored favourite again moves it to the end: with [A, B, C], adding an equal of
        // A gives [B, C, A], where A is now the new object. The loop is left at once, as removeAt
        // shifts the indexes.
        if (sameFavorite(*m_favorites[i], *info)) {
            m_favorites.removeAt(i);
            break;
        }
    }
    m_favorites.append(info);
    save();
}

void KDFavorites::removeFavorite(const KDMediaInfoPtr& info)
{
    // Pass an object taken from this store: a separate record with the same fields is not removed.
    // The save and its notification happen even when nothing matched.
    m_favorites.removeAll(info);
    save();
}

void KDFavorites::moveBackward(const KDMediaInfoPtr& info)
{
    if (!info)
        return;
    const QList<KDMediaInfoPtr> group = favoritesForServer(info->serverID(), info->location());
    const qsizetype i = group.indexOf(info);
    // Covers both a record that is not stored (-1) and the first of its group (0).
    if (i <= 0)
        return;
    // A group can be scattered over the full list, so the neighbour's position is looked up there.
    // In [A, X, B] with X from another group, moving B back gives target 0 and the list [B, A, X].
    // The neighbour stands before the record, so taking the record out does not shift the target.
    const qsizetype target = m_favorites.indexOf(group[i - 1]);
    m_favorites.removeAt(m_favorites.indexOf(info));
    m_favorites.insert(target, info);
    save();
}

void KDFavorites::moveForward(const KDMediaInfoPtr& info)
{
    if (!info)
        return;
    const QList<KDMediaInfoPtr> group = favoritesForServer(info->serverID(), info->location());
    const qsizetype i = group.indexOf(info);
    if (i < 0 || i + 1 >= group.size())
        return;
    // The neighbour stands after the record, so once the record is taken out
    // the neighbour's former position is just after it.
    const qsizetype target = m_favorites.indexOf(group[i + 1]);
    // In [A, X, B] with X from another group, moving A forward gives target 2; without A the list
    // is [X, B], and inserting at 2 gives [X, B, A].
    m_favorites.removeAt(m_favorites.indexOf(info));
    m_favorites.insert(target, info);
    save();
}

QList<KDMediaInfoPtr> KDFavorites::favoritesForServer(const QString& serverID, qint32 locationType) const
{
    QList<KDMediaInfoPtr> result;
    for (const KDMediaInfoPtr& info : m_favorites) {
        if (info->location() == locationType && storedrecords::sameOrBothNull(info->serverID(), serverID))
            result.append(info);
    }
    return result;
}

std::optional<QStringList> KDFavorites::serversListForLocationType(qint32 locationType) const
{
    switch (locationType) {
    case KDMediaLocationUnset:
    case KDMediaLocationDocuments:
    case KDMediaLocationLibrary:
        return std::nullopt;
    case KDMediaLocationDLNA:
    case KDMediaLocationSMBHost:
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
    case KDMediaLocationOneDrive:
        break;
    default:
        return QStringList();
    }
    QStringList servers;
    for (const KDMediaInfoPtr& info : m_favorites) {
        // A record without a server names no server to list.
        if (info->location() == locationType && !info->serverID().isNull() && !servers.contains(info->serverID()))
            servers.append(info->serverID());
    }
    return servers;
}

void KDFavorites::fixFavorite(const KDMediaInfoPtr&)
{
    save();
}

void KDFavorites::customServerRemoved(const foundation::Notification& notification)
{
    // A value that is not a string becomes a null id, which pruneServer ignores; the list is still
    // saved and the notification posted.
    const QString serverID = notification.value.typeId() == QMetaType::QString ? notification.value.toString() : QString();
    storedrecords::pruneServer(m_favorites, serverID);
    save();
}

void KDFavorites::save()
{
    // Stored first, then announced, so that an observer finds the new list in memory and in the
    // defaults alike.
    storedrecords::save(m_favorites, userDefaultsKey());
    foundation::NotificationCenter::defaultCenter().postNotification(favoritesChangedNotification());
}
