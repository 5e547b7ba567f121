/*
 * Checks how `KDFavorites` orders, groups, prunes and saves the user's favourite records. The
 * tests work on its shared instance, which fills itself from the defaults at first use, so a
 * stored list has to be written while no instance is alive, or the instance reset afterwards.
 * `storeFavorites` and `storedrecords::load` go to the stored value directly, which lets a test
 * tell the list in memory from the saved one. `ChangeCounter` counts the change notifications from
 * the moment it is created, so its place in a test decides which saves are counted.
 */
#include "settings/records/StoredRecordsTestSupport.h"

#include "platform/foundation/KeyedArchiver.h"

#include <functional>
#include <optional>
#include <vector>

using namespace storedrecordstest;

namespace {

// Stands for a missing server, path or name. The cases below depend on the difference: two missing
// servers count as equal, two missing paths or names do not.
const QString kNull;
const QString kS1 = QStringLiteral("s1");

using FavoritesTest = StoresTest;

// Writes `records` (in this order) as the stored favourites.
void storeFavorites(const QList<KDMediaInfoPtr>& records)
{
    // Goes past the shared instance, so one that is already loaded does not take up the change.
    // Passing an empty list clears what an earlier loop round saved.
    storedrecords::save(records, KDFavorites::userDefaultsKey());
}

} // namespace

// Two records are equal when location, server, name and path all match. Adding an equal one
// replaces the stored record and puts the new one last.
TEST_F(FavoritesTest, AddingAnEqualFavoriteMovesItToTheEnd)
{
    struct Case {
        const char* name;
        KDMediaInfoPtr stored;
        KDMediaInfoPtr added;
        bool replaces;
    };
    const qint32 smb = KDMediaLocationSMBHost;
    // Each "other" row changes one field, to show that this field alone is enough to keep both
    // records. The last two rows are the exception to plain comparison: with no path, or no name,
    // on both sides, the records stay separate even though the other fields agree.
    const std::vector<Case> cases{
        {"same everything", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(smb, kS1, "a.mkv", "/a.mkv"), true},
        {"both servers none", rec(smb, kNull, "a.mkv", "/a.mkv"), rec(smb, kNull, "a.mkv", "/a.mkv"), true},
        {"other location", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(KDMediaLocationDLNA, kS1, "a.mkv", "/a.mkv"), false},
        {"other server", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(smb, "s2", "a.mkv", "/a.mkv"), false},
        {"one server none", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(smb, kNull, "a.mkv", "/a.mkv"), false},
        {"other name", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(smb, kS1, "b.mkv", "/a.mkv"), false},
        {"other path", rec(smb, kS1, "a.mkv", "/a.mkv"), rec(smb, kS1, "a.mkv", "/b.mkv"), false},
        {"both paths none", rec(smb, kS1, "a.mkv", kNull), rec(smb, kS1, "a.mkv", kNull), false},
        {"both names none", rec(smb, kS1, kNull, "/a.mkv"), rec(smb, kS1, kNull, "/a.mkv"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStores();
        storeFavorites({});
        KDFavorites& favorites = KDFavorites::shared();
        // Stands between the two equal records so that the move shows: a replacement gives {other,
        // added}, otherwise the list is {stored, other, added}.
        auto other = rec(KDMediaLocationDocuments, kNull, "other", "/other");
        favorites.addFavorite(c.stored);
        favorites.addFavorite(other);
        favorites.addFavorite(c.added);
        const QList<KDMediaInfoPtr> expected =
            c.replaces ? QList<KDMediaInfoPtr>{other, c.added} : QList<KDMediaInfoPtr>{c.stored, other, c.added};
        // The lists hold pointers, so this compares objects and not fields. On a replacement the
        // added object itself must be in the list, not the old one moved to the end.
        EXPECT_EQ(favorites.favorites(), expected);
    }
}

TEST_F(FavoritesTest, OnlyTheFirstEqualRecordIsReplacedAndEverySavePosts)
{
    ChangeCounter changes;
    KDFavorites& favorites = KDFavorites::shared();
    auto a = rec(KDMediaLocationDLNA, kS1, "a", "/a");
    // Equal to `a` in its fields but a separate object, which lets the test tell replacement and
    // removal by identity apart.
    auto same = rec(KDMediaLocationDLNA, kS1, "a", "/a");
    favorites.addFavorite(a);
    favorites.addFavorite(rec(KDMediaLocationDLNA, kS1, "b", "/b"));
    favorites.addFavorite(same);
    EXPECT_EQ(namesOf(favorites.favorites()), (QStringList{"b", "a"}));
    EXPECT_EQ(favorites.favorites().last(), same);
    // One post for each of the three additions. The third both removes `a` and appends `same`, yet
    // posts once.
    EXPECT_EQ(changes.count, 3);

    // Removal is by identity: an equal record that is not the stored object stays.
    favorites.removeFavorite(a);
    // `a` left the list when `same` replaced it, so removing it finds nothing and both records
    // stay.
    EXPECT_EQ(favorites.favorites().size(), 2);
    favorites.removeFavorite(same);
    EXPECT_EQ(namesOf(favorites.favorites()), QStringList{"b"});
}

// A group is the records with the same location and the same server. A move looks for the next
// neighbour within the group and passes over the records of other groups.
TEST_F(FavoritesTest, MovingStaysWithinTheGroupAndKeepsOtherGroupsInPlace)
{
    const qint32 smb = KDMediaLocationSMBHost;
    auto a1 = rec(smb, kS1, "a1", "/a1");
    auto x = rec(KDMediaLocationDocuments, kNull, "x", "/x");
    auto a2 = rec(smb, kS1, "a2", "/a2");
    auto y = rec(smb, QStringLiteral("s2"), "y", "/y"); // same location, other server: another group
    auto a3 = rec(smb, kS1, "a3", "/a3");
    const QStringList unchanged{"a1", "x", "a2", "y", "a3"};
    struct Case {
        const char* name;
        std::function<void(KDFavorites&)> move;
        QStringList expected;
    };
    // A move takes the record out and puts it back beside its neighbour; it does not swap the two.
    // Moving a2 back places it before a1, giving a2, a1, x, y, a3, whereas a swap would give a2,
    // x, a1, y, a3. Moving it forward places it right after a3. The record is looked up by
    // identity, so an equal copy of a1 moves nothing.
    const std::vector<Case> cases{
        {"back over another group", [&](KDFavorites& f) { f.moveBackward(f.favorites()[2]); }, {"a2", "a1", "x", "y", "a3"}},
        {"forward over another group", [&](KDFavorites& f) { f.moveForward(f.favorites()[2]); }, {"a1", "x", "y", "a3", "a2"}},
        {"first cannot go back", [&](KDFavorites& f) { f.moveBackward(f.favorites()[0]); }, unchanged},
        {"last cannot go forward", [&](KDFavorites& f) { f.moveForward(f.favorites()[4]); }, unchanged},
        {"alone in its group", [&](KDFavorites& f) { f.moveBackward(f.favorites()[3]); }, unchanged},
        {"equal but not stored", [&](KDFavorites& f) { f.moveForward(rec(smb, kS1, "a1", "/a1")); }, unchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset before storing, so that the `shared` call below loads the fresh order and not the
        // result of the case before.
        KDFavorites::resetShared();
        storeFavorites({a1, x, a2, y, a3});
        KDFavorites& favorites = KDFavorites::shared();
        ChangeCounter changes;
        c.move(favorites);
        EXPECT_EQ(namesOf(favorites.favorites()), c.expected);
        // A move that changes nothing must not post, so listeners are not told of a change that
        // did not happen.
        EXPECT_EQ(changes.count, c.expected == unchanged ? 0 : 1);
        // Read back from the defaults: a move is saved at once, without a separate call to `save`.
        EXPECT_EQ(namesOf(storedrecords::load(KDFavorites::userDefaultsKey(), "test", "test")), c.expected);
    }
}

// The answer has two kinds of "nothing": no value at all for the unset, documents and library
// locations, and an empty list for a location that merely has no favourites.
TEST_F(FavoritesTest, ServersListForLocationType)
{
    KDFavorites& favorites = KDFavorites::shared();
    for (const KDMediaInfoPtr& r : {rec(KDMediaLocationDLNA, "u2", "a", "/a"), rec(KDMediaLocationDLNA, "u1", "b", "/b"),
                                    rec(KDMediaLocationDLNA, "u2", "c", "/c"), rec(KDMediaLocationSMBHost, "h", "d", "/d"),
                                    rec(KDMediaLocationDocuments, kNull, "e", "/e")})
        favorites.addFavorite(r);
    struct Case {
        qint32 location;
        std::optional<QStringList> expected;
    };
    // Servers come in the order of their first favourite, each once: the DLNA records name u2, u1,
    // u2, which gives u2, u1. An unknown location such as 42 is treated like one without
    // favourites.
    const std::vector<Case> cases{
        {KDMediaLocationUnset, std::nullopt},
        {KDMediaLocationDocuments, std::nullopt},
        {KDMediaLocationLibrary, std::nullopt},
        {KDMediaLocationDLNA, QStringList{"u2", "u1"}},
        {KDMediaLocationSMBHost, QStringList{"h"}},
        {KDMediaLocationOneDrive, QStringList{}},
        {42, QStringList{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(favorites.serversListForLocationType(c.location), c.expected);
    }
    // Server and location must both match. A missing server is a value like another here: it finds
    // "e" among the documents, but nothing for DLNA, where both servers are named.
    EXPECT_EQ(namesOf(favorites.favoritesForServer("u2", KDMediaLocationDLNA)), (QStringList{"a", "c"}));
    EXPECT_EQ(namesOf(favorites.favoritesForServer(kNull, KDMediaLocationDocuments)), QStringList{"e"});
    EXPECT_TRUE(favorites.favoritesForServer(kNull, KDMediaLocationDLNA).isEmpty());
}

// Pruning at load changes only the list in memory. The stored value keeps the dropped records
// until something saves the list.
TEST_F(FavoritesTest, RecordsOfVanishedServersArePrunedAtLoadButStayStoredUntilTheNextSave)
{
    QList<KDMediaInfoPtr> stored;
    QStringList expected;
    // Three records for each prunable location: a linked server, an unknown one and none at all.
    // Only the first may survive the load.
    for (qint32 location : kPrunableLocations) {
        const QString known = linkServer(location, QStringLiteral("k%1").arg(location));
        stored << rec(location, known, QStringLiteral("known %1").arg(location), "/k")
               << rec(location, QStringLiteral("gone"), QStringLiteral("gone %1").arg(location), "/g")
               << rec(location, kNull, QStringLiteral("none %1").arg(location), "/n");
        expected << QStringLiteral("known %1").arg(location);
    }
    // For these locations an unknown server is no reason to drop a record, so the same id "gone"
    // stays.
    for (qint32 location : kKeptLocations) {
        stored << rec(location, QStringLiteral("gone"), QStringLiteral("kept %1").arg(location), "/g");
        expected << QStringLiteral("kept %1").arg(location);
    }
    storeFavorites(stored);
    // Start again, as after a restart: every list comes from what is stored.
    resetStores();
    EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), expected);
    // Still the full number of records: loading must not write the pruned list back.
    EXPECT_EQ(storedrecords::load(KDFavorites::userDefaultsKey(), "test", "test").size(), stored.size());
    KDFavorites::shared().save();
    EXPECT_EQ(namesOf(storedrecords::load(KDFavorites::userDefaultsKey(), "test", "test")), expected);
}

// The notification alone has to trigger the clean-up; no server is really unlinked here.
TEST_F(FavoritesTest, EachRemovalNotificationDropsThatServersRecordsAndPosts)
{
    for (qint32 location : kPrunableLocations) {
        SCOPED_TRACE(location);
        resetStores();
        // Clears the records saved for the previous location. It has to come before `shared` is
        // first used in this round.
        storeFavorites({});
        const QString removed = linkServer(location, QStringLiteral("r%1").arg(location));
        // A second linked server at the same location shows that the removal goes by server id and
        // not by location alone.
        const QString staying = linkServer(location, QStringLiteral("s%1").arg(location));
        KDFavorites& favorites = KDFavorites::shared();
        favorites.addFavorite(rec(location, removed, "removed", "/r"));
        favorites.addFavorite(rec(location, staying, "staying", "/s"));
        // Same id, but a location whose records are never pruned.
        favorites.addFavorite(rec(KDMediaLocationDLNA, removed, "dlna", "/d"));
        // Created after the three additions, so that their own posts are not counted and the
        // expected number is the single one from the removal.
        ChangeCounter changes;
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(removalNotificationFor(location), removed);
        EXPECT_EQ(namesOf(favorites.favorites()), (QStringList{"staying", "dlna"}));
        EXPECT_EQ(changes.count, 1);
        EXPECT_EQ(namesOf(storedrecords::load(KDFavorites::userDefaultsKey(), "test", "test")), (QStringList{"staying", "dlna"}));
    }
}

// Goes through the Dropbox manager instead of posting by hand, so it covers the path from
// unlinking to the favourites. The checks follow directly, with no event loop run in between: the
// record must be gone when the call returns.
TEST_F(FavoritesTest, UnlinkingADropboxAccountDropsItsFavoritesAtOnce)
{
    const QString uid = linkServer(KDMediaLocationDropbox, QStringLiteral("mine"));
    KDFavorites& favorites = KDFavorites::shared();
    favorites.addFavorite(rec(KDMediaLocationDropbox, uid, "film", "/film"));
    ChangeCounter changes;
    KNDropboxManager::shared().unlinkServerWithTokenUid(uid);
    EXPECT_TRUE(favorites.favorites().isEmpty());
    EXPECT_EQ(changes.count, 1);
}

// Whatever the stored value is, loading must give a usable list, if only an empty one, and the
// next save must put a readable value in its place.
TEST_F(FavoritesTest, DamagedStoredDataGivesWhatCanBeRead)
{
    KDMediaInfo::registerArchiveClass();
    auto good1 = rec(KDMediaLocationDocuments, kNull, "good 1", "/1");
    auto good2 = rec(KDMediaLocationDLNA, "u", "good 2", "/2");
    const QByteArray valid = foundation::KeyedArchiver::archivedDataWithRootObject(
        QVariant(QVariantList{QVariant::fromValue<foundation::CodingPtr>(good1), QVariant::fromValue<foundation::CodingPtr>(good2)}));
    struct Case {
        const char* name;
        QVariant stored;
        QStringList expected;
    };
    // The garbage has an explicit length because its first byte is zero, where a plain C string
    // would end. Cutting 20 bytes off the archive costs the whole list, not just its last record.
    // A single record on its own also gives nothing, since only a list is accepted at the top.
    // Only damage inside one record leaves the others readable.
    const std::vector<Case> cases{
        {"a string", QStringLiteral("favourites"), {}},
        {"garbage", QByteArray("\x00\x01garbage\xff", 11), {}},
        {"truncated archive", valid.left(valid.size() - 20), {}},
        {"one record, not a list",
         foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(good1)), {}},
        {"one damaged record among good ones",
         damagedAmongGood(good1, good2),
         {"good 1", "good 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStores();
        // Set after the reset, so the first `shared` call below is the one that meets the damaged
        // value.
        foundation::UserDefaults::standardUserDefaults().setObject(c.stored, KDFavorites::userDefaultsKey());
        EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), c.expected);
        // The store keeps working and replaces the damaged value.
        KDFavorites::shared().addFavorite(rec(KDMediaLocationDocuments, kNull, "new", "/new"));
        // The new instance has to read the list back from the defaults, which proves that the
        // addition wrote a valid archive over the damaged value.
        KDFavorites::resetShared();
        EXPECT_EQ(namesOf(KDFavorites::shared().favorites()), c.expected + QStringList{"new"});
    }
}

TEST_F(FavoritesTest, FavoritesSurviveARestartWithTheirFields)
{
    // The server must be linked: a record at this location with an unknown server would be pruned
    // at the restart.
    const QString server = linkServer(KDMediaLocationSMBManual, QStringLiteral("nas"));
    auto a = rec(KDMediaLocationSMBManual, server, "a.mkv", "/films/a.mkv");
    a->setTitle(QStringLiteral("A film"));
    a->setDuration(5400);
    KDFavorites::shared().addFavorite(a);
    KDFavorites::shared().addFavorite(rec(KDMediaLocationDocuments, kNull, "b.mp3", kNull));
    resetStores();
    const QList<KDMediaInfoPtr> back = KDFavorites::shared().favorites();
    // An ASSERT, because the checks below index both entries.
    ASSERT_EQ(namesOf(back), (QStringList{"a.mkv", "b.mp3"}));
    // A different object from the one added, so the field checks below look at decoded data and
    // not at the original still in memory.
    EXPECT_NE(back[0], a);
    EXPECT_EQ(back[0]->serverID(), server);
    EXPECT_EQ(back[0]->path(), QStringLiteral("/films/a.mkv"));
    EXPECT_EQ(back[0]->title(), QStringLiteral("A film"));
    EXPECT_EQ(back[0]->duration(), 5400);
    // A missing path must come back as null, not as an empty string.
    EXPECT_TRUE(back[1]->path().isNull());
}
