// The persisted music queue on a real SQLite file: what a save writes and how
// often, what a load accepts (stored rows are written here with the C API the
// way an older run or a damaged file would leave them), duplicates, several
// rows, a file that is not a database, no password in the store, and a queue
// saved while the disk is full, which lands by itself once there is room.
#include "MusicQueueSupport.h"

#include "access/smb/KNSMBURL.h"
#include "platform/foundation/SetAsideFiles.h"
#include "player/music/KDMusicPlayerCache.h"
#include "platform/foundation/FailedSaves.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sqlite3.h>

#include <gtest/gtest.h>

using Data = KDMusicPlayerCache::Data;
using musictest::records;

namespace {

// Tests reach the cache through one shared object, so a value read back from it proves nothing
// about the file. They drop it with resetShared() and take a new one, or read the file with sql(),
// count() and fileBytes().
class MusicPlayerCacheTest : public ::testing::Test {
protected:
    void SetUp() override { home = std::make_unique<testsupport::TestHome>(); }
    void TearDown() override
    {
        // The cache goes first, while the home it was used with still exists. The other way round
        // a live cache would outlast its home.
        KDMusicPlayerCache::resetShared();
        home.reset();
    }

    // Drops the shared cache and takes a new one, so that data() afterwards holds what was read
    // from the file. References taken from shared() or data() before the call belong to the
    // dropped object and must not be used any more.
    static KDMusicPlayerCache& reopen()
    {
        KDMusicPlayerCache::resetShared();
        return KDMusicPlayerCache::shared();
    }

    // Runs SQL on the store file with bound values, outside the cache.
    static void sql(const char* text, const QVariantList& values = {})
    {
        // The ASSERTs here leave only this helper, not the test that called it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(KDMusicPlayerCache::storePath()).constData(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, text, -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // SQLite numbers its parameters from 1, hence i + 1 throughout. The type of the QVariant
        // chooses the column type: byte array to blob, string to UTF-8 text, anything else to a
        // 64-bit integer.
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            // Null has to be tested first: an empty QVariant would otherwise fall through to the
            // integer branch and be stored as 0 instead of NULL.
            if (v.isNull())
                sqlite3_bind_null(stmt, i + 1);
            else if (v.typeId() == QMetaType::QByteArray)
                sqlite3_bind_blob(stmt, i + 1, v.toByteArray().constData(), int(v.toByteArray().size()),
                                  SQLITE_TRANSIENT);
            else if (v.typeId() == QMetaType::QString)
                sqlite3_bind_text(stmt, i + 1, v.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
            else
                sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        }
        // A statement that returns rows would give SQLITE_ROW and fail here; queries belong in
        // count().
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // Gives the first column of the first row, or -1 when there is none or the statement could not
    // be prepared. A count(*) is not negative, so -1 in a failure message points to the query and
    // not to the table.
    static qint64 count(const char* text)
    {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(KDMusicPlayerCache::storePath()).constData(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, text, -1, &stmt, nullptr);
        const qint64 n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }
    // Builds the blob the items column holds: the records wrapped as coding objects in one list,
    // archived with that list as root. The valid case of the invalid-queue test shows that the
    // cache accepts this form.
    static QByteArray archiveOf(const QList<KDMediaInfoPtr>& list)
    {
        QVariantList values;
        for (const auto& r : list)
            values << QVariant::fromValue(foundation::CodingPtr(r));
        return foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(values));
    }
    // Gives a marker text when the file cannot be opened, so that a missing file is not taken for
    // an empty one.
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }
    // Records read from the store are new objects, so a queue from before a reload is compared
    // with one from after it by file name, not by pointer.
    static QStringList names(const QList<KDMediaInfoPtr>& list)
    {
        QStringList out;
        for (const auto& r : list)
            out << r->filename();
        return out;
    }

    std::unique_ptr<testsupport::TestHome> home;
};

} // namespace

TEST_F(MusicPlayerCacheTest, SavedQueueComesBackWithItsOrderAndNumbers)
{
    KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
    EXPECT_TRUE(cache.data().items.isEmpty()) << "an empty store gives the empty queue";
    ASSERT_TRUE(cache.canSave());
    const QList<KDMediaInfoPtr> list = records(3);
    // The same record twice: its positions are stored in ascending order.
    const Data d{list + QList<KDMediaInfoPtr>{list[1]}, {list[2], list[1], list[0], list[1]}, 3, 17, 200};
    ASSERT_TRUE(cache.save(d));

    // There is no waitForSaves() before this: the drop inside reopen() has to leave the accepted
    // save complete on disk.
    const Data& back = reopen().data();
    EXPECT_EQ(count("SELECT count(*) FROM MusicPlayer"), 1);
    // The stored play order is a list of positions in the given order t0, t1, t2, t1. Played as
    // t2, t1, t0, t1 it becomes 2, 1, 0, 3: the first t1 takes position 1, so the second one gets
    // the next free position, 3.
    EXPECT_EQ(count("SELECT count(*) FROM MusicPlayer WHERE indexes = '[2,1,0,3]'"), 1);
    EXPECT_EQ(names(back.originalItems), names(d.originalItems));
    EXPECT_EQ(names(back.items), (QStringList{"t2.mp3", "t1.mp3", "t0.mp3", "t1.mp3"}));
    // Inside one loaded queue the two lists share their objects. Looking up a play order entry in
    // originalItems with indexOf() works only because of this.
    EXPECT_EQ(back.items[0], back.originalItems[2]) << "play order entries are the given records";
    EXPECT_EQ(back.items[1], back.originalItems[1]);
    EXPECT_EQ(back.items[3], back.originalItems[3]);
    EXPECT_EQ(back.current, 3);
    EXPECT_EQ(back.startTime, 17);
    EXPECT_EQ(back.duration, 200);
}

TEST_F(MusicPlayerCacheTest, EqualStatesAreWrittenOnceAndForeignRecordsNever)
{
    KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
    const QList<KDMediaInfoPtr> list = records(2);
    const Data a{list, list, 0, 0, 0};
    const Data b{list, list, 1, 0, 0};
    ASSERT_TRUE(cache.save(a));
    // The first save has to be on disk before the statements below change the same file from
    // another connection. It also keeps that save out of the count.
    cache.waitForSaves();
    sql("CREATE TABLE writes (n INTEGER)");
    // Counts rows updated in the file instead of trusting what save() returns. It sees updates
    // only, so the test also requires that a later save changes the existing row and does not
    // insert another.
    sql("CREATE TRIGGER counted AFTER UPDATE ON MusicPlayer BEGIN INSERT INTO writes VALUES (1); END");

    EXPECT_FALSE(cache.save(a)) << "the state the store holds";
    EXPECT_TRUE(cache.save(b));
    // Equality is judged against the latest accepted state. That is b by now, so going back to a
    // is a change and is written again.
    EXPECT_TRUE(cache.save(a));
    // The foreign record is also called t0.mp3 but is another object. The next call names list[0]
    // twice although it was given once, so no position is left for its second entry. Both are
    // refused because they cannot be written as positions in the given order.
    EXPECT_FALSE(cache.save(Data{list, {list[0], records(1)[0]}, 0, 0, 0})) << "a record not in the given order";
    EXPECT_FALSE(cache.save(Data{list, {list[0], list[0]}, 0, 0, 0})) << "a record more often than given";
    cache.waitForSaves();
    // Five calls after the trigger was made, two accepted: b, then a again.
    EXPECT_EQ(count("SELECT count(*) FROM writes"), 2);
}

TEST_F(MusicPlayerCacheTest, InvalidStoredQueuesLoadEmpty)
{
    const QList<KDMediaInfoPtr> list = records(3);
    const QByteArray archive = archiveOf(list);
    // One stored row and what loading it gives. A row that does not load may still be in order:
    // without indexes it is simply an empty queue, which is why damaged is kept apart from loads.
    struct Case {
        const char* name;
        QVariant indexes;
        QVariant items;
        qint64 current;
        bool loads;
        qint64 expectedCurrent;
        bool damaged; // not an empty queue: kept aside and told
    };
    // With three records the usable indexes are 0 to 2, so 3 and -1 spoil the whole row. A current
    // of 7 or -1 does not: the queue loads and starts at 0. Missing or empty indexes mean no queue
    // even beside a full archive, while indexes without items are damage.
    const Case cases[] = {
        {"valid, resumes in range", "[2,0,1]", archive, 1, true, 1, false},
        {"current out of range", "[2,0,1]", archive, 7, true, 0, false},
        {"negative current", "[2,0,1]", archive, -1, true, 0, false},
        {"index equal to the count", "[2,0,3]", archive, 0, false, 0, true},
        {"negative index", "[2,-1,1]", archive, 0, false, 0, true},
        {"no indexes", QVariant(), archive, 0, false, 0, false},
        {"empty indexes", "[]", archive, 0, false, 0, false},
        {"indexes not numbers", "[\"a\",0,1]", archive, 0, false, 0, true},
        {"indexes not JSON", "2,0,1", archive, 0, false, 0, true},
        {"no items", "[2,0,1]", QVariant(), 0, false, 0, true},
        {"lengths differ", "[1,0]", archive, 0, false, 0, true},
        {"items not an archive", "[2,0,1]", QByteArray("not an archive"), 0, false, 0, true},
        {"archive of something else", "[0]", foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(QStringLiteral("x"))), 0, false, 0, true},
    };
    // take() hands out the entries and empties the list. What earlier tests left there would
    // otherwise be counted in the first case.
    foundation::SetAsideFiles::take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache is dropped before its file is removed, so that the next shared() makes a fresh
        // store. Each case therefore starts with an empty table.
        KDMusicPlayerCache::resetShared();
        QFile::remove(KDMusicPlayerCache::storePath());
        KDMusicPlayerCache::shared(); // makes the table
        // Dropped again so that the row goes in while no cache is loaded; the next shared() is
        // then the one that reads it.
        KDMusicPlayerCache::resetShared();
        sql("INSERT INTO MusicPlayer (current, duration, startTime, indexes, items) VALUES (?, 90, 30, ?, ?)",
            {c.current, c.indexes, c.items});
        const Data& back = KDMusicPlayerCache::shared().data();
        EXPECT_EQ(!back.items.isEmpty(), c.loads);
        if (c.loads) {
            EXPECT_EQ(names(back.items), (QStringList{"t2.mp3", "t0.mp3", "t1.mp3"}));
            EXPECT_EQ(back.current, c.expectedCurrent);
            // The stored position is kept even in the cases where current fell back to 0.
            EXPECT_EQ(back.startTime, 30);
        } else {
            EXPECT_TRUE(back.originalItems.isEmpty());
            // Only the row is bad here, the database itself works. A file that is not a database
            // refuses saves instead.
            EXPECT_TRUE(KDMusicPlayerCache::shared().canSave()) << "a bad row is overwritten by the next save";
        }
        // A row that cannot be read is copied aside with its store before
        // the next save writes over it, and told once; a later load says
        // nothing more.
        const QList<foundation::SetAsideFiles::Entry> told = foundation::SetAsideFiles::take();
        if (!c.damaged) {
            EXPECT_TRUE(told.isEmpty());
            continue;
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].kind, foundation::SetAsideFiles::Kind::Copied);
        EXPECT_EQ(told[0].file, KDMusicPlayerCache::storePath());
        EXPECT_EQ(told[0].what, QStringLiteral("music queue"));
        // Loading leaves the damaged row in the store as it was, so the copy and the store still
        // match byte for byte.
        EXPECT_EQ(fileBytes(told[0].target), fileBytes(KDMusicPlayerCache::storePath()));
        // Nothing was saved in between, so this load meets the same damaged row a second time.
        reopen();
        EXPECT_TRUE(foundation::SetAsideFiles::take().isEmpty());
    }
}

TEST_F(MusicPlayerCacheTest, OlderRowsGoWithTheNextSave)
{
    // Opening and dropping the cache makes the table, so that the rows below can be inserted from
    // outside.
    KDMusicPlayerCache::shared();
    KDMusicPlayerCache::resetShared();
    const QList<KDMediaInfoPtr> first = records(2, QStringLiteral("a"));
    // The two rows differ in names and in current, 1 here and 0 in the next, so both values show
    // which row was loaded.
    sql("INSERT INTO MusicPlayer (current, duration, startTime, indexes, items) VALUES (1, 0, 0, '[0,1]', ?)",
        {archiveOf(first)});
    sql("INSERT INTO MusicPlayer (current, duration, startTime, indexes, items) VALUES (0, 0, 0, '[0]', ?)",
        {archiveOf(records(1, QStringLiteral("b")))});
    KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
    EXPECT_EQ(names(cache.data().items), (QStringList{"a0.mp3", "a1.mp3"})) << "the first row is the queue";
    EXPECT_EQ(cache.data().current, 1);
    EXPECT_EQ(count("SELECT count(*) FROM MusicPlayer"), 2) << "nothing is deleted by loading";
    // Uses the loaded records themselves, since a save takes only records of its given order. Only
    // current changes, from 1 to 0; without a change the save would be refused as equal and
    // nothing would be written.
    const Data next{cache.data().originalItems, cache.data().items, 0, 0, 0};
    ASSERT_TRUE(cache.save(next));
    cache.waitForSaves();
    EXPECT_EQ(count("SELECT count(*) FROM MusicPlayer"), 1);
    EXPECT_EQ(reopen().data().current, 0);
}

TEST_F(MusicPlayerCacheTest, FileThatIsNotADatabaseGivesTheEmptyQueueAndStaysUntouched)
{
    KDMusicPlayerCache::resetShared();
    QFile file(KDMusicPlayerCache::storePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A SQLite file starts with a fixed header text, which this lacks. The file must not be empty
    // either, since SQLite takes an empty file for a new database.
    const QByteArray junk(8192, 'x');
    file.write(junk);
    file.close();

    foundation::SetAsideFiles::take();
    KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
    EXPECT_TRUE(cache.data().items.isEmpty());
    // This is what keeps the file untouched: with canSave() false the save below is refused, so
    // nothing is written over bytes the cache could not read.
    EXPECT_FALSE(cache.canSave());
    const QList<KDMediaInfoPtr> list = records(1);
    EXPECT_FALSE(cache.save(Data{list, list, 0, 0, 0}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);

    // Told once, with a copy kept beside it; the next start says nothing more.
    const QList<foundation::SetAsideFiles::Entry> told = foundation::SetAsideFiles::take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].kind, foundation::SetAsideFiles::Kind::Copied);
    // This is SQLite's own error text, passed on unchanged.
    EXPECT_EQ(told[0].reason, QStringLiteral("file is not a database"));
    EXPECT_EQ(fileBytes(told[0].target), junk);
    reopen();
    EXPECT_TRUE(foundation::SetAsideFiles::take().isEmpty());
    EXPECT_EQ(fileBytes(KDMusicPlayerCache::storePath()), junk);
}

TEST_F(MusicPlayerCacheTest, StoreHoldsNoPassword)
{
    auto record = std::make_shared<KDMediaInfo>();
    record->setFilename(QStringLiteral("song.mp3"));
    auto url = KNSMBURL::initWithUrl(QUrl(QStringLiteral("smb://127.0.0.1/share/song.mp3")), QStringLiteral("alice"),
                                     QStringLiteral("s3cretPassw0rd"));
    ASSERT_TRUE(url);
    record->setUrl(url);
    ASSERT_TRUE(KDMusicPlayerCache::shared().save(Data{{record}, {record}, 0, 0, 0}));
    KDMusicPlayerCache::shared().waitForSaves();
    KDMusicPlayerCache::resetShared();
    QFile file(KDMusicPlayerCache::storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Shows that the address was stored and can be found in the raw bytes. Without it, not finding
    // the password would prove nothing.
    EXPECT_TRUE(bytes.contains("smb://127.0.0.1/share/song.mp3"));
    EXPECT_FALSE(bytes.contains("s3cretPassw0rd"));
}

// A queue of 500 songs started while the disk is full is listed as a failed
// save, told as the music queue's, and lands without anything more being
// played: by the retries while the program runs, or at the latest by the one
// at quit.
TEST_F(MusicPlayerCacheTest, AQueueSavedOnAFullDiskLandsOnceThereIsRoom)
{
    using foundation::FailedSaves;
    for (const bool atQuit : {false, true}) {
        SCOPED_TRACE(atQuit ? "at quit" : "while running");
        // The cache is dropped before the home moves to the small disk, so that the next shared()
        // opens its store there.
        KDMusicPlayerCache::resetShared();
        testsupport::FullDisk disk(4 * 1024 * 1024);
        VT_SKIP_WITHOUT_FULL_DISK(disk);
        disk.makeHome();
        KDMusicPlayerCache& cache = KDMusicPlayerCache::shared();
        // The store is opened and usable before the disk is filled, so that the failure hits the
        // save and not the opening.
        ASSERT_TRUE(cache.canSave());
        ASSERT_TRUE(disk.fill());

        const QList<KDMediaInfoPtr> list = records(500);
        // True means only that the state was accepted. The write happens later, and its failure
        // shows up in FailedSaves, not here.
        ASSERT_TRUE(cache.save(Data{list, list, 7, 12, 240}));
        cache.waitForSaves();
        const QList<FailedSaves::Entry> listed = FailedSaves::listed();
        ASSERT_EQ(listed.size(), 1);
        EXPECT_EQ(listed[0].file, KDMusicPlayerCache::storePath());
        EXPECT_EQ(listed[0].kind, FailedSaves::Kind::MusicQueue);
        EXPECT_EQ(listed[0].reason, QStringLiteral("No space left on device"));

        disk.release();
        if (atQuit) {
            // The count is checked straight after this with no wait in between, so retryAll() has
            // to finish the write before it returns, as a quit needs.
            FailedSaves::retryAll();
        } else {
            FailedSaves::setRetryIntervalMs(50);
            // Waiting this way keeps the event loop running, so that the retries can happen; they
            // get up to ten seconds. The test itself saves nothing more.
            EXPECT_TRUE(QTest::qWaitFor([] { return FailedSaves::count() == 0; }, 10000));
            FailedSaves::setRetryIntervalMs(0);
            cache.waitForSaves();
        }
        EXPECT_EQ(FailedSaves::count(), 0);
        const Data& back = reopen().data();
        EXPECT_EQ(back.items.size(), 500);
        EXPECT_EQ(back.current, 7);
        EXPECT_EQ(back.startTime, 12);
        // The cache is dropped while this round's disk still exists; the disk goes at the end of
        // the loop body.
        KDMusicPlayerCache::resetShared();
    }
}
