/*
 * Gives each test its own home and builds the records, damaged archives and linked accounts it
 * needs. StoresTest creates the home and then drops the shared stores, so those made later start
 * from it. A test passes the id from linkServer to rec to make a record of a known server, and
 * posts the notification from removalNotificationFor to have that record dropped.
 * kPrunableLocations and the switches in linkServer and removalNotificationFor have to agree: a
 * new prunable location needs a case in both.
 */
#pragma once

// Fixture shared by the favourites and history tests: a fresh home with every
// store that the two stores consult starting from it, and ways to link the
// manual servers and cloud accounts whose records the stores keep.

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "access/KDCustomServersList.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "settings/KDGeneralSettings.h"
#include "support/OneDriveTestAccounts.h"

#include "support/DamagedArchives.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace storedrecordstest {

using testsupport::DamagedRecord;

// A stored list of `first`, a damaged record, a string and `second`: only the
// two good records can come back from it.
inline QByteArray damagedAmongGood(const KDMediaInfoPtr& first, const KDMediaInfoPtr& second)
{
    // The good records stand at both ends, so a reader that gave up at the first bad entry would
    // lose `second` and be noticed.
    return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantList{
        QVariant::fromValue<foundation::CodingPtr>(first),
        QVariant::fromValue<foundation::CodingPtr>(std::make_shared<DamagedRecord>()),
        QStringLiteral("not a record"), QVariant::fromValue<foundation::CodingPtr>(second)}));
}

// Each call makes a new object, so two calls with the same arguments give equal records at
// different addresses; the tests of replacement and removal rely on this.
inline KDMediaInfoPtr rec(qint32 location, const QString& serverID, const QString& filename, const QString& path)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setType(KDMediaTypeVideo);
    info->setLocation(location);
    info->setServerID(serverID);
    info->setFilename(filename);
    info->setPath(path);
    return info;
}

inline QStringList namesOf(const QList<KDMediaInfoPtr>& list)
{
    QStringList names;
    for (const KDMediaInfoPtr& info : list)
        names.append(info->filename());
    return names;
}

// Drops every shared store so that the next use reads the current home again.
inline void resetStores()
{
    // A store left out of this list would carry its accounts in memory from one test into the
    // next.
    KDFavorites::resetShared();
    KDHistory::resetShared();
    KDCustomServersList::resetShared();
    KNDropboxManager::resetShared();
    KNGoogleDriveManager::resetShared();
    KDOneDriveManager::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    KDOneDriveServersCache::resetShared();
    KDGeneralSettings::resetShared();
    security::Keychain::resetShared();
}

// Links one account or server of the prunable `location` and returns its id.
inline QString linkServer(qint32 location, const QString& tag)
{
    switch (location) {
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP: {
        KDCustomServersList& list = KDCustomServersList::shared();
        list.addServerWithType(location == KDMediaLocationFTP ? KDCustomServerTypeFTP : KDCustomServerTypeSMB,
                               tag + QStringLiteral(".example"), tag, QString(), QString());
        // The list makes the uuid itself, so it is read back from the last entry, the server just
        // added.
        return list.servers().last()->uuid();
    }
    case KDMediaLocationDropbox:
        EXPECT_TRUE(KNDropboxTokenStore::setToken(QStringLiteral("dbid:") + tag, QStringLiteral("token-") + tag));
        // The token went straight to the token store, so the manager is dropped to make its next
        // use read it. For the tag "k1" the id is "dbid:k1".
        KNDropboxManager::resetShared();
        return QStringLiteral("dbid:") + tag;
    case KDMediaLocationGoogleDrive: {
        KNGoogleDriveManager& manager = KNGoogleDriveManager::shared();
        auto server = std::make_shared<KDGoogleDriveServer>(QStringLiteral("GD-") + tag, QStringLiteral("{\"t\":1}"));
        // The new account is added to those already linked. It also has to be saved, since tests
        // call resetStores after linking and would lose an account held only in memory.
        manager.setServers(manager.servers() << server);
        manager.saveServers();
        return server->serverId();
    }
    case KDMediaLocationOneDrive:
        EXPECT_TRUE(testsupport::addOneDriveAccount(QStringLiteral("OD-") + tag, tag));
        KDOneDriveManager::resetShared();
        return QStringLiteral("OD-") + tag;
    default:
        // ADD_FAILURE lets the test run on, and unlike the ASSERT macros it can be used in a
        // function that returns a value.
        ADD_FAILURE() << "not a prunable location " << location;
        return {};
    }
}

inline const qint32 kPrunableLocations[] = {KDMediaLocationSMBManual, KDMediaLocationFTP, KDMediaLocationDropbox,
                                            KDMediaLocationGoogleDrive, KDMediaLocationOneDrive};
// Records of these locations stay even when their server id is unknown.
inline const qint32 kKeptLocations[] = {KDMediaLocationUnset, KDMediaLocationDocuments, KDMediaLocationLibrary,
                                        KDMediaLocationDLNA, KDMediaLocationSMBHost};

// The removal notification of each prunable location's source.
inline QString removalNotificationFor(qint32 location)
{
    switch (location) {
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
        return KDCustomServersList::serverRemovedNotification();
    case KDMediaLocationDropbox:
        return KNDropboxManager::dropboxServerRemovedNotification();
    case KDMediaLocationGoogleDrive:
        return KNGoogleDriveManager::googleDriveServerRemovedNotification();
    // OneDrive is handled here, and so is any location without a case: unlike linkServer, this
    // reports no failure for one.
    default:
        return KDOneDriveManager::oneDriveServerRemovedNotification();
    }
}

// Counts "KDFavoritesChangedNotification" while it lives.
class ChangeCounter {
public:
    ChangeCounter()
    {
        // The callback writes to this object, and the last argument is the key by which the
        // destructor removes it. A counter therefore has to stay at one address while it lives.
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDFavorites::favoritesChangedNotification(), nullptr, [this](const foundation::Notification&) { ++count; },
            this);
    }
    ~ChangeCounter() { foundation::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    int count = 0;
};

class StoresTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home comes first: a store created before it would not have read from it. Derived
        // fixtures call this before they touch any store.
        home = std::make_unique<testsupport::TestHome>();
        resetStores();
    }
    void TearDown() override
    {
        // The stores go while their home still exists, so none of them outlives it.
        resetStores();
        home.reset();
    }
    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace storedrecordstest
