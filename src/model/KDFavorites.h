#pragma once

#include "model/KDMediaInfo.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace foundation {
struct Notification;
}

// The user's favourites: media records of any source, in the order they were
// added, kept as a keyed archive of the whole list under the user-defaults key
// "KDFavoritesList". Records of manual servers and cloud accounts that no
// longer exist are dropped when the store loads (unless that source's account
// list is not fully known) and when such a server or account is removed. Every save posts "KDFavoritesChangedNotification" with
// no object. Main thread only.
class KDFavorites {
public:
    static KDFavorites& shared(); // loads the stored list on first use
    static void resetShared();    // tests: the next shared() loads again

    static QString favoritesChangedNotification(); // "KDFavoritesChangedNotification"
    static QString userDefaultsKey();              // "KDFavoritesList"

    // Locations whose records name their manual server or cloud account in
    // serverID: 301, 400, 500, 600 and 700.
    static bool isPrunableLocation(qint32 location);
    // The ids of every manual server and linked cloud account.
    static QSet<QString> knownServerIdentifiers();
    // The prunable locations whose accounts are not all known (their manager
    // could not read the keychain, or a stored manual server record could not
    // be read): their records are never pruned at load.
    static QSet<qint32> locationsWithUnknownServers();

    QList<KDMediaInfoPtr> favorites() const { return m_favorites; }

    // Replaces the first stored record equal to `info` (same location, same
    // server or both none, same file name, same path; a record without file
    // name or path equals nothing) by appending `info`, then saves.
    void addFavorite(const KDMediaInfoPtr& info);
    // Removes that very record object, then saves.
    void removeFavorite(const KDMediaInfoPtr& info);
    // Moves the record one place before / after its neighbour within its
    // group (same location and serverID); saves when it moved.
    void moveBackward(const KDMediaInfoPtr& info);
    void moveForward(const KDMediaInfoPtr& info);
    // The records of that location whose serverID equals `serverID` (both
    // none counts as equal), in stored order.
    QList<KDMediaInfoPtr> favoritesForServer(const QString& serverID, qint32 locationType) const;
    // None for 0, 100 and 101; the distinct serverIDs of that location in
    // order of first appearance for 200, 300, 301, 400, 500, 600 and 700; an
    // empty list for any other code.
    std::optional<QStringList> serversListForLocationType(qint32 locationType) const;
    // Saves after a stored record was corrected in place.
    void fixFavorite(const KDMediaInfoPtr& info);
    // Removal of a manual server or cloud account (its id is the value):
    // drops its records and saves.
    void customServerRemoved(const foundation::Notification& notification);
    // Writes the list, synchronises the user defaults and posts the
    // favourites notification.
    void save();

    ~KDFavorites();
    KDFavorites(const KDFavorites&) = delete;
    KDFavorites& operator=(const KDFavorites&) = delete;

private:
    KDFavorites();

    QList<KDMediaInfoPtr> m_favorites;
};

// Shared by the favourites and history stores.
namespace storedrecords {

// The records archived under `key`; empty when there is none or it cannot be
// read. Elements that are not records are left out; a value that cannot be
// read whole is kept aside in the defaults and told as `what` (English, as
// the user knows the list: "favourites").
QList<KDMediaInfoPtr> load(const QString& key, const char* tag, const char* what);
// Archives `records` under `key` and synchronises the user defaults.
void save(const QList<KDMediaInfoPtr>& records, const QString& key);
// Removes every record of a prunable location whose serverID is not in
// `known`, except records of the locations in `unknownLocations`.
void pruneUnknown(QList<KDMediaInfoPtr>& records, const QSet<QString>& known,
                  const QSet<qint32>& unknownLocations = {});
// Removes every record of a prunable location whose serverID is `serverID`.
void pruneServer(QList<KDMediaInfoPtr>& records, const QString& serverID);
// Observes the four removal notifications of manual servers and cloud
// accounts on behalf of `owner`.
void observeRemovals(const void* owner, std::function<void(const foundation::Notification&)> handler);
// Null and null are equal; a null and a non-null string are not.
bool sameOrBothNull(const QString& a, const QString& b);

} // namespace storedrecords
