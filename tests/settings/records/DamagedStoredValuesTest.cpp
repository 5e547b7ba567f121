// A stored value that cannot be read, or only in part, costs only what is
// damaged: the records that decode are kept, and the value itself is kept
// aside in the defaults before the next save writes over it.
#include "settings/records/StoredRecordsTestSupport.h"

#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/net/Reachability.h"
#include "support/FakeKeychainStore.h"

#include <plist/plist.h>

#include <QRandomGenerator>

#include <cstdlib>
#include <functional>
#include <vector>

using namespace storedrecordstest;

namespace {

using DamagedValuesTest = StoresTest;

// Wraps an object as an archiver list entry. The parameter is the base pointer type, so media
// records and servers alike end up in the variant as a `CodingPtr`.
QVariant element(const foundation::CodingPtr& object)
{
    return QVariant::fromValue(object);
}

// Archives the records, in the given order, as one list. The result is the undamaged starting
// point that each `DamageCase` gets.
QByteArray listOf(const QList<KDMediaInfoPtr>& records)
{
    QVariantList list;
    for (const KDMediaInfoPtr& info : records)
        list.append(element(info));
    return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
}

// The strings returned are themselves keys of the defaults, so `storedValue` can read each kept
// copy.
QStringList keptKeys(const QString& key)
{
    return foundation::UserDefaults::standardUserDefaults().keptUnreadValues(key);
}

QVariant storedValue(const QString& key)
{
    return foundation::UserDefaults::standardUserDefaults().objectForKey(key);
}

// Writes `value` under `key` to the defaults file, as a damaged home holds it.
void storeRaw(const QString& key, const QVariant& value)
{
    // The value has to be in the file before the shared defaults are dropped, because the next
    // access builds them again from there. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(value, key);
    ASSERT_TRUE(defaults.synchronize());
    foundation::UserDefaults::resetStandardUserDefaults();
}

// One way to damage an archive. `damage` gets the bytes of a good list and returns the damaged
// ones; an empty result tells the test to build the archive itself with a `DamagedRecord` inside.
struct DamageCase {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> damage;
};

} // namespace

// For each kind of damage the test goes through a load, a save and a second start. The load must
// give the three good records, and the save must not lose the original bytes.
TEST_F(DamagedValuesTest, FavoritesKeepTheGoodRecordsAndTheDamagedValue)
{
    const QList<KDMediaInfoPtr> good{rec(KDMediaLocationDocuments, QString(), "one", "/1"),
                                     rec(KDMediaLocationDocuments, QString(), "two", "/2"),
                                     rec(KDMediaLocationDocuments, QString(), "three", "/3")};
    const std::vector<DamageCase> cases{
        {"the list refers to itself", &testsupport::withListReferringToItself},
        {"a record refers to the list that holds it",
         [](const QByteArray& data) {
             // `objects` is the archive's flat object table and `root` the index of the list in
             // it. Objects refer to each other by such indexes, so damage is done by adding or
             // redirecting references.
             return testsupport::editArchive(data, [](plist_t objects, quint64 root) {
                 // One more media record whose file name is the list itself.
                 uint64_t first = 0;
                 // `first` becomes the table index of the first good record. Its class reference
                 // is copied into the new record, which therefore names the same class as the good
                 // ones. The copy is needed because a plist node belongs to a single parent.
                 plist_get_uid_val(plist_array_get_item(testsupport::rootReferences(objects, root), 0), &first);
                 plist_t record = plist_new_dict();
                 plist_dict_set_item(record, "$class",
                                     plist_copy(plist_dict_get_item(plist_array_get_item(objects, uint32_t(first)), "$class")));
                 // This closes the loop: the list holds the record, and the record's file name
                 // points back at the list.
                 plist_dict_set_item(record, "filename", plist_new_uid(root));
                 plist_array_append_item(objects, record);
                 // The index is taken after the append, so it is the size less one: in a table of
                 // 10 objects the new record gets index 10, and the size is then 11.
                 plist_array_append_item(testsupport::rootReferences(objects, root),
                                         plist_new_uid(plist_array_get_size(objects) - 1));
             });
         }},
        {"a reference past the object table", &testsupport::withReferencePastTheObjects},
        {"a record of an unknown class",
         [](const QByteArray&) { return QByteArray(); }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetStores();
        foundation::UserDefaults::standardUserDefaults().removeObjectForKey(KDFavorites::userDefaultsKey());
        // A copy kept by the preceding case would otherwise be counted with this one's, and the
        // check for exactly one kept value would fail.
        for (const QString& key : keptKeys(KDFavorites::userDefaultsKey()))
            foundation::UserDefaults::standardUserDefaults().removeObjectForKey(key);
        QByteArray damaged = c.damage(listOf(good));
        if (damaged.isEmpty()) {
            // The undecodable record sits at index 2, between "two" and "three", so reading has to
            // carry on past it to find the last good record.
            QVariantList list{element(good[0]), element(good[1]), element(std::make_shared<DamagedRecord>()),
                              element(good[2])};
            damaged = foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list));
        }
        storeRaw(KDFavorites::userDefaultsKey(), damaged);

        // This first access loads the damaged value. Adding a favourite then saves the list, which
        // is the write that replaces it.
        EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), (QStringList{"one", "two", "three"}));
        KDFavorites::shared().addFavorite(rec(KDMediaLocationDocuments, QString(), "four", "/4"));

        // The saved list holds the good records and the new one; the damaged
        // value is kept as it was, once, also across starts.
        resetStores();
        // The defaults are dropped along with the stores, so the second read depends on what was
        // stored and not on objects left in memory.
        foundation::UserDefaults::resetStandardUserDefaults();
        EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), (QStringList{"one", "two", "three", "four"}));
        const QStringList kept = keptKeys(KDFavorites::userDefaultsKey());
        // An ASSERT, since `kept[0]` below needs an entry. The kept bytes must equal the damaged
        // input exactly, not a repaired or newly encoded list.
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(storedValue(kept[0]).toByteArray(), damaged);
    }
}

// The same promise for the history, with an explicit `save` as the overwriting write instead of an
// added record.
TEST_F(DamagedValuesTest, HistoryKeepsItsDamagedValueToo)
{
    const QByteArray damaged = damagedAmongGood(rec(KDMediaLocationDocuments, QString(), "a", "/a"),
                                                rec(KDMediaLocationDocuments, QString(), "b", "/b"));
    storeRaw(KDHistory::userDefaultsKey(), damaged);
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), (QStringList{"a", "b"}));
    KDHistory::shared().save();
    const QStringList kept = keptKeys(KDHistory::userDefaultsKey());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(storedValue(kept[0]).toByteArray(), damaged);
}

// Noise gives no record to rescue, so the store must start empty, still accept a new entry, and
// leave the 512 original bytes readable under a kept key.
TEST_F(DamagedValuesTest, PlayedTimesOfRandomBytesAreKeptThroughStartAndSave)
{
    // The override is static and outlasts the test object, which is why the last line clears it
    // with `nullopt`.
    net::Reachability::setStatusOverride(net::Reachability::NotReachable);
    QByteArray noise(512, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    // `bounded(256)` yields 0 to 255, the full range of a byte.
    QRandomGenerator generator(18);
    for (char& byte : noise)
        byte = char(generator.bounded(256));
    const QString key = QStringLiteral("KNVideoPlayerTimeSettings");
    storeRaw(key, noise);

    // The first round starts from the noise, the second from what the first one saved. A second
    // start and save must not add another kept copy.
    for (int start = 0; start < 2; ++start) {
        KNPlayedTimeCloudSettings::resetShared();
        KNPlayedTimeSettings::resetShared();
        foundation::UbiquitousStore::resetDefaultStore();
        KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
        // Checked in the first round only, because by the second the entry for "film.mkv" has been
        // saved.
        if (start == 0) {
            EXPECT_TRUE(store.allRecodrs().isEmpty());
        }
        store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("film.mkv"), KNNameID::nameIDWithStringValue({})), 60,
                       600, std::nullopt, std::nullopt);
    }
    const QStringList kept = keptKeys(key);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(storedValue(kept[0]).toByteArray(), noise);
    // Shows that the save did replace the value under the main key; without that, the kept copy
    // would prove little.
    EXPECT_NE(storedValue(key).toByteArray(), noise);
    KNPlayedTimeCloudSettings::resetShared();
    KNPlayedTimeSettings::resetShared();
    foundation::UbiquitousStore::resetDefaultStore();
    net::Reachability::setStatusOverride(std::nullopt);
}

// One undecodable manual-server record is not a removed server: its
// favourites, history and keychain password stay, at this start and the next.
TEST_F(DamagedValuesTest, AnUnreadableServerRecordIsNotARemovedServer)
{
    using testsupport::DamagedServer;
    auto keychain = testsupport::FakeKeychainStore::install();
    // The good server is made through the list itself, then its object is archived next to a
    // damaged one. That raw value replaces the stored list.
    const QString good = linkServer(KDMediaLocationSMBManual, QStringLiteral("good"));
    KDCustomServerPtr goodServer = KDCustomServersList::shared().serverWithUUID(good);
    storeRaw(KDCustomServersList::userDefaultsKey(),
             foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(
                 QVariantList{element(goodServer), element(std::make_shared<DamagedServer>())})));
    // The password is filed under the damaged server's id, so a clean-up that took the server for
    // removed would delete it.
    keychain->items.insert({KDCustomServersList::keychainService(), DamagedServer::uuid()},
                           QStringLiteral("secret"));
    // The damaged server's id appears under two locations, so its records have to stay for both
    // kinds. The first record belongs to the readable server and serves as the comparison.
    const QList<KDMediaInfoPtr> records{rec(KDMediaLocationSMBManual, good, "good film", "/g"),
                                        rec(KDMediaLocationSMBManual, DamagedServer::uuid(), "kept film", "/k"),
                                        rec(KDMediaLocationFTP, DamagedServer::uuid(), "ftp film", "/f")};
    storedrecords::save(records, KDFavorites::userDefaultsKey());
    storedrecords::save(records, KDHistory::userDefaultsKey());
    KDGeneralSettings::shared().setSaveHistory(true);

    const QStringList all{"good film", "kept film", "ftp film"};
    // Whatever the first round drops is missing from the lists it saves, so the second round would
    // show a loss that the first hid.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        KDFavorites::resetShared();
        KDHistory::resetShared();
        KDCustomServersList::resetShared();
        // Must be false in the second round too. By then the list has been saved again, and that
        // must not make the unreadable server look like a removed one.
        EXPECT_FALSE(KDCustomServersList::shared().isServerListComplete());
        EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), all);
        EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), all);
        // A save of the list (here: one more server) leaves the password alone.
        linkServer(KDMediaLocationFTP, QStringLiteral("more%1").arg(start));
        KDFavorites::shared().save();
        KDHistory::shared().save();
        EXPECT_EQ(keychain->items.value({KDCustomServersList::keychainService(), DamagedServer::uuid()}),
                  QStringLiteral("secret"));
    }
    // Two starts and two saves of the list still leave a single kept copy.
    EXPECT_EQ(keptKeys(KDCustomServersList::userDefaultsKey()).size(), 1);
}
