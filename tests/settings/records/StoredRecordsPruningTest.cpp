// Pruning of favourites and history across the stores they consult: removal
// of a manual server through its list, and loading while the keychain cannot
// be read.
#include "settings/records/StoredRecordsTestSupport.h"

#include "support/FakeKeychainStore.h"

#include <tuple>

using namespace storedrecordstest;

namespace {

using PruningTest = StoresTest;

QStringList storedNames(const QString& key)
{
    return namesOf(storedrecords::load(key, "test", "test"));
}

} // namespace

TEST_F(PruningTest, DeletingAManualServerDropsItsFavoritesAndHistoryEverywhere)
{
    KDGeneralSettings::shared().setSaveHistory(true);
    const QString nas = linkServer(KDMediaLocationSMBManual, QStringLiteral("nas"));
    const QString files = linkServer(KDMediaLocationFTP, QStringLiteral("files"));
    // Other sources' records under the same id are not the server's.
    for (const auto& [location, server, name] :
         {std::tuple{KDMediaLocationSMBManual, nas, "nas film"}, std::tuple{KDMediaLocationFTP, files, "ftp film"},
          std::tuple{KDMediaLocationDLNA, nas, "dlna film"}}) {
        KDFavorites::shared().addFavorite(rec(location, server, QString::fromUtf8(name), "/f"));
        KDHistory::shared().addHistory(rec(location, server, QString::fromUtf8(name), "/f"));
    }

    KDCustomServersList::shared().deleteServerWithUUID(nas);

    const QStringList favorites{"ftp film", "dlna film"};
    const QStringList history{"dlna film", "ftp film"};
    EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), favorites);
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), history);
    EXPECT_EQ(storedNames(KDFavorites::userDefaultsKey()), favorites);
    EXPECT_EQ(storedNames(KDHistory::userDefaultsKey()), history);
    resetStores();
    EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), favorites);
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), history);
}

TEST_F(PruningTest, UnreadableKeychainKeepsTheCloudRecordsAtLoad)
{
    // One linked server or account per prunable location, and for each a
    // record of it and a record of one that no longer exists.
    QList<KDMediaInfoPtr> stored;
    for (qint32 location : kPrunableLocations) {
        const QString id = linkServer(location, QStringLiteral("k%1").arg(location));
        stored << rec(location, id, QStringLiteral("known %1").arg(location), "/k")
               << rec(location, QStringLiteral("gone"), QStringLiteral("gone %1").arg(location), "/g");
    }
    storedrecords::save(stored, KDFavorites::userDefaultsKey());
    storedrecords::save(stored, KDHistory::userDefaultsKey());

    // Manual servers are listed in the user defaults, so their list stays
    // known; the cloud accounts' lists are not known without the keychain.
    const QStringList keptWhileLocked{"known 301", "known 400", "known 500", "gone 500",
                                      "known 600", "gone 600",  "known 700", "gone 700"};
    resetStores();
    auto state = testsupport::FakeKeychainStore::install();
    state->failReads = true;
    EXPECT_EQ(KDFavorites::locationsWithUnknownServers(),
              (QSet<qint32>{KDMediaLocationDropbox, KDMediaLocationGoogleDrive, KDMediaLocationOneDrive}));
    EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), keptWhileLocked);
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), keptWhileLocked);
    KDFavorites::shared().save();
    KDHistory::shared().save();

    // Once the keychain answers, the vanished accounts' records go.
    resetStores();
    EXPECT_TRUE(KDFavorites::locationsWithUnknownServers().isEmpty());
    const QStringList known{"known 301", "known 400", "known 500", "known 600", "known 700"};
    EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), known);
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), known);
}
