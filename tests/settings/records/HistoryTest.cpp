/*
 * Checks the order, limit, pruning and persistence of the play history. Tests add records through
 * the shared KDHistory and compare allHistory(), its list in memory, with storedNames(), which
 * reads the user defaults without going through KDHistory. To see what a load does, they fill the
 * store, drop the shared object and ask for it again. Both lists run from newest to oldest.
 */
#include "settings/records/StoredRecordsTestSupport.h"

#include "platform/foundation/KeyedArchiver.h"

#include <vector>

using namespace storedrecordstest;

namespace {

const QString kNull;

class HistoryTest : public StoresTest {
protected:
    void SetUp() override
    {
        // The base SetUp drops KDGeneralSettings, so history has to be switched on after it;
        // addHistory records nothing while it is off.
        StoresTest::SetUp();
        KDGeneralSettings::shared().setSaveHistory(true);
    }
};

QStringList storedNames()
{
    return namesOf(storedrecords::load(KDHistory::userDefaultsKey(), "test", "test"));
}

} // namespace

TEST_F(HistoryTest, PlayingAnEqualItemAgainMovesItToTheFront)
{
    struct Case {
        const char* name;
        KDMediaInfoPtr stored;
        KDMediaInfoPtr added;
        bool replaces;
    };
    const qint32 smb = KDMediaLocationSMBHost;
    const std::vector<Case> cases{
        {"same everything", rec(smb, "s", "a", "/a"), rec(smb, "s", "a", "/a"), true},
        {"both paths none", rec(smb, "s", "a", kNull), rec(smb, "s", "a", kNull), true},
        {"all three none", rec(smb, kNull, kNull, kNull), rec(smb, kNull, kNull, kNull), true},
        {"one path none", rec(smb, "s", "a", "/a"), rec(smb, "s", "a", kNull), false},
        {"other server", rec(smb, "s", "a", "/a"), rec(smb, "t", "a", "/a"), false},
        {"other location", rec(smb, "s", "a", "/a"), rec(KDMediaLocationDLNA, "s", "a", "/a"), false},
        {"other name", rec(smb, "s", "a", "/a"), rec(smb, "s", "b", "/a"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDHistory& history = KDHistory::shared();
        history.clearHistory();
        // This unrelated item goes in between so that a move shows: an item replaced in its old
        // place would give {other, added} instead of {added, other}.
        auto other = rec(KDMediaLocationDocuments, kNull, "other", "/other");
        history.addHistory(c.stored);
        history.addHistory(other);
        history.addHistory(c.added);
        const QList<KDMediaInfoPtr> expected =
            c.replaces ? QList<KDMediaInfoPtr>{c.added, other} : QList<KDMediaInfoPtr>{c.added, other, c.stored};
        // Shared pointers compare by address, so this also proves that the list holds the newly
        // added object and not the equal one stored before it.
        EXPECT_EQ(history.allHistory(), expected);
    }
}

TEST_F(HistoryTest, KeepsTheNewestHundred)
{
    KDHistory& history = KDHistory::shared();
    for (int i = 0; i < 101; ++i)
        history.addHistory(rec(KDMediaLocationDocuments, kNull, QString::number(i), QStringLiteral("/%1").arg(i)));
    QList<KDMediaInfoPtr> all = history.allHistory();
    ASSERT_EQ(all.size(), 100);
    EXPECT_EQ(all.first()->filename(), QStringLiteral("100"));
    EXPECT_EQ(all.last()->filename(), QStringLiteral("1")); // "0" was pushed out

    // Playing an item of the middle again brings it to the front without pushing anything out.
    history.addHistory(rec(KDMediaLocationDocuments, kNull, "50", "/50"));
    // The list fetched earlier is a copy. The order is now 50, 100, 99 and so on down to 1,
    // without 50 at its old place.
    all = history.allHistory();
    ASSERT_EQ(all.size(), 100);
    EXPECT_EQ(all[0]->filename(), QStringLiteral("50"));
    EXPECT_EQ(all[1]->filename(), QStringLiteral("100"));
    EXPECT_EQ(all.last()->filename(), QStringLiteral("1"));
    EXPECT_EQ(storedNames(), namesOf(all));
}

TEST_F(HistoryTest, NothingIsRecordedWhileHistoryIsOff)
{
    KDHistory& history = KDHistory::shared();
    history.addHistory(rec(KDMediaLocationDocuments, kNull, "kept", "/kept"));
    KDGeneralSettings::shared().setSaveHistory(false);
    history.addHistory(rec(KDMediaLocationDocuments, kNull, "new", "/new"));
    history.addHistory(rec(KDMediaLocationDocuments, kNull, "kept", "/kept"));
    EXPECT_EQ(namesOf(history.allHistory()), QStringList{"kept"});
    EXPECT_EQ(storedNames(), QStringList{"kept"});
}

TEST_F(HistoryTest, RemovalIsByIdentityAndClearEmptiesTheStore)
{
    KDHistory& history = KDHistory::shared();
    auto a = rec(KDMediaLocationDocuments, kNull, "a", "/a");
    history.addHistory(a);
    history.addHistory(rec(KDMediaLocationDocuments, kNull, "b", "/b"));
    // This record equals `a` in each field set here but is another object, so nothing is removed,
    // although addHistory would treat the two as the same item.
    history.removeHistory(rec(KDMediaLocationDocuments, kNull, "a", "/a"));
    EXPECT_EQ(namesOf(history.allHistory()), (QStringList{"b", "a"}));
    history.removeHistory(a);
    EXPECT_EQ(storedNames(), QStringList{"b"});
    history.clearHistory();
    // With the shared object dropped, the empty list below has to come from the store, which shows
    // that clearing was saved too.
    KDHistory::resetShared();
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
}

TEST_F(HistoryTest, RecordsOfVanishedServersArePrunedAtLoadAndOnRemoval)
{
    QList<KDMediaInfoPtr> stored;
    QStringList expected;
    QList<std::pair<qint32, QString>> known;
    for (qint32 location : kPrunableLocations) {
        const QString id = linkServer(location, QStringLiteral("k%1").arg(location));
        known.append({location, id});
        // Of the three records per location, only the one with a linked server's id may survive.
        // With five prunable and five kept locations, 20 records are stored and 10 expected.
        stored << rec(location, id, QStringLiteral("known %1").arg(location), "/k")
               << rec(location, QStringLiteral("gone"), QStringLiteral("gone %1").arg(location), "/g")
               << rec(location, kNull, QStringLiteral("none %1").arg(location), "/n");
        expected << QStringLiteral("known %1").arg(location);
    }
    for (qint32 location : kKeptLocations) {
        stored << rec(location, QStringLiteral("gone"), QStringLiteral("kept %1").arg(location), "/g");
        expected << QStringLiteral("kept %1").arg(location);
    }
    // Saving directly skips KDHistory, so the records of vanished servers reach the store
    // unpruned. The reset then makes the history and the server lists load afresh.
    storedrecords::save(stored, KDHistory::userDefaultsKey());
    resetStores();
    EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), expected);
    EXPECT_EQ(storedNames().size(), stored.size()); // written only at the next save

    for (const auto& [location, id] : known) {
        SCOPED_TRACE(location);
        // The account itself stays linked; the notification with its id is what makes the history
        // drop the record. The first round also saves, which takes the store from 20 records to 9.
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(removalNotificationFor(location), id);
        expected.removeAll(QStringLiteral("known %1").arg(location));
        EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), expected);
        EXPECT_EQ(storedNames(), expected);
    }
}

TEST_F(HistoryTest, DamagedStoredHistoryKeepsItsReadableRecords)
{
    KDMediaInfo::registerArchiveClass();
    auto good1 = rec(KDMediaLocationDocuments, kNull, "good 1", "/1");
    auto good2 = rec(KDMediaLocationDLNA, "u", "good 2", "/2");
    struct Case {
        const char* name;
        QVariant stored;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"a number", QVariant(7), {}},
        {"garbage", QVariant(QByteArray("bplist00garbage")), {}},
        {"one damaged record among good ones",
         damagedAmongGood(good1, good2),
         {"good 1", "good 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's object is dropped so that shared() below loads the value written
        // here. A value that cannot be decoded gives an empty list.
        KDHistory::resetShared();
        foundation::UserDefaults::standardUserDefaults().setObject(c.stored, KDHistory::userDefaultsKey());
        EXPECT_EQ(namesOf(KDHistory::shared().allHistory()), c.expected);
    }
}

TEST_F(HistoryTest, HistorySurvivesARestart)
{
    KDHistory::shared().addHistory(rec(KDMediaLocationDLNA, "u", "first", "/1"));
    KDHistory::shared().addHistory(rec(KDMediaLocationDocuments, kNull, "second", kNull));
    resetStores();
    const QList<KDMediaInfoPtr> back = KDHistory::shared().allHistory();
    ASSERT_EQ(namesOf(back), (QStringList{"second", "first"}));
    EXPECT_EQ(back[1]->serverID(), QStringLiteral("u"));
    EXPECT_EQ(back[1]->location(), KDMediaLocationDLNA);
    // isNull() is false for an empty but non-null QString, so a missing path has to come back as
    // missing.
    EXPECT_TRUE(back[0]->path().isNull());
}
