/*
 * Checks a key-value store that devices share through a file in a sync folder. Each device is a
 * UbiquitousStore with its own state file, so one process can play several: a change goes into the
 * local view at once, synchronize() or the store itself carries it to the shared file, and other
 * stores take it in and post a notification. That exchange needs a running event loop, hence the
 * waits with waitUntil() and settle(). Entries carry a modification time, and a removal is an
 * entry too, which is what the merge tests rest on.
 */
#include "platform/foundation/UbiquitousStore.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"
#include "support/FolderEvents.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <map>
#include <memory>

using foundation::NotificationCenter;
using foundation::PropertyList;
using foundation::UbiquitousStore;

namespace {

// Runs the event loop until `done` holds or the limit passes.
bool waitUntil(const std::function<bool()>& done, int limitMs = 15000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tried before the clock, so one that already holds returns without waiting.
    // qWait() runs the event loop between tries; a plain sleep would hold back the very events for
    // which the caller waits.
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A file that cannot be opened reads as empty, so a comparison of before and after needs a check
// that there was content, as the full-disk test makes.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Counts external-change notifications per posting store and remembers, for
// each one, what the store held at that moment.
class NotificationLog {
public:
    // The null object asks for the notifications of all stores, so one log serves several devices.
    // The observer holds this, so the log must stay in place until its destructor takes the
    // observer away.
    NotificationLog()
    {
        m_token = NotificationCenter::defaultCenter().addObserver(
            UbiquitousStore::didChangeExternallyNotification(), nullptr, [this](const foundation::Notification& n) {
                auto* store = static_cast<const UbiquitousStore*>(n.object);
                ++m_counts[store];
                // Keys pile up over the notifications: one reported twice is listed twice, so a
                // match with a single name also proves a single report.
                m_changedKeys[store] += n.userInfo.value("NSUbiquitousKeyValueStoreChangedKeysKey").toStringList();
                // Called inside the notification, after the counters are brought up to date, so
                // the probe sees the store as any observer would.
                if (m_probe)
                    m_probe(n);
            });
    }
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(m_token); }
    int count(const UbiquitousStore& s) const
    {
        auto it = m_counts.find(&s);
        return it == m_counts.end() ? 0 : it->second;
    }
    int total() const
    {
        int n = 0;
        for (const auto& [store, count] : m_counts)
            n += count;
        return n;
    }
    QStringList changedKeys(const UbiquitousStore& s) const
    {
        auto it = m_changedKeys.find(&s);
        return it == m_changedKeys.end() ? QStringList() : it->second;
    }
    void setProbe(std::function<void(const foundation::Notification&)> probe) { m_probe = std::move(probe); }

private:
    NotificationCenter::Token m_token = 0;
    std::map<const UbiquitousStore*, int> m_counts;
    std::map<const UbiquitousStore*, QStringList> m_changedKeys;
    std::function<void(const foundation::Notification&)> m_probe;
};

// One sync folder and the local state of any number of devices.
class UbiquitousStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        folder = m_dir.filePath("sync");
    }
    // The name picks the state file as well as the device, so a second call with the same name,
    // once the first store has gone, is that device after a restart.
    std::unique_ptr<UbiquitousStore> device(const QString& name)
    {
        return std::make_unique<UbiquitousStore>(folder, statePath(name), name);
    }
    QString statePath(const QString& name) const { return m_dir.filePath("state-" + name + ".plist"); }
    // Lets watcher events and pending reads run their course.
    static void settle() { QTest::qWait(600); }

    QTemporaryDir m_dir;
    QString folder;
};

TEST_F(UbiquitousStoreTest, ValueSetOnOneDeviceReachesTheOtherWithOneNotification)
{
    auto a = device("A");
    auto b = device("B");
    NotificationLog log;
    QVariant seenByBWhenNotified;
    log.setProbe([&](const foundation::Notification& n) {
        if (n.object == b.get())
            seenByBWhenNotified = b->objectForKey("volume");
    });

    a->setObject(qint64(7), "volume");
    EXPECT_EQ(a->objectForKey("volume"), QVariant(qint64(7))) << "the local view changes at once";
    EXPECT_TRUE(a->synchronize());

    // B is not told to synchronize: the change has to reach it by way of the folder.
    ASSERT_TRUE(waitUntil([&] { return b->objectForKey("volume") == QVariant(qint64(7)); }));
    // Gives a second, unwanted notification time to arrive before the count is taken.
    settle();
    EXPECT_EQ(log.count(*b), 1);
    EXPECT_EQ(log.count(*a), 0) << "a device never reports its own writes";
    EXPECT_EQ(log.changedKeys(*b), QStringList{"volume"});
    EXPECT_EQ(seenByBWhenNotified, QVariant(qint64(7))) << "the view holds the change when it is reported";

    // Syncing again changes nothing and reports nothing.
    EXPECT_TRUE(a->synchronize());
    EXPECT_TRUE(b->synchronize());
    settle();
    EXPECT_EQ(log.total(), 1);
}

TEST_F(UbiquitousStoreTest, ValueSetWithoutSynchronizeIsUploadedByTheStoreItself)
{
    auto a = device("A");
    auto b = device("B");
    // A uploads on its own while waitUntil() runs the event loop, so the store has to stay alive
    // until then.
    a->setObject(QStringLiteral("later"), "k");
    EXPECT_TRUE(waitUntil([&] { return b->objectForKey("k") == QVariant(QStringLiteral("later")); }));
}

TEST_F(UbiquitousStoreTest, ASynchronizeWithNothingToAddTakesNoLockAndWritesNothing)
{
    auto a = device("A");
    a->setObject(qint64(7), "volume");
    ASSERT_TRUE(a->synchronize());
    auto b = device("B");
    ASSERT_TRUE(b->synchronize());
    ASSERT_EQ(b->objectForKey("volume"), QVariant(qint64(7)));

    // Another writer holds the folder: stores with nothing to add neither
    // wait for it nor touch the folder.
    QLockFile other(folder + "/.UbiquitousKeyValueStore.lock");
    // The path has to be the lock file that the stores themselves use; with another name they
    // would be free and the test would show nothing.
    ASSERT_TRUE(other.tryLock(0));
    // Begins after the lock is taken, so the creation of the lock file is not counted.
    testsupport::FolderEvents events(folder);
    const QByteArray before = readAll(a->sharedFilePath());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(a->synchronize());
    EXPECT_TRUE(b->synchronize());
    EXPECT_LT(timer.elapsed(), 2000); // a writer waits up to 5 s for the lock
    EXPECT_EQ(events.all(), 0);
    EXPECT_EQ(readAll(a->sharedFilePath()), before);

    // A change still goes out under the lock once it is free.
    other.unlock();
    b->setObject(qint64(8), "volume");
    EXPECT_TRUE(b->synchronize());
    EXPECT_TRUE(waitUntil([&] { return a->objectForKey("volume") == QVariant(qint64(8)); }));
}

TEST_F(UbiquitousStoreTest, NewerWriteWinsOnBothDevices)
{
    auto a = device("A");
    auto b = device("B");

    // Written in turn, each device seeing the other's value first.
    a->setObject(qint64(1), "k");
    ASSERT_TRUE(a->synchronize());
    ASSERT_TRUE(waitUntil([&] { return b->objectForKey("k") == QVariant(qint64(1)); }));
    b->setObject(qint64(2), "k");
    ASSERT_TRUE(b->synchronize());
    ASSERT_TRUE(waitUntil([&] { return a->objectForKey("k") == QVariant(qint64(2)); }));

    // Written on both sides before either syncs: the later write wins, also
    // when the older writer syncs last.
    a->setObject(QStringLiteral("older"), "c");
    // Entries keep their time in milliseconds, so the pause gives the second write a later one;
    // equal times would leave the order open.
    QTest::qWait(5);
    b->setObject(QStringLiteral("newer"), "c");
    // B's newer value is already in the file when A comes with its older one, and A has to take it
    // over, not overwrite it. B's second sync would bring any such overwriting to light.
    ASSERT_TRUE(b->synchronize());
    ASSERT_TRUE(a->synchronize());
    ASSERT_TRUE(b->synchronize());
    EXPECT_EQ(a->objectForKey("c"), QVariant(QStringLiteral("newer")));
    EXPECT_EQ(b->objectForKey("c"), QVariant(QStringLiteral("newer")));
    auto fresh = device("fresh");
    ASSERT_TRUE(fresh->synchronize());
    EXPECT_EQ(fresh->objectForKey("c"), QVariant(QStringLiteral("newer")));
    EXPECT_EQ(fresh->objectForKey("k"), QVariant(qint64(2)));
}

TEST_F(UbiquitousStoreTest, RemovalPropagatesAndStaleCopiesDoNotBringTheKeyBack)
{
    auto a = device("A");
    auto b = device("B");
    a->setObject(QStringLiteral("x"), "gone");
    a->setObject(QStringLiteral("y"), "kept");
    ASSERT_TRUE(a->synchronize());
    ASSERT_TRUE(waitUntil([&] { return b->objectForKey("gone").isValid(); }));
    ASSERT_TRUE(b->synchronize());
    // Stale copies of what existed before the removal.
    b.reset();
    // Taken while the key still exists, for the restore below. B is closed before its state is
    // copied, so C starts from a finished file that still has the key.
    const QByteArray staleShared = readAll(a->sharedFilePath());
    ASSERT_TRUE(QFile::copy(statePath("B"), statePath("C")));
    b = device("B");

    NotificationLog log;
    a->removeObjectForKey("gone");
    EXPECT_EQ(a->objectForKey("gone"), QVariant());
    ASSERT_TRUE(a->synchronize());
    ASSERT_TRUE(waitUntil([&] { return !b->objectForKey("gone").isValid(); }));
    EXPECT_FALSE(b->dictionaryRepresentation().contains("gone"));
    EXPECT_EQ(b->objectForKey("kept"), QVariant(QStringLiteral("y")));

    // A device that slept through the removal still holds the key; its sync
    // takes the removal in rather than putting the key back.
    auto c = std::make_unique<UbiquitousStore>(folder, statePath("C"), "C");
    EXPECT_EQ(c->objectForKey("gone"), QVariant(QStringLiteral("x")));
    ASSERT_TRUE(c->synchronize());
    EXPECT_EQ(c->objectForKey("gone"), QVariant());

    // A sync tool restores an old version of the shared file.
    ASSERT_TRUE(writeAll(a->sharedFilePath(), staleShared));
    settle();
    // The old file says that the key exists, but A and B remember the removal with its later time,
    // so the older entry loses.
    EXPECT_EQ(a->objectForKey("gone"), QVariant());
    EXPECT_EQ(b->objectForKey("gone"), QVariant());
    ASSERT_TRUE(b->synchronize());
    // Has no memory of the removal, so the missing key proves that the shared file itself carries
    // the mark again.
    auto fresh = device("fresh");
    ASSERT_TRUE(fresh->synchronize());
    EXPECT_EQ(fresh->objectForKey("gone"), QVariant());
    EXPECT_EQ(fresh->objectForKey("kept"), QVariant(QStringLiteral("y")));
}

TEST_F(UbiquitousStoreTest, ConcurrentWritersKeepEachOthersKeys)
{
    // Two writers in their own threads, each with its own store, race on the
    // same shared file; every key of both must be there after each round.
    // (A writer re-sends what the file lacks at its next sync, so a lost
    // update shows only in a round's last writes: hence several rounds.)
    constexpr int kRounds = 3;
    constexpr int kKeys = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // Both writers start every sync together.
        std::barrier together(2);
        // The store is made and closed within the writer's thread, and takes up the same state
        // file in the next round. Keys name writer, round and index, such as A-0-5, so no two
        // writes share one and a missing key is a lost update.
        auto writer = [&](const QString& name, int round, bool* allSynced) {
            UbiquitousStore store(folder, statePath(name), name);
            *allSynced = true;
            for (int i = 0; i < kKeys; ++i) {
                store.setObject(qint64(i), QStringLiteral("%1-%2-%3").arg(name).arg(round).arg(i));
                // Both threads must come here equally often, or one would wait for ever, so a
                // failed sync is noted and does not leave the loop. synchronize() stands first in
                // the expression below and so runs even after an earlier failure.
                together.arrive_and_wait();
                *allSynced = store.synchronize() && *allSynced;
            }
        };
        bool syncedA = false, syncedB = false;
        std::unique_ptr<QThread> ta(QThread::create(writer, QStringLiteral("A"), round, &syncedA));
        std::unique_ptr<QThread> tb(QThread::create(writer, QStringLiteral("B"), round, &syncedB));
        ta->start();
        tb->start();
        ASSERT_TRUE(ta->wait(120000));
        ASSERT_TRUE(tb->wait(120000));
        EXPECT_TRUE(syncedA);
        EXPECT_TRUE(syncedB);

        // Read the file as it stands, without adding anything of our own.
        bool ok = false;
        const QVariantMap entries =
            PropertyList::fromData(readAll(QDir(folder).filePath("UbiquitousKeyValueStore.plist")), &ok)
                .toMap()
                .value("entries")
                .toMap();
        ASSERT_TRUE(ok);
        // Keys of earlier rounds stay, so the count grows by 2 * 20 each time: 40, 80, 120.
        EXPECT_EQ(entries.size(), 2 * kKeys * (round + 1));
        for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")})
            for (int i = 0; i < kKeys; ++i)
                EXPECT_TRUE(entries.contains(QStringLiteral("%1-%2-%3").arg(name).arg(round).arg(i)))
                    << name.toStdString() << " " << i;
    }
}

TEST_F(UbiquitousStoreTest, DamagedSharedFileKeepsTheLocalViewAndIsRepairedByTheNextWrite)
{
    struct Damage {
        const char* name;
        std::function<QByteArray(const QByteArray&)> make;
    };
    const std::vector<Damage> damages = {
        {"truncated", [](const QByteArray& good) { return good.left(good.size() / 2); }},
        {"garbage", [](const QByteArray&) { return QByteArray("bplist00\xff\xff\xff garbage", 20); }},
        {"empty", [](const QByteArray&) { return QByteArray(); }},
        {"not a dictionary",
         [](const QByteArray&) { return PropertyList::toBinary(QVariantList{qint64(1), QStringLiteral("x")}); }},
        {"entries of the wrong kind",
         [](const QByteArray&) {
             return PropertyList::toBinary(QVariantMap{{"entries", QVariantMap{{"k", qint64(3)}}}});
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each kind of damage begins without folder or state; entries remembered from the one
        // before could otherwise supply the expected values.
        QDir(folder).removeRecursively();
        QFile::remove(statePath("A"));
        QFile::remove(statePath("B"));
        QFile::remove(statePath("fresh"));
        auto a = device("A");
        auto b = device("B");
        a->setObject(QStringLiteral("v"), "k");
        ASSERT_TRUE(a->synchronize());
        ASSERT_TRUE(b->synchronize());
        ASSERT_EQ(b->objectForKey("k"), QVariant(QStringLiteral("v")));

        NotificationLog log;
        const QByteArray good = readAll(a->sharedFilePath());
        ASSERT_TRUE(writeAll(a->sharedFilePath(), damage.make(good)));
        // Lets the stores notice the damaged file. A file in which k cannot be read is not a
        // removal, as that needs an entry of its own, so the views stay and no change is reported.
        settle();
        EXPECT_TRUE(b->synchronize());
        EXPECT_EQ(b->objectForKey("k"), QVariant(QStringLiteral("v")));
        EXPECT_EQ(a->objectForKey("k"), QVariant(QStringLiteral("v")));
        EXPECT_EQ(log.total(), 0);

        // A changes k2 alone, yet the new file must carry k as well, which A has to supply from
        // what it remembers.
        a->setObject(QStringLiteral("w"), "k2");
        ASSERT_TRUE(a->synchronize());
        bool ok = false;
        EXPECT_EQ(PropertyList::fromData(readAll(a->sharedFilePath()), &ok).typeId(), QMetaType::QVariantMap);
        EXPECT_TRUE(ok);
        auto fresh = device("fresh");
        ASSERT_TRUE(fresh->synchronize());
        EXPECT_EQ(fresh->objectForKey("k"), QVariant(QStringLiteral("v")));
        EXPECT_EQ(fresh->objectForKey("k2"), QVariant(QStringLiteral("w")));
    }
}

TEST_F(UbiquitousStoreTest, OneDamagedEntryDoesNotCostTheOthers)
{
    auto a = device("A");
    a->setObject(qint64(1), "good");
    ASSERT_TRUE(a->synchronize());
    bool ok = false;
    // Puts a string where an entry's dictionary belongs and leaves the rest as written, so the
    // file as a whole still reads as a property list.
    QVariantMap root = PropertyList::fromData(readAll(a->sharedFilePath()), &ok).toMap();
    ASSERT_TRUE(ok);
    QVariantMap entries = root.value("entries").toMap();
    entries.insert("bad", QStringLiteral("not an entry"));
    root.insert("entries", entries);
    ASSERT_TRUE(writeAll(a->sharedFilePath(), PropertyList::toBinary(root)));

    auto b = device("B");
    ASSERT_TRUE(b->synchronize());
    EXPECT_EQ(b->dictionaryRepresentation(), (QVariantMap{{"good", qint64(1)}}));
}

TEST_F(UbiquitousStoreTest, LocalChangesSurviveARestartBeforeTheyAreUploaded)
{
    {
        auto a = device("A");
        a->setObject(QVariantMap{{"time", qint64(42)}}, "entry");
        a->setObject(qint64(1), "removed");
        a->removeObjectForKey("removed");
    }
    // The event loop has not run since the changes, so the store's own upload had no chance. What
    // the next store shows comes from the state file, where the removed key must stay away too.
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath("UbiquitousKeyValueStore.plist")));
    auto a = device("A");
    EXPECT_EQ(a->dictionaryRepresentation(), (QVariantMap{{"entry", QVariantMap{{"time", qint64(42)}}}}));
    ASSERT_TRUE(a->synchronize());
    auto b = device("B");
    ASSERT_TRUE(b->synchronize());
    EXPECT_EQ(b->objectForKey("entry"), QVariant(QVariantMap{{"time", qint64(42)}}));
}

TEST(UbiquitousStoreFullDisk, AChangeOnAFullDiskKeepsBothFilesByteForByte)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString folder = disk.path("sync");
    const QString state = disk.path("state.plist");
    const QString shared = QDir(folder).filePath("UbiquitousKeyValueStore.plist");
    {
        UbiquitousStore a(folder, state, "A");
        a.setObject(QStringLiteral("smb://nas/share/film.mkv"), "history");
        ASSERT_TRUE(a.synchronize());
    }
    const QByteArray sharedBefore = readAll(shared);
    const QByteArray stateBefore = readAll(state);
    ASSERT_FALSE(sharedBefore.isEmpty());
    ASSERT_FALSE(stateBefore.isEmpty());

    // No room at all: the local state a store saves as it goes (at a quit).
    ASSERT_TRUE(disk.fill());
    {
        // The store closes at the end of the block with a new change and no room to save it.
        // Emptying the old file before writing the new one would lose the history, so the bytes
        // are compared.
        UbiquitousStore a(folder, state, "A");
        a.setObject(qint64(1), "played");
    }
    EXPECT_EQ(readAll(state), stateBefore);
    EXPECT_EQ(readAll(shared), sharedBefore);

    // Room for the lock file alone: the shared file.
    disk.release();
    // The space is released first, as the disk was full; now 4096 bytes stay free, so the sync
    // gets past the lock and fails at the shared file.
    ASSERT_TRUE(disk.fill(4096));
    {
        UbiquitousStore a(folder, state, "A");
        a.setObject(qint64(2), "played");
        EXPECT_FALSE(a.synchronize());
        EXPECT_EQ(readAll(shared), sharedBefore);
        EXPECT_EQ(a.objectForKey("history"), QVariant(QStringLiteral("smb://nas/share/film.mkv")));
    }
    EXPECT_EQ(readAll(shared), sharedBefore);

    // With room again the change goes out.
    disk.release();
    // The change is made anew with the value 3, so what B reads at the end comes from this sync
    // and not from the attempts with 1 and 2.
    UbiquitousStore a(folder, state, "A");
    a.setObject(qint64(3), "played");
    EXPECT_TRUE(a.synchronize());
    UbiquitousStore b(folder, disk.path("state-B.plist"), "B");
    ASSERT_TRUE(b.synchronize());
    EXPECT_EQ(b.objectForKey("history"), QVariant(QStringLiteral("smb://nas/share/film.mkv")));
    EXPECT_EQ(b.objectForKey("played"), QVariant(qint64(3)));
}

// A sync folder that cannot take the lock file is reported with the system's
// reason, not as a folder another writer holds.
QStringList g_warnings;
// A message handler is a plain function without captures, hence the global list. While it is
// installed, messages are kept or dropped here and not printed.
void keepWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

TEST(UbiquitousStoreFullDisk, AFolderThatCannotTakeTheLockIsReportedWithItsRealCause)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString folder = disk.path("sync");
    UbiquitousStore a(folder, disk.path("state.plist"), "A");
    a.setObject(QStringLiteral("smb://nas/share/film.mkv"), "history");
    // Creates the folder while there is room, so the failure below concerns the lock file and not
    // a missing folder.
    ASSERT_TRUE(a.synchronize());
    a.setObject(qint64(1), "played");
    ASSERT_TRUE(disk.fill());

    g_warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QElapsedTimer timer;
    timer.start();
    const bool synchronized = a.synchronize();
    const qint64 took = timer.elapsed();
    qInstallMessageHandler(previous);
    EXPECT_FALSE(synchronized);
    const QString log = g_warnings.join(u'\n');
    EXPECT_FALSE(log.contains(QStringLiteral("locked by another writer"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("The sync folder cannot be written"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device"))) << log.toStdString();
    // A held lock is waited for up to 5 seconds; staying below 4 shows that the store did not sit
    // through that wait.
    EXPECT_LT(took, 4000) << "no wait for a writer that does not exist";
    // No trial file of this kind may stay behind. Hidden is needed, as names with a leading dot
    // are otherwise left out of the listing.
    EXPECT_TRUE(QDir(folder).entryList({QStringLiteral("*.probe-*")}, QDir::Hidden | QDir::Files).isEmpty());

    // Another writer holding the lock is still named as such.
    disk.release();
    QLockFile other(folder + "/.UbiquitousKeyValueStore.lock");
    ASSERT_TRUE(other.tryLock(0));
    g_warnings.clear();
    qInstallMessageHandler(keepWarning);
    // The change to "played" has not gone out yet, so this sync needs the lock; with nothing to
    // add it would succeed without one.
    EXPECT_FALSE(a.synchronize());
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.join(u'\n').contains(QStringLiteral("locked by another writer")));
}

TEST_F(UbiquitousStoreTest, ValuesAreNormalisedPropertyListsAndNullRemoves)
{
    auto a = device("A");
    a->setObject(int(5), "int");
    // No sync has run, so the widening from int to 64 bits happens as the value is set.
    EXPECT_EQ(a->objectForKey("int").typeId(), QMetaType::LongLong);
    a->setObject(QStringList{"x", "y"}, "list");
    EXPECT_EQ(a->objectForKey("list"), QVariant(QVariantList{QStringLiteral("x"), QStringLiteral("y")}));
    // The key already holds 5, which shows that an unsuitable value leaves the old one in place,
    // unlike the null value below, which clears it.
    a->setObject(QVariant::fromValue(QPoint(1, 2)), "int"); // not a property list: ignored
    EXPECT_EQ(a->objectForKey("int"), QVariant(qint64(5)));
    a->setObject(QVariant(), "int");
    EXPECT_FALSE(a->objectForKey("int").isValid());
    EXPECT_EQ(a->dictionaryRepresentation().keys(), QStringList{"list"});
}

TEST(UbiquitousDefaultStoreTest, FolderComesFromTheSettingElseTheLibrary)
{
    testsupport::TestHome home;
    // Forgets a default store that an earlier test may have made, so that the next call works out
    // its folder afresh.
    UbiquitousStore::resetDefaultStore();
    EXPECT_EQ(UbiquitousStore::defaultStore().syncFolder(), foundation::AppHome::libraryPath() + "/Sync");
    UbiquitousStore::resetDefaultStore();

    QTemporaryDir elsewhere;
    const QString chosen = elsewhere.filePath("Shared/Vantroc");
    foundation::UserDefaults::standardUserDefaults().setObject(chosen, "UbiquitousStoreFolder");
    // The setting has to be in place before this first call after the reset, since that is when
    // the folder is chosen.
    UbiquitousStore& store = UbiquitousStore::defaultStore();
    EXPECT_EQ(store.syncFolder(), chosen);
    store.setObject(QStringLiteral("v"), "k");
    ASSERT_TRUE(store.synchronize());
    EXPECT_TRUE(QFileInfo::exists(chosen + "/UbiquitousKeyValueStore.plist"));
    UbiquitousStore::resetDefaultStore();
    EXPECT_EQ(UbiquitousStore::defaultStore().objectForKey("k"), QVariant(QStringLiteral("v")));
    // Keeps later tests from getting a store tied to this temporary folder.
    UbiquitousStore::resetDefaultStore();
}

} // namespace

TEST_F(UbiquitousStoreTest, RemovalMarksOlderThanNinetyDaysAreDroppedWhenTheFilesAreWritten)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The product starts in 64 bits, as the ages need them: 200 days are 17,280,000,000 ms, beyond
    // a 32-bit int.
    const qint64 day = qint64(24) * 60 * 60 * 1000;
    auto removal = [](qint64 modified) {
        return QVariantMap{{"modified", modified}, {"device", QStringLiteral("Z")}, {"removed", true}};
    };
    auto value = [](qint64 modified, qint64 v) {
        return QVariantMap{{"modified", modified}, {"device", QStringLiteral("Z")}, {"value", v}};
    };
    auto fileWith = [](const QVariantMap& entries) {
        return PropertyList::toBinary(QVariantMap{{"format", qint64(1)}, {"entries", entries}});
    };
    // QVariantMap hands out its keys sorted, so the result can be compared with a list written in
    // that order.
    auto keysIn = [](const QString& path) {
        bool ok = false;
        const QVariantMap root = PropertyList::fromData(readAll(path), &ok).toMap();
        EXPECT_TRUE(ok) << path.toStdString();
        return root.value("entries").toMap().keys();
    };
    // Marks of both ages in the shared file and in this device's own state,
    // and an old mark that still removes an older value held here.
    ASSERT_TRUE(QDir().mkpath(folder));
    // The mark for "stale here" is 100 days old and the value in A's state 150, so the mark wins
    // and is then itself too old to keep. Merging has to come before dropping: with the mark gone
    // first, the 7 would survive. "kept" is 300 days old and stays, as the age limit applies to
    // marks and not to values.
    ASSERT_TRUE(writeAll(folder + "/UbiquitousKeyValueStore.plist",
                         fileWith({{"old shared", removal(now - 200 * day)},
                                   {"recent shared", removal(now - 10 * day)},
                                   {"stale here", removal(now - 100 * day)},
                                   {"kept", value(now - 300 * day, 1)}})));
    // 91 and 89 days lie on either side of the limit, a whole day from it, so the running time of
    // the test does not matter.
    ASSERT_TRUE(writeAll(statePath("A"), PropertyList::toBinary(QVariantMap{
                                             {"format", qint64(1)},
                                             {"device", QStringLiteral("A")},
                                             {"entries", QVariantMap{{"old local", removal(now - 91 * day)},
                                                                     {"recent local", removal(now - 89 * day)},
                                                                     {"stale here", value(now - 150 * day, 7)}}}})));

    auto a = device("A");
    EXPECT_EQ(a->objectForKey("stale here"), QVariant(qint64(7)));
    a->setObject(qint64(2), "new");
    ASSERT_TRUE(a->synchronize());

    const QStringList expected{"kept", "new", "recent local", "recent shared"};
    EXPECT_EQ(keysIn(a->sharedFilePath()), expected);
    // The state file ends up with the same keys: it has taken in the shared entries and dropped
    // its own old mark.
    EXPECT_EQ(keysIn(statePath("A")), expected);
    EXPECT_FALSE(a->objectForKey("stale here").isValid());
    EXPECT_EQ(a->dictionaryRepresentation(), (QVariantMap{{"kept", qint64(1)}, {"new", qint64(2)}}));
}
