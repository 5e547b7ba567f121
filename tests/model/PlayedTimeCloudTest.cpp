// The cloud mirror of the played-time store: entry keys and values, pushing,
// the merge rules, damaged entries, eviction, reset, delivery of outside
// changes from another thread, and two machines sharing one sync folder (the
// second machine is this test executable run again as another process).
#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/NSStringAdditions.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

#include "support/TestHome.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using foundation::NotificationCenter;
using foundation::UbiquitousStore;
using net::Reachability;

namespace {

// Tests reach a cloud entry through the mirror's own key function, so expectations follow that
// function; what it computes is pinned down in the SHA256String test below.
QString key(const QString& pathID)
{
    return KNPlayedTimeCloudSettings::keyForVideoID(pathID);
}

// A local record with a hand-picked update time, so that a test decides which side is newer
// instead of leaving it to the clock. The duration is fixed at 1000 and no track is set; without a
// name the record has no name identity.
KNVideoTimePtr record(double update, qint32 time, const QString& nameID = QString())
{
    auto r = std::make_shared<KNVideoTime>();
    r->updateWithTime(time, 1000, std::nullopt, std::nullopt, update);
    r->setNameID(KNNameID::nameIDWithStringValue(nameID));
    return r;
}

// The raw dictionary as the cloud holds it, without the optional track and name keys. Tests put it
// straight into the store, past the mirror, as if another machine had uploaded it. The duration
// matches the one record() uses.
QVariantMap entry(const QString& pathID, double update, qint32 time)
{
    return {{QStringLiteral("videoID"), pathID},
            {QStringLiteral("time"), qint64(time)},
            {QStringLiteral("duration"), qint64(1000)},
            {QStringLiteral("update"), update}};
}

// Runs the event loop until `done` holds or a generous limit passes; the
// result says whether it held.
template <class F>
bool processEventsUntil(F done, int limitMs = 20000)
{
    // The condition is tested before the deadline on each pass, so one that already holds returns
    // true without running the loop, and one that comes true during the last pass still counts.
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns as soon as nothing is pending, so without this pause the loop
        // would spin at full speed while it waits.
        QThread::msleep(5);
    }
    return true;
}

TEST(SHA256String, UpperCaseHexOfUtf8Bytes)
{
    // The expected digest is a fixed literal and not a second computation, so a change of hash, of
    // text encoding or of letter case fails here. Such a change would also put every existing
    // cloud entry out of reach under its old key.
    EXPECT_EQ(SHA256String(QStringLiteral("abc")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_EQ(key(QStringLiteral("abc")), SHA256String(QStringLiteral("abc")));
    // UTF-8, not Latin-1 or UTF-16: "é" is the two bytes C3 A9.
    EXPECT_EQ(SHA256String(QString::fromUtf8("\xC3\xA9")),
              QString::fromLatin1(QCryptographicHash::hash("\xC3\xA9", QCryptographicHash::Sha256).toHex().toUpper()));
    // A null string is hashed like any other: 32 digest bytes give 64 hex digits, so the result is
    // not empty.
    EXPECT_EQ(SHA256String(QString()).size(), 64);
}

// Device A: a fresh home, a sync folder of its own and a store made on it.
class PlayedTimeCloud : public ::testing::Test {
protected:
    // The shared objects left by an earlier test go first, so that the ones made during this test
    // start from the fresh home and from m_store. The fixture keeps ownership of the store; the
    // mirror is handed a plain pointer.
    PlayedTimeCloud()
    {
        resetAll();
        Reachability::setStatusOverride(Reachability::ReachableViaWiFi);
        // The sync folder is what the machines share. The state file and the device name belong to
        // one machine, which is why otherDeviceView() uses a different pair on the same folder.
        m_store = std::make_unique<UbiquitousStore>(m_sync.path(), m_home.path() + QStringLiteral("/state-A.plist"),
                                                    QStringLiteral("device-A"));
        KNPlayedTimeCloudSettings::setStoreForTesting(m_store.get());
    }
    // The body runs before the members are destroyed, so the mirror is dropped while m_store is
    // still alive, and the pointer to m_store is cleared before it would dangle. Clearing the
    // override keeps the Wi-Fi setting out of later tests.
    ~PlayedTimeCloud() override
    {
        resetAll();
        KNPlayedTimeCloudSettings::setStoreForTesting(nullptr);
        Reachability::setStatusOverride(std::nullopt);
    }
    // The mirror goes first because it works on the other two: it merges into the played-time
    // records and writes to the cloud store.
    static void resetAll()
    {
        KNPlayedTimeCloudSettings::resetShared();
        KNPlayedTimeSettings::resetShared();
        UbiquitousStore::resetDefaultStore();
    }

    // Another machine's view of the same sync folder, after taking in what
    // was uploaded.
    QVariantMap otherDeviceView()
    {
        // This store sees what m_store has uploaded to the folder, not what m_store merely holds.
        // A key missing from the result therefore shows that no upload took place, which the tests
        // off Wi-Fi and on eviction rely on.
        UbiquitousStore other(m_sync.path(), m_home.path() + QStringLiteral("/state-B.plist"),
                              QStringLiteral("device-B"));
        other.synchronize();
        return other.dictionaryRepresentation();
    }

    // Members are destroyed in reverse order, so the store goes before the two directories it was
    // given paths in.
    testsupport::TestHome m_home;
    QTemporaryDir m_sync;
    std::unique_ptr<UbiquitousStore> m_store;
};

// The whole map is compared, so a surplus key fails as well as a missing or wrong one. The update
// time has a fraction to show that it stays a double, and the name identity joins name and size
// into one string, Film and 42 giving Film/42.
TEST_F(PlayedTimeCloud, EntryHoldsEveryFieldAndOnlyTracksAndNamesThatExist)
{
    KNPlayedTimeCloudSettings& mirror = KNPlayedTimeCloudSettings::shared();
    auto full = std::make_shared<KNVideoTime>();
    full->updateWithTime(61, 3600, 2, 7, 750000000.5);
    full->setNameID(KNNameID::nameIDWithFilename(QStringLiteral("Film"), 42));
    const QVariantMap expected{{QStringLiteral("videoID"), QStringLiteral("smb://nas/Film.mkv")},
                               {QStringLiteral("time"), qint64(61)},
                               {QStringLiteral("duration"), qint64(3600)},
                               {QStringLiteral("update"), 750000000.5},
                               {QStringLiteral("audioTrackId"), qint64(2)},
                               {QStringLiteral("subtitlesTrackId"), qint64(7)},
                               {QStringLiteral("nameID"), QStringLiteral("Film/42")}};
    EXPECT_EQ(mirror.dictionaryForVideoID(QStringLiteral("smb://nas/Film.mkv"), full), expected);

    // Absent tracks and an absent name leave their keys out altogether instead of storing a null
    // or a zero. The keys of a QVariantMap come sorted, hence the alphabetical expectation.
    const QVariantMap bare = mirror.dictionaryForVideoID(QStringLiteral("p"), record(9.25, 3));
    EXPECT_EQ(bare.keys(), (QStringList{QStringLiteral("duration"), QStringLiteral("time"), QStringLiteral("update"),
                                        QStringLiteral("videoID")}));
}

// The test itself neither creates the mirror nor synchronises: setVideo alone has to write the
// entry to the store and, on Wi-Fi, get it uploaded before it returns.
TEST_F(PlayedTimeCloud, RecordingOnWiFiReachesOtherMachinesAtOnce)
{
    const KNVideoIDPtr id = KNVideoID::videoIDWithPath(QStringLiteral("ftp://host/a.mp4"), QStringLiteral("a"), 9);
    KNPlayedTimeSettings::shared().setVideo(id, 12, 120, 1, std::nullopt);
    const QVariantMap local = m_store->objectForKey(key(id->pathID())).toMap();
    EXPECT_EQ(local.value(QStringLiteral("time")).toInt(), 12);
    EXPECT_EQ(local.value(QStringLiteral("nameID")).toString(), QStringLiteral("a/9"));
    // Comparing the complete maps also shows that the numbers and strings come through the shared
    // folder unchanged.
    EXPECT_EQ(otherDeviceView().value(key(id->pathID())).toMap(), local);
}

TEST_F(PlayedTimeCloud, RecordingOffWiFiAsksForNoSynchronise)
{
    // Each status records a path of its own, so the second pass cannot be satisfied by what the
    // first one left. The entry must be in this machine's store both times; just the upload is
    // held back.
    for (Reachability::Status status : {Reachability::ReachableViaWWAN, Reachability::NotReachable}) {
        Reachability::setStatusOverride(status);
        const QString path = QStringLiteral("video-%1").arg(int(status));
        KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(path), 5, 50, std::nullopt, std::nullopt);
        EXPECT_TRUE(m_store->objectForKey(key(path)).isValid()) << status;
        EXPECT_FALSE(otherDeviceView().contains(key(path))) << status;
    }
}

TEST_F(PlayedTimeCloud, MergeKeepsTheNewerSideOfEachVideo)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    KNPlayedTimeCloudSettings& mirror = KNPlayedTimeCloudSettings::shared();
    // The three records and three entries cover each case of the merge: x is newer in the cloud
    // (2000 against 1000), y is newer here (3000 against 2500), and each side has one video the
    // other lacks.
    store.replaceRecodrs({{QStringLiteral("x"), record(1000, 10, QStringLiteral("X/1"))},
                          {QStringLiteral("y"), record(3000, 30)},
                          {QStringLiteral("local-only"), record(500, 5)}});
    m_store->setObject(entry(QStringLiteral("x"), 2000, 20), key(QStringLiteral("x")));
    m_store->setObject(entry(QStringLiteral("y"), 2500, 25), key(QStringLiteral("y")));
    m_store->setObject(entry(QStringLiteral("cloud-only"), 1500, 15), key(QStringLiteral("cloud-only")));

    QStringList announced;
    bool offMain = false;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The null sender accepts notifications from any object. The handler captures the two locals
    // above by reference, so it has to be removed before they go out of scope.
    const auto token = center.addObserver(KNPlayedTimeSettings::updatedNotification(), nullptr,
                                          [&](const foundation::Notification& n) {
                                              announced.append(n.value.value<KNVideoIDPtr>()->pathID());
                                              offMain |= QThread::currentThread() != qApp->thread();
                                          });
    // Called without an argument, the merge is done by the time the call returns, which is why the
    // results can be checked without running the event loop.
    mirror.storeDidChange();
    center.removeObserver(token);

    const KNPlayedTimeSettings::Records& merged = store.allRecodrs();
    // This must stop the test on a mismatch, because the lines below dereference the records found
    // under these keys.
    ASSERT_EQ(merged.keys(), (QStringList{QStringLiteral("cloud-only"), QStringLiteral("local-only"),
                                         QStringLiteral("x"), QStringLiteral("y")}));
    EXPECT_EQ(merged.value(QStringLiteral("x"))->info()->time(), 20);  // cloud newer
    EXPECT_FALSE(merged.value(QStringLiteral("x"))->nameID());         // the cloud entry carried none
    EXPECT_EQ(merged.value(QStringLiteral("y"))->info()->time(), 30);  // local newer
    EXPECT_EQ(merged.value(QStringLiteral("cloud-only"))->info()->time(), 15);
    EXPECT_DOUBLE_EQ(merged.value(QStringLiteral("cloud-only"))->update(), 1500);

    // The newer local record went to the cloud without any recording.
    EXPECT_EQ(m_store->objectForKey(key(QStringLiteral("y"))).toMap().value(QStringLiteral("time")).toInt(), 30);
    // The older local x, with time 10, must not overwrite the newer entry while y travels the
    // other way.
    EXPECT_EQ(m_store->objectForKey(key(QStringLiteral("x"))).toMap().value(QStringLiteral("time")).toInt(), 20);
    EXPECT_TRUE(m_store->objectForKey(key(QStringLiteral("local-only"))).isValid());

    // Every local record and every cloud entry is announced.
    announced.sort();
    // x and y stand on both sides and are announced twice, the other two once: three local records
    // and three cloud entries give six announcements.
    EXPECT_EQ(announced, (QStringList{QStringLiteral("cloud-only"), QStringLiteral("local-only"), QStringLiteral("x"),
                                      QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("y")}));
    EXPECT_FALSE(offMain);
    // A lookup by name now follows the merged records.
    EXPECT_FALSE(store.timeForNameId(KNNameID::nameIDWithStringValue(QStringLiteral("X/1"))));
}

// 480 local and 40 cloud records make 520, so 20 have to go. The oldest 20 are local-0 to local-17
// (1000 to 1017) together with cloud-0 (1000.5) and cloud-1 (1012.5), so both sides lose records
// and neither can be favoured as a whole.
TEST_F(PlayedTimeCloud, MergeKeepsThe500NewestOfBothSides)
{
    KNPlayedTimeSettings::Records local;
    QList<QPair<double, QString>> all;
    for (int i = 0; i < 480; ++i) {
        const QString path = QStringLiteral("local-%1").arg(i);
        local.insert(path, record(1000 + i, i));
        all.append({1000.0 + i, path});
    }
    for (int i = 0; i < 40; ++i) {
        const QString path = QStringLiteral("cloud-%1").arg(i);
        // Local times are whole numbers and cloud times end in .5, so no two are equal and the
        // expected 500 do not depend on how ties are broken.
        const double update = 1000.5 + i * 12; // spread among the local ones
        m_store->setObject(entry(path, update, i), key(path));
        all.append({update, path});
    }
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QStringList expected;
    QStringList expectedKeys;
    for (int i = 0; i < 500; ++i) {
        expected.append(all.at(i).second);
        expectedKeys.append(key(all.at(i).second));
    }
    // The lists are in order of age up to here, while the maps they are compared with return
    // sorted keys. The hashed keys sort differently from the paths, so each list is sorted by
    // itself.
    expected.sort();
    expectedKeys.sort();

    KNPlayedTimeSettings::shared().replaceRecodrs(local);
    KNPlayedTimeCloudSettings::shared().storeDidChange();

    EXPECT_EQ(KNPlayedTimeSettings::shared().allRecodrs().keys(), expected);
    EXPECT_EQ(m_store->dictionaryRepresentation().keys(), expectedKeys);
    // The merge leaves uploading to the store's own schedule; once it has
    // uploaded, the other machine sees the same set.
    m_store->synchronize();
    EXPECT_EQ(otherDeviceView().keys(), expectedKeys);
}

// Each damaged dictionary is close to a valid entry, so that one fault at a time decides. The
// single good entry shows that the merge goes on past the others instead of giving up at the
// first.
TEST_F(PlayedTimeCloud, EntriesOfTheWrongShapeAreSkipped)
{
    const QString good = QStringLiteral("good");
    m_store->setObject(entry(good, 10, 1), key(good));
    m_store->setObject(QStringLiteral("not a dictionary"), QStringLiteral("K1"));
    m_store->setObject(QVariantMap{{QStringLiteral("time"), 5}}, QStringLiteral("K2")); // no videoID
    QVariantMap numberPath = entry(QStringLiteral("p3"), 10, 1);
    // A QVariant would turn this number into the text 3 on request. The entry is skipped just the
    // same, so the stored type has to be checked and not merely converted.
    numberPath.insert(QStringLiteral("videoID"), 3);
    m_store->setObject(numberPath, QStringLiteral("K3"));
    QVariantMap textTime = entry(QStringLiteral("p4"), 10, 1);
    // The text 12 converts to a number without complaint, yet a time stored as text counts as
    // damage.
    textTime.insert(QStringLiteral("time"), QStringLiteral("12"));
    m_store->setObject(textTime, QStringLiteral("K4"));
    QVariantMap numberName = entry(QStringLiteral("p5"), 10, 1);
    // The name identity may be missing, but if it is present it must be a string; a wrong type
    // rejects the whole entry and not just the name.
    numberName.insert(QStringLiteral("nameID"), 5);
    m_store->setObject(numberName, QStringLiteral("K5"));
    QVariantMap listTrack = entry(QStringLiteral("p6"), 10, 1);
    // An optional track follows the same rule: absent is fine, a list in its place is not.
    listTrack.insert(QStringLiteral("audioTrackId"), QVariantList{1});
    m_store->setObject(listTrack, QStringLiteral("K6"));
    QVariantMap textUpdate = entry(QStringLiteral("p7"), 10, 1);
    // A plain conversion of this text would yield 0 and make the entry look like a very old record
    // instead of a damaged one.
    textUpdate.insert(QStringLiteral("update"), QStringLiteral("soon"));
    m_store->setObject(textUpdate, QStringLiteral("K7"));

    // A local record whose cloud entry is damaged replaces that entry.
    const QString damagedPath = QStringLiteral("repaired");
    m_store->setObject(QStringLiteral("garbage"), key(damagedPath));
    // The garbage has no update time to compare with, so the local record wins although its own
    // time is as low as 5.
    KNPlayedTimeSettings::shared().replaceRecodrs({{damagedPath, record(5, 50)}});

    KNPlayedTimeCloudSettings::shared().storeDidChange();
    EXPECT_EQ(KNPlayedTimeSettings::shared().allRecodrs().keys(), (QStringList{good, damagedPath}));
    EXPECT_EQ(m_store->objectForKey(key(damagedPath)).toMap().value(QStringLiteral("time")).toInt(), 50);
}

// v7 has update time 1 and the others 100 or more, so it is the one to go when a 501st video is
// recorded. Its removal has to reach the cloud too, or the entry would remain there for other
// machines.
TEST_F(PlayedTimeCloud, EvictedRecordLeavesTheCloudAndDoesNotComeBack)
{
    KNPlayedTimeSettings::Records records;
    for (int i = 0; i < 500; ++i)
        records.insert(QStringLiteral("v%1").arg(i), record(i == 7 ? 1 : 100 + i, i));
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    KNPlayedTimeCloudSettings& mirror = KNPlayedTimeCloudSettings::shared();
    store.replaceRecodrs(records);
    // Both sides start with the same 500 records, and the assertion below makes sure that v7
    // really was in the cloud before its absence is taken as proof of removal.
    mirror.replaceRecords(records);
    ASSERT_TRUE(m_store->objectForKey(key(QStringLiteral("v7"))).isValid());

    store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("new")), 1, 10, std::nullopt, std::nullopt);
    EXPECT_FALSE(m_store->objectForKey(key(QStringLiteral("v7"))).isValid());
    EXPECT_FALSE(otherDeviceView().contains(key(QStringLiteral("v7"))));

    // A merge right after the eviction finds the same 500 videos on both sides, so it must neither
    // bring v7 back nor change either count.
    mirror.storeDidChange();
    EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("v7")));
    EXPECT_EQ(store.allRecodrs().size(), 500);
    EXPECT_EQ(m_store->dictionaryRepresentation().size(), 500);
}

TEST_F(PlayedTimeCloud, ResetLeavesExactlyThePlaceholdersInTheCloud)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("a")), 1, 10, std::nullopt, std::nullopt);
    // This entry is put into the cloud alone and has not been merged, so the local store does not
    // know it. Its disappearance shows that a reset replaces the whole cloud content and not just
    // the entries of local records.
    m_store->setObject(entry(QStringLiteral("b"), 5, 5), key(QStringLiteral("b")));
    store.resetPlayedTimeRecords();

    QStringList expected;
    for (int i = 0; i < 500; ++i)
        expected.append(key(QStringLiteral("Dummy-%1").arg(i)));
    expected.sort();
    EXPECT_EQ(m_store->dictionaryRepresentation().keys(), expected);
    EXPECT_EQ(otherDeviceView().keys(), expected); // synchronised on Wi-Fi
}

TEST_F(PlayedTimeCloud, StartUpMergesTheCloudIntoTheLocalStore)
{
    m_store->setObject(entry(QStringLiteral("from-cloud"), 10, 4), key(QStringLiteral("from-cloud")));
    // The first call creates the mirror, which schedules its merge for the event loop; the entry
    // has to be in the store before that, and the test has to run the loop to see it arrive.
    KNPlayedTimeCloudSettings::shared();
    EXPECT_TRUE(processEventsUntil(
        [] { return KNPlayedTimeSettings::shared().allRecodrs().contains(QStringLiteral("from-cloud")); }));
}

TEST_F(PlayedTimeCloud, OutsideChangeFromAnotherThreadMergesOnTheMainThread)
{
    KNPlayedTimeCloudSettings::shared();
    QCoreApplication::processEvents(); // the start-up merge
    // The entry is added after the start-up merge has run, so nothing but the notification posted
    // below can bring it into the local store.
    m_store->setObject(entry(QStringLiteral("late"), 10, 4), key(QStringLiteral("late")));

    std::vector<bool> onMain;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver(KNPlayedTimeSettings::updatedNotification(), nullptr,
                                          [&](const foundation::Notification&) {
                                              onMain.push_back(QThread::currentThread() == qApp->thread());
                                          });
    // The notification is posted from a plain worker thread, which has to hand the merge over to
    // the main thread.
    std::thread poster([] {
        NotificationCenter::defaultCenter().postNotification(UbiquitousStore::didChangeExternallyNotification());
    });
    // Once the thread has been joined the notification has been delivered, and the main event loop
    // has not run since. A merge done directly on the worker would therefore already show in the
    // next check.
    poster.join();
    EXPECT_FALSE(KNPlayedTimeSettings::shared().allRecodrs().contains(QStringLiteral("late")));
    EXPECT_TRUE(processEventsUntil(
        [] { return KNPlayedTimeSettings::shared().allRecodrs().contains(QStringLiteral("late")); }));
    center.removeObserver(token);
    // all_of holds for an empty range, so without this check the next one would pass even if no
    // notification had come.
    ASSERT_FALSE(onMain.empty());
    EXPECT_TRUE(std::all_of(onMain.begin(), onMain.end(), [](bool b) { return b; }));
}

TEST_F(PlayedTimeCloud, MirrorGoneBeforeAScheduledMergeRunsIsHarmless)
{
    // The form with an argument queues the merge instead of running it. The mirror is then
    // destroyed while the merge waits in the event loop, and running the loop must neither touch
    // the dead object nor disturb the records.
    KNPlayedTimeCloudSettings::shared().storeDidChange(nullptr);
    KNPlayedTimeCloudSettings::resetShared();
    KNPlayedTimeSettings::shared().replaceRecodrs({{QStringLiteral("kept"), record(1, 1)}});
    QCoreApplication::processEvents();
    EXPECT_TRUE(KNPlayedTimeSettings::shared().allRecodrs().contains(QStringLiteral("kept")));
}

// ---------------------------------------------------------------------------
// Two machines on one sync folder. Device B is this executable run again with
// its own home (VANTROC_HOME) whose user defaults name the shared folder; the
// step to take comes in PLAYEDTIME_DEVICE_B_STEP.

const char* const kStepVariable = "PLAYEDTIME_DEVICE_B_STEP";

// Device B's side. Disabled so that it runs only when started on purpose.
TEST(PlayedTimeDeviceB, DISABLED_Step)
{
    // Without both variables this is not a run as device B, and the test skips before it touches
    // any shared state.
    const QString step = qEnvironmentVariable(kStepVariable);
    const QString home = qEnvironmentVariable("VANTROC_HOME");
    if (step.isEmpty() || home.isEmpty())
        GTEST_SKIP() << "runs only as device B of PlayedTimeTwoDevices";
    // The order matters. The home is set first because the user defaults are read from it, and the
    // defaults are reset before the default store because they name the shared folder. Clearing
    // the test store makes the mirror use that default store.
    foundation::AppHome::setPath(home);
    foundation::UserDefaults::resetStandardUserDefaults();
    UbiquitousStore::resetDefaultStore();
    KNPlayedTimeCloudSettings::setStoreForTesting(nullptr);
    Reachability::setStatusOverride(Reachability::ReachableViaWiFi);

    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    KNPlayedTimeCloudSettings::shared(); // synchronises and schedules the start-up merge
    QCoreApplication::processEvents();

    const KNVideoIDPtr shared = KNVideoID::videoIDWithPath(QStringLiteral("shared"));
    // The lookup comes after the start-up merge and before the step changes anything, so it shows
    // what device B received from the folder and its own saved records.
    const KNVideoTimeInfoPtr info = store.videoInfoForVideoID(shared);
    if (step == QLatin1String("play")) {
        // A's recording arrived. B plays 499 other videos off Wi-Fi (kept in
        // its local store), then the shared one further on Wi-Fi, which
        // uploads everything.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->time(), 100);
        Reachability::setStatusOverride(Reachability::ReachableViaWWAN);
        // B begins with film-A and shared. After 498 more videos it holds 500, and the 499th
        // pushes out film-A, which A recorded just before shared. The later recording of shared
        // updates an existing record and evicts nothing.
        for (int i = 0; i < 499; ++i)
            store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("B-%1").arg(i)), i, 1000, std::nullopt,
                           std::nullopt);
        Reachability::setStatusOverride(Reachability::ReachableViaWiFi);
        store.setVideo(shared, 200, 1000, std::nullopt, std::nullopt);
        EXPECT_EQ(store.allRecodrs().size(), 500);
        EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("film-A"))); // the oldest, evicted
    } else if (step == QLatin1String("check")) {
        // A played the video again since; its newer position wins here too.
        ASSERT_TRUE(info);
        EXPECT_EQ(info->time(), 300);
        EXPECT_LE(store.allRecodrs().size(), 500);
    } else if (step == QLatin1String("reset")) {
        // Wi-Fi is still on at this point, so the reset uploads the placeholders before this
        // process ends.
        store.resetPlayedTimeRecords();
    } else {
        FAIL() << step.toStdString();
    }
    KNPlayedTimeCloudSettings::resetShared();
    KNPlayedTimeSettings::resetShared();
    UbiquitousStore::resetDefaultStore();
}

// Device A is the fixture's usual setup inside this process. Device B needs a process of its own
// because the settings, the mirror and the default store are shared objects that exist once per
// process.
class PlayedTimeTwoDevices : public PlayedTimeCloud {
protected:
    PlayedTimeTwoDevices()
    {
        // B's home, its user defaults naming the shared folder.
        foundation::UserDefaults defaults(m_homeB.path() + QStringLiteral("/Library/Preferences/com.vantroc.Vantroc.plist"));
        // The folder has to exist before synchronize() writes the defaults file into it.
        QDir().mkpath(m_homeB.path() + QStringLiteral("/Library/Preferences"));
        defaults.setObject(m_sync.path(), QStringLiteral("UbiquitousStoreFolder"));
        // A constructor cannot use the fatal assertions, since they return from the function, so a
        // failure is reported here and the test goes on.
        EXPECT_TRUE(defaults.synchronize());
    }

    // Runs one step of device B and reports whether it passed.
    ::testing::AssertionResult runDeviceB(const char* step)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VANTROC_HOME"), m_homeB.path());
        env.insert(QString::fromLatin1(kStepVariable), QString::fromLatin1(step));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The first option is needed because the step carries the DISABLED_ prefix. The filter
        // keeps the child to that single test; without it the child would run this fixture too and
        // start further children.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_also_run_disabled_tests"),
                       QStringLiteral("--gtest_filter=PlayedTimeDeviceB.DISABLED_Step")});
        // The limit is four minutes. After a timeout the child is killed and waited for, so that
        // it has ended before the QProcess object is destroyed.
        if (!process.waitForFinished(240000)) {
            process.kill();
            process.waitForFinished();
            return ::testing::AssertionFailure() << "device B did not finish step " << step;
        }
        const QByteArray output = process.readAll();
        // The exit code alone is not enough: a skipped step, or a filter that matches nothing,
        // also exits with 0. The line counting one passed test shows that the step really ran.
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0 || !output.contains("[  PASSED  ] 1 test"))
            return ::testing::AssertionFailure() << "device B step " << step << ":\n" << output.toStdString();
        return ::testing::AssertionSuccess();
    }

    // Takes in B's uploads and waits for the merge they lead to.
    bool takeInChanges(std::function<bool()> done)
    {
        // Synchronising makes the store notice B's uploads, but the merge into the local records
        // runs later from the event loop, so the caller says what to wait for.
        m_store->synchronize();
        return processEventsUntil(std::move(done));
    }

    // The directory lasts for the whole test, so each new device B process finds the records its
    // predecessor saved.
    QTemporaryDir m_homeB;
};

TEST_F(PlayedTimeTwoDevices, NewerPositionsWinAndRemovalsReachBothMachines)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    KNPlayedTimeCloudSettings::shared();
    QCoreApplication::processEvents();
    const KNVideoIDPtr shared = KNVideoID::videoIDWithPath(QStringLiteral("shared"));
    // film-A is recorded before shared and is thus the oldest record of all, which makes it the
    // one B evicts.
    store.setVideo(KNVideoID::videoIDWithPath(QStringLiteral("film-A")), 10, 1000, std::nullopt, std::nullopt);
    store.setVideo(shared, 100, 1000, std::nullopt, std::nullopt);

    // B takes A's records, plays 499 other videos and "shared" further.
    ASSERT_TRUE(runDeviceB("play"));
    // A holds two records until the merge arrives. Position 200 together with a count of 500 shows
    // that it took in shared and the 499 other videos.
    ASSERT_TRUE(takeInChanges([&] {
        const KNVideoTimeInfoPtr info = store.videoInfoForVideoID(shared);
        return info && info->time() == 200 && store.allRecodrs().size() == 500;
    })) << store.allRecodrs().size();
    // film-A, evicted on B, is also pushed out here: it is older than B's 500.
    EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("film-A")));
    EXPECT_FALSE(m_store->objectForKey(key(QStringLiteral("film-A"))).isValid());
    EXPECT_EQ(m_store->dictionaryRepresentation().size(), 500);

    // A plays it again; B sees the newer position.
    store.setVideo(shared, 300, 1000, std::nullopt, std::nullopt);
    // The new process starts with position 200 in its own saved records and finds 300 in the
    // cloud, so this step passes only if the newer entry wins.
    ASSERT_TRUE(runDeviceB("check"));

    // B resets: every older record leaves A as well.
    ASSERT_TRUE(runDeviceB("reset"));
    // The placeholders carry the time of the reset and are newer than all 500 records A holds. Of
    // the 1000 candidates the newest 500 are therefore exactly the placeholders, and one of them
    // is enough to tell that the merge has run.
    ASSERT_TRUE(takeInChanges([&] { return store.allRecodrs().contains(QStringLiteral("Dummy-0")); }));
    EXPECT_EQ(store.allRecodrs().size(), 500);
    EXPECT_FALSE(store.videoInfoForVideoID(shared));
    const QStringList keys = store.allRecodrs().keys();
    EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [](const QString& k) { return k.startsWith(QLatin1String("Dummy-")); }));
}

} // namespace
