// The played-time store: finished and resume rules, the record's archive,
// lookups by path and by name, the 500-record limit, older stored forms,
// damaged stored data, reset and the change notification.
#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoTime.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Reachability.h"

#include "support/TestHome.h"

#include <QThread>

#include <gtest/gtest.h>

#include <limits>

using foundation::KeyedArchiver;
using foundation::NotificationCenter;
using foundation::UserDefaults;

namespace {

// The ends of the 32-bit range in which times and durations are kept, used to show that sums and
// conversions near them do not wrap round.
constexpr qint32 kMax = std::numeric_limits<qint32>::max();
constexpr qint32 kMin = std::numeric_limits<qint32>::min();
// The key under which the current edition saves its records. Tests use it to plant stored values
// and to see whether anything was written.
const QString kStoreKey = QStringLiteral("KNVideoPlayerTimeSettings");

// ---------------------------------------------------------------------------
// Finished and resume rules.

struct RuleCase {
    qint32 time;
    qint32 duration;
    bool finished;
    // A fraction of the duration, not a number of seconds: two seconds before the stored time,
    // divided by the duration, and 0 for a finished video.
    float resume;
};

class VideoTimeInfoRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(VideoTimeInfoRules, FinishedAndResumePosition)
{
    const RuleCase c = GetParam();
    KNVideoTimeInfo info;
    info.setTime(c.time);
    info.setDuration(c.duration);
    // The values are added to the message because the cases are otherwise known by their index
    // alone.
    EXPECT_EQ(info.isFinished(), c.finished) << c.time << " of " << c.duration;
    EXPECT_FLOAT_EQ(info.resumePosition(), c.resume) << c.time << " of " << c.duration;
}

// A video is finished within 5 seconds of its end, from 98 per cent on, or when its duration is
// not positive. At 94 of 100, 94 + 5 = 99 falls short, so it resumes at (94 - 2) / 100 = 0.92. At
// 9794 of 10000 neither limit is reached and the result is 9792 / 10000. A time of 2 or less
// resumes at 0 and not before the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, VideoTimeInfoRules,
    ::testing::Values(
        RuleCase{95, 100, true, 0.0f},            // within 5 seconds of the end
        RuleCase{94, 100, false, 0.92f},
        RuleCase{9800, 10000, true, 0.0f},        // 98 per cent
        RuleCase{9794, 10000, false, 0.9792f},
        RuleCase{0, 0, true, 0.0f},
        RuleCase{2, 600, false, 0.0f},            // nothing to go back to
        RuleCase{3, 600, false, 1.0f / 600.0f},
        RuleCase{62, 600, false, 0.1f},
        RuleCase{10, -5, true, 0.0f},
        RuleCase{kMax, kMax, true, 0.0f},          // time + 5 must not wrap round
        RuleCase{kMax - 10, kMax, true, 0.0f},     // 98 per cent of the largest length
        RuleCase{1002, kMax, false, float(1000.0 / double(kMax))},
        RuleCase{kMin, 100, false, 0.0f},          // time - 2 must not wrap round
        RuleCase{kMin + 1, kMax, false, 0.0f}));

// ---------------------------------------------------------------------------
// The record and its archive.

TEST(VideoTime, UpdateReplacesOnlyGivenValues)
{
    KNVideoTime record;
    record.updateWithTime(10, 100, 3, 7, 500.5);
    // A missing value means keep what is there, not clear it: duration 100 and audio track 3 stay,
    // while the time and the subtitle track change.
    record.updateWithTime(20, std::nullopt, std::nullopt, 8, 600.25);
    EXPECT_EQ(record.info()->time(), 20);
    EXPECT_EQ(record.info()->duration(), 100);
    EXPECT_EQ(record.info()->audioTrackId(), 3);
    EXPECT_EQ(record.info()->subtitlesTrackId(), 8);
    EXPECT_DOUBLE_EQ(record.update(), 600.25);

    // The update time is not optional. It moves even when nothing else is given, so such a call
    // still makes the record the newer one in a merge.
    record.updateWithTime(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 700);
    EXPECT_EQ(record.info()->time(), 20);
    EXPECT_DOUBLE_EQ(record.update(), 700);

    // Values beyond 32 bits stay at the nearest end instead of wrapping.
    record.updateWithTime(5'000'000'000LL, -5'000'000'000LL, std::nullopt, std::nullopt, 800);
    // Wrapping would turn 5000000000 into 705032704, which looks like a genuine position; the
    // limit keeps an oversized value recognisably at the end of the range.
    EXPECT_EQ(record.info()->time(), kMax);
    EXPECT_EQ(record.info()->duration(), kMin);
}

TEST(VideoTime, ArchiveRoundTrip)
{
    // This test uses the archiver without going through the store, so it registers the class
    // itself; the unarchiver needs that to turn the stored class name back into a KNVideoTime.
    KNVideoTime::registerArchiveClass();
    auto record = std::make_shared<KNVideoTime>();
    // The colon checks that the name is cleaned up on the way in, and the size, like the subtitle
    // track below, does not fit into 32 bits.
    record->setNameID(KNNameID::nameIDWithFilename(QStringLiteral("Holiday: day 1"), 5'000'000'000LL));
    record->updateWithTime(61, 3600, 2, 5'000'000'000LL, 123456.789);

    auto bare = std::make_shared<KNVideoTime>();
    bare->updateWithTime(1, 2, std::nullopt, std::nullopt, 3.5);

    QVariantMap root;
    // A QVariant remembers the exact type it was given, so the record is first converted to the
    // general CodingPtr under which archivable objects are passed.
    root.insert(QStringLiteral("full"), QVariant::fromValue(foundation::CodingPtr(record)));
    root.insert(QStringLiteral("bare"), QVariant::fromValue(foundation::CodingPtr(bare)));
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant(root));
    // The class name is part of the stored form. Renaming it would leave archives written earlier
    // under a name the reader no longer expects.
    EXPECT_TRUE(data.contains("KNVideoTime"));

    const QVariantMap back = foundation::KeyedUnarchiver::unarchiveObjectWithData(data).toMap();
    // The cast gives a null pointer for anything that is not a KNVideoTime, so it has to be
    // checked before the fields are read.
    const auto full = foundation::archivedObjectCast<KNVideoTime>(back.value(QStringLiteral("full")));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->info()->time(), 61);
    EXPECT_EQ(full->info()->duration(), 3600);
    EXPECT_EQ(full->info()->audioTrackId(), 2);
    EXPECT_EQ(full->info()->subtitlesTrackId(), 5'000'000'000LL);
    EXPECT_DOUBLE_EQ(full->update(), 123456.789);
    ASSERT_TRUE(full->nameID());
    // The colon comes back as an underscore and the size follows a slash. Both parts survive in
    // one string, from which the size is recovered below.
    EXPECT_EQ(full->nameID()->stringValue(), QStringLiteral("Holiday_ day 1/5000000000"));
    EXPECT_EQ(full->nameID()->filesize(), 5'000'000'000LL);

    const auto none = foundation::archivedObjectCast<KNVideoTime>(back.value(QStringLiteral("bare")));
    ASSERT_TRUE(none);
    // Values that were not set come back as absent and not as 0, which could be taken for a real
    // track number.
    EXPECT_FALSE(none->info()->audioTrackId());
    EXPECT_FALSE(none->info()->subtitlesTrackId());
    EXPECT_FALSE(none->nameID());
}

// ---------------------------------------------------------------------------
// The store.

// A fresh home per case; the mirror works on the home's own sync folder and
// never synchronises (no Wi-Fi), and nothing here runs the event loop, so the
// mirror's start-up merge never touches the records a case sets up.
class PlayedTimeStore : public ::testing::Test {
protected:
    // No store is handed to the mirror here, so it uses the default one, which resetAll() discards
    // in order to have it made anew under this test's home.
    PlayedTimeStore()
    {
        resetAll();
        net::Reachability::setStatusOverride(net::Reachability::NotReachable);
    }
    // The shared objects are dropped while m_home still exists, since members are destroyed after
    // this body. Then the network override is lifted for later tests.
    ~PlayedTimeStore() override
    {
        resetAll();
        net::Reachability::setStatusOverride(std::nullopt);
    }
    // The mirror works on the other two objects and therefore goes first.
    static void resetAll()
    {
        KNPlayedTimeCloudSettings::resetShared();
        KNPlayedTimeSettings::resetShared();
        foundation::UbiquitousStore::resetDefaultStore();
    }
    // Reads the store again from the user defaults, as at the next start.
    static KNPlayedTimeSettings& reload()
    {
        // The shared object is discarded and built again from what was saved, so anything that was
        // only in memory is lost. A reference obtained before this call must not be used after it.
        KNPlayedTimeSettings::resetShared();
        return KNPlayedTimeSettings::shared();
    }

    // The update time is chosen by the caller, which lets a test set ties and ages exactly.
    // Without a name the record can be found by its path alone.
    static KNVideoTimePtr record(double update, qint32 time, const QString& nameID = QString())
    {
        auto r = std::make_shared<KNVideoTime>();
        r->updateWithTime(time, 1000, std::nullopt, std::nullopt, update);
        r->setNameID(KNNameID::nameIDWithStringValue(nameID));
        return r;
    }

    // Takes the name identity in its stored form, name and size joined by a slash, where the other
    // overload used in these tests takes the two separately.
    static KNVideoIDPtr video(const QString& path, const QString& nameID = QString())
    {
        return KNVideoID::videoIDWithPath(path, KNNameID::nameIDWithStringValue(nameID));
    }

    // Returns an empty optional when there is no record, which keeps that case apart from a record
    // whose time is 0.
    static std::optional<qint32> timeOf(const KNVideoIDPtr& id)
    {
        const KNVideoTimeInfoPtr info = KNPlayedTimeSettings::shared().videoInfoForVideoID(id);
        return info ? std::optional<qint32>(info->time()) : std::nullopt;
    }

    testsupport::TestHome m_home;
};

TEST_F(PlayedTimeStore, NameIdentityFindsTheRecordOfAnotherPath)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    // Both paths lead to the same name and the same size, and that pair is what ties them
    // together; the paths have nothing to do with each other.
    const KNVideoIDPtr underA = KNVideoID::videoIDWithPath(QStringLiteral("smb://nas/films/Film.mkv"),
                                                           QStringLiteral("Film"), 700'000'000);
    const KNVideoIDPtr underB = KNVideoID::videoIDWithPath(QStringLiteral("Films.videos/Film.mkv"),
                                                           QStringLiteral("Film"), 700'000'000);
    // Nothing is found before the recording, so the hit further down can only come from the record
    // made under the other path.
    EXPECT_FALSE(store.videoInfoForVideoID(underB));

    store.setVideo(underA, 120, 5400, 1, 2);
    const KNVideoTimeInfoPtr found = store.videoInfoForVideoID(underB);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->time(), 120);
    EXPECT_EQ(found->audioTrackId(), 1);
    EXPECT_EQ(found->subtitlesTrackId(), 2);

    // Played under B, B's newer record wins, whichever path asks.
    QThread::usleep(10);
    store.setVideo(underB, 300, 5400, std::nullopt, std::nullopt);
    EXPECT_EQ(timeOf(underB), 300);
    EXPECT_EQ(timeOf(underA), 300);
    EXPECT_EQ(store.allRecodrs().size(), 2);

    // Another size is another file; size 0 matches any size.
    EXPECT_FALSE(store.videoInfoForVideoID(
        KNVideoID::videoIDWithPath(QStringLiteral("elsewhere"), QStringLiteral("Film"), 12)));
    // The size 0 leaves the name alone to decide, so both records qualify and the newer one, at
    // 300, is returned.
    EXPECT_EQ(timeOf(KNVideoID::videoIDWithPath(QStringLiteral("elsewhere"), QStringLiteral("Film"), 0)), 300);
    // A video without a name identity is found by its path only.
    EXPECT_EQ(timeOf(KNVideoID::videoIDWithPath(QStringLiteral("smb://nas/films/Film.mkv"))), 120);
    EXPECT_FALSE(store.videoInfoForVideoID(KNVideoID::videoIDWithPath(QStringLiteral("elsewhere"))));
    // A null identity is answered with no record.
    EXPECT_FALSE(store.videoInfoForVideoID(nullptr));
}

TEST_F(PlayedTimeStore, EqualUpdateTimesFavourThePathAndTheFirstInIndexOrder)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    // a and b share both the update time and the name identity, so only the tie rules can tell
    // them apart. The third record has update time 0, the value that keeps it out of lookups by
    // name.
    store.replaceRecodrs({{QStringLiteral("a"), record(500, 10, QStringLiteral("Film/1000"))},
                          {QStringLiteral("b"), record(500, 20, QStringLiteral("Film/1000"))},
                          {QStringLiteral("never"), record(0, 30, QStringLiteral("Clip/5"))}});

    EXPECT_EQ(timeOf(video(QStringLiteral("b"), QStringLiteral("Film/1000"))), 20); // path wins the tie
    EXPECT_EQ(timeOf(video(QStringLiteral("c"), QStringLiteral("Film/1000"))), 10); // first in index order
    // A record never updated is not taken by name, but still by path.
    EXPECT_FALSE(store.timeForNameId(KNNameID::nameIDWithStringValue(QStringLiteral("Clip/5"))));
    // The lookup by name refuses this record, so the answer must have come from its path.
    EXPECT_EQ(timeOf(video(QStringLiteral("never"), QStringLiteral("Clip/5"))), 30);
    EXPECT_FALSE(store.timeForNameId(nullptr));
}

// A recording is announced once, although it changes the local records and passes through the
// mirror as well.
TEST_F(PlayedTimeStore, RecordingPostsOneNotificationWithTheVideo)
{
    std::vector<foundation::Notification> seen;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver(KNPlayedTimeSettings::updatedNotification(), nullptr,
                                          [&](const foundation::Notification& n) { seen.push_back(n); });
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    const KNVideoIDPtr id = KNVideoID::videoIDWithPath(QStringLiteral("ftp://host/a.mp4"), QStringLiteral("a"), 9);
    store.setVideo(id, 5, 50, std::nullopt, std::nullopt);
    // The test must stop here if the count is wrong, as the lines below index the first element.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].name, QStringLiteral("KNPlayedTimeSettingsUpdated"));
    // The sender is the bare address of the identity, while the value carries the shared pointer.
    // A receiver that keeps the notification needs the latter to keep the identity alive.
    EXPECT_EQ(seen[0].object, id.get());
    EXPECT_EQ(seen[0].value.value<KNVideoIDPtr>(), id);

    // Replacing the records announces nothing by itself.
    store.replaceRecodrs({{QStringLiteral("x"), record(1, 1)}});
    EXPECT_EQ(seen.size(), 1u);
    center.removeObserver(token);
}

TEST_F(PlayedTimeStore, RecordsSurviveARestart)
{
    // No explicit save is made: setVideo has to write the user defaults itself. Asking under
    // another path with the same name shows that the lookup by name works again after the records
    // are read back.
    KNPlayedTimeSettings::shared().setVideo(video(QStringLiteral("p"), QStringLiteral("P/3")), 40, 400, 6,
                                            std::nullopt);
    const KNVideoTimeInfoPtr info = reload().videoInfoForVideoID(video(QStringLiteral("q"), QStringLiteral("P/3")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->time(), 40);
    EXPECT_EQ(info->duration(), 400);
    EXPECT_EQ(info->audioTrackId(), 6);
    // The subtitle track was not given, and it is still absent after the archive has been written
    // and read.
    EXPECT_FALSE(info->subtitlesTrackId());
}

// 500 records v0..v499 with names n<i>/1; v250 is the oldest.
KNPlayedTimeSettings::Records fullStore()
{
    KNPlayedTimeSettings::Records records;
    for (int i = 0; i < 500; ++i) {
        auto r = std::make_shared<KNVideoTime>();
        // The time equals the number in the path, so a position found by lookup tells which record
        // it came from. Update times run from 1000 to 1499, apart from the 1.0 of v250.
        r->updateWithTime(i, 1000, std::nullopt, std::nullopt, i == 250 ? 1.0 : 1000.0 + i);
        r->setNameID(KNNameID::nameIDWithStringValue(QStringLiteral("n%1/1").arg(i)));
        records.insert(QStringLiteral("v%1").arg(i), r);
    }
    return records;
}

TEST_F(PlayedTimeStore, NewVideoBeyond500EvictsTheLeastRecentlyUpdated)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    store.replaceRecodrs(fullStore());
    // The name must be found before the eviction, otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(store.timeForNameId(KNNameID::nameIDWithStringValue(QStringLiteral("n250/1"))));

    // A recording of a video already stored evicts nothing.
    store.setVideo(video(QStringLiteral("v3")), 33, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(store.allRecodrs().size(), 500);
    EXPECT_TRUE(store.allRecodrs().contains(QStringLiteral("v250")));

    // This is the 501st video. v250 with update time 1.0 is older than all the others, so it makes
    // room and the count stays at 500.
    store.setVideo(video(QStringLiteral("new"), QStringLiteral("new/1")), 1, 10, std::nullopt, std::nullopt);
    EXPECT_EQ(store.allRecodrs().size(), 500);
    EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("v250")));
    EXPECT_TRUE(store.allRecodrs().contains(QStringLiteral("new")));
    // The evicted record is gone for lookups by name too, at once.
    EXPECT_FALSE(store.timeForNameId(KNNameID::nameIDWithStringValue(QStringLiteral("n250/1"))));
    EXPECT_FALSE(store.videoInfoForVideoID(video(QStringLiteral("moved"), QStringLiteral("n250/1"))));
    // The neighbour of the evicted record is still found under its own name, so the removal has
    // not shifted or damaged the other names.
    EXPECT_EQ(timeOf(video(QStringLiteral("moved"), QStringLiteral("n251/1"))), 251);

    // Then v0 (update 1000) is the oldest.
    store.setVideo(video(QStringLiteral("newer")), 1, 10, std::nullopt, std::nullopt);
    EXPECT_EQ(store.allRecodrs().size(), 500);
    EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("v0")));
    // The limit holds for the saved records too, so the evicted ones do not return at the next
    // start.
    EXPECT_EQ(reload().allRecodrs().size(), 500);
}

TEST_F(PlayedTimeStore, EvictionAmongEqualTimesTakesTheFirstInOrder)
{
    KNPlayedTimeSettings::Records records = fullStore();
    // The map holds shared pointers, so this changes the record inside it. v100 and v250 now both
    // have 1.0, and v100 sorts first among the paths.
    records.value(QStringLiteral("v100"))->setUpdate(1.0); // ties with v250, and comes first
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    store.replaceRecodrs(records);
    store.setVideo(video(QStringLiteral("new")), 1, 10, std::nullopt, std::nullopt);
    EXPECT_FALSE(store.allRecodrs().contains(QStringLiteral("v100")));
    EXPECT_TRUE(store.allRecodrs().contains(QStringLiteral("v250")));
}

// A record as older editions archived it, under their class name.
class LegacyVideoTime : public foundation::Coding {
public:
    explicit LegacyVideoTime(QString className) : m_className(std::move(className)) {}
    // The archive stores these names, so the data looks as if the older class had written it. That
    // makes the reader's handling of the old name the thing under test.
    QStringList archiveClassChain() const override { return {m_className, QStringLiteral("NSObject")}; }
    // The keys are those of the current record, but no subtitle track is written, so reading has
    // to cope with a missing key. The name identity goes in as one string.
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        coder.encodeInt32(time, QStringLiteral("time"));
        coder.encodeInt32(1800, QStringLiteral("duration"));
        coder.encodeObject(QVariant(qint64(4)), QStringLiteral("audioTrackId"));
        coder.encodeDouble(update, QStringLiteral("update"));
        coder.encodeString(QStringLiteral("Old film/2048"), QStringLiteral("nameID"));
    }
    qint32 time = 77;
    double update = 100.0;

private:
    QString m_className;
};

// A storage key and the class name that belongs with it. Each older edition used its own pair, so
// the two are varied together and not combined freely.
struct LegacyCase {
    const char* key;
    const char* className;
};

// The fixture base already derives from the test class, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second test base.
class PlayedTimeLegacy : public PlayedTimeStore, public ::testing::WithParamInterface<LegacyCase> {};

TEST_P(PlayedTimeLegacy, OlderStoreIsReadAndSavedUnderTheCurrentKey)
{
    const QString oldKey = QString::fromLatin1(GetParam().key);
    QVariantMap root;
    root.insert(QStringLiteral("/old/path.avi"),
                QVariant::fromValue(foundation::CodingPtr(
                    std::make_shared<LegacyVideoTime>(QString::fromLatin1(GetParam().className)))));
    const QByteArray legacy = KeyedArchiver::archivedDataWithRootObject(QVariant(root));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(legacy, oldKey);
    ASSERT_TRUE(defaults.synchronize());

    // The store is built only after the older data has been planted, since the records are read
    // when the shared object is made.
    KNPlayedTimeSettings& store = reload();
    // The path asked for is not in the old data, so the hit shows that older records take part in
    // lookups by name as well.
    const KNVideoTimeInfoPtr info = store.videoInfoForVideoID(video(QStringLiteral("elsewhere"),
                                                                    QStringLiteral("Old film/2048")));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->time(), 77);
    EXPECT_EQ(info->duration(), 1800);
    EXPECT_EQ(info->audioTrackId(), 4);
    EXPECT_FALSE(defaults.objectForKey(kStoreKey).isValid()); // nothing written by reading

    // The first recording saves all records under the current key, the ones read from the older
    // key included. That is why two are found after the reload.
    store.setVideo(video(QStringLiteral("new")), 5, 10, std::nullopt, std::nullopt);
    EXPECT_TRUE(defaults.objectForKey(kStoreKey).isValid());
    // The old bytes are compared whole: the move to the new key copies the records and does not
    // rewrite or delete their source.
    EXPECT_EQ(defaults.dataForKey(oldKey), legacy); // the older key stays as it was

    KNPlayedTimeSettings& again = reload();
    EXPECT_EQ(again.allRecodrs().size(), 2);
    EXPECT_EQ(timeOf(video(QStringLiteral("/old/path.avi"))), 77);
}

INSTANTIATE_TEST_SUITE_P(Keys, PlayedTimeLegacy,
                         ::testing::Values(LegacyCase{"KDVideoPlayerTimeSettings", "KDVideoTime"},
                                           LegacyCase{"KTVVideoPlayerTimeSettings", "KTVVideoTime"}));

// All three keys hold readable records. Only those under the current key are used, and the older
// ones are not merged in, or videos left out since would return from old data.
TEST_F(PlayedTimeStore, CurrentKeyComesBeforeOlderOnes)
{
    auto current = record(5, 11);
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(
        QVariant(QVariantMap{{QStringLiteral("current"), QVariant::fromValue(foundation::CodingPtr(current))}}));
    const QByteArray legacy = KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantMap{
        {QStringLiteral("old"),
         QVariant::fromValue(foundation::CodingPtr(std::make_shared<LegacyVideoTime>(QStringLiteral("KDVideoTime"))))}}));
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(data, kStoreKey);
    defaults.setObject(legacy, QStringLiteral("KDVideoPlayerTimeSettings"));
    defaults.setObject(legacy, QStringLiteral("KTVVideoPlayerTimeSettings"));

    KNPlayedTimeSettings& store = reload();
    EXPECT_EQ(store.allRecodrs().keys(), QStringList{QStringLiteral("current")});
}

// Stored values that cannot be read give an empty store that still records.
struct DamageCase {
    // Serves as the suffix of the test name, which must consist of letters and digits without
    // spaces.
    const char* name;
    // A QVariant and not bytes, because the value under the key may be of an entirely wrong type.
    QVariant stored;
};

// An intact archive with one record at path p and name film/9. The damaged test looks up exactly
// these two, so a record rescued from a truncated copy would be noticed.
QByteArray validArchive()
{
    auto r = std::make_shared<KNVideoTime>();
    r->updateWithTime(1, 2, 3, 4, 5);
    r->setNameID(KNNameID::nameIDWithStringValue(QStringLiteral("film/9")));
    return KeyedArchiver::archivedDataWithRootObject(
        QVariant(QVariantMap{{QStringLiteral("p"), QVariant::fromValue(foundation::CodingPtr(r))}}));
}

class PlayedTimeDamaged : public PlayedTimeStore, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(PlayedTimeDamaged, ReadsAsAnEmptyStore)
{
    // The damaged value is in place before the reload, so the store meets it on construction, as
    // it would at a program start.
    UserDefaults::standardUserDefaults().setObject(GetParam().stored, kStoreKey);
    KNPlayedTimeSettings& store = reload();
    EXPECT_TRUE(store.allRecodrs().isEmpty());
    EXPECT_FALSE(store.videoInfoForVideoID(video(QStringLiteral("p"), QStringLiteral("film/9"))));

    // Damage must not block saving: the recording replaces the unreadable value, and after the
    // reload the store holds that one video.
    store.setVideo(video(QStringLiteral("fresh")), 8, 80, std::nullopt, std::nullopt);
    EXPECT_EQ(reload().allRecodrs().keys(), QStringList{QStringLiteral("fresh")});
}

// The cases fail at different depths: a value that is not data, data that is no complete archive,
// an archive whose root is not a dictionary, and a proper dictionary whose value is not a record.
INSTANTIATE_TEST_SUITE_P(
    Values, PlayedTimeDamaged,
    ::testing::Values(
        DamageCase{"String", QVariant(QStringLiteral("not an archive"))},
        DamageCase{"Dictionary", QVariant(QVariantMap{{QStringLiteral("p"), 1}})},
        DamageCase{"Garbage", QVariant(QByteArray("bplist00\x01\x02garbage", 17))},
        DamageCase{"Truncated", QVariant(validArchive().left(validArchive().size() / 2))},
        DamageCase{"ArrayRoot", QVariant(KeyedArchiver::archivedDataWithRootObject(
                                     QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})))},
        DamageCase{"ForeignValues", QVariant(KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantMap{
                                         {QStringLiteral("p"), QStringLiteral("text")}})))}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(PlayedTimeStore, ResetLeavesPlaceholdersAndAnnouncesEveryFormerRecord)
{
    KNPlayedTimeSettings& store = KNPlayedTimeSettings::shared();
    store.replaceRecodrs({{QStringLiteral("a"), record(10, 1, QStringLiteral("A/1"))},
                          {QStringLiteral("b"), record(20, 2)},
                          {QStringLiteral("c"), record(30, 3, QStringLiteral("C/3"))}});

    // A map hides repeated announcements of the same path, so the calls are counted separately.
    QMap<QString, QString> announced; // path identity -> name identity string
    int count = 0;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    const auto token = center.addObserver(KNPlayedTimeSettings::updatedNotification(), nullptr,
                                          [&](const foundation::Notification& n) {
                                              const auto id = n.value.value<KNVideoIDPtr>();
                                              ASSERT_TRUE(id);
                                              EXPECT_EQ(n.object, id.get());
                                              ++count;
                                              announced.insert(id->pathID(),
                                                               id->nameID() ? id->nameID()->stringValue() : QString());
                                          });
    // Taken before the reset, so that every placeholder stamped during it must have this time or a
    // later one.
    const double before = KNVideoTime::currentTime();
    store.resetPlayedTimeRecords();
    center.removeObserver(token);

    // The three former records are announced and the 500 placeholders are not; otherwise the count
    // would be far higher.
    EXPECT_EQ(count, 3);
    const QMap<QString, QString> expected{{QStringLiteral("a"), QStringLiteral("A/1")},
                                          {QStringLiteral("b"), QString()},
                                          {QStringLiteral("c"), QStringLiteral("C/3")}};
    EXPECT_EQ(announced, expected);

    const KNPlayedTimeSettings::Records& records = store.allRecodrs();
    ASSERT_EQ(records.size(), 500);
    for (int i = 0; i < 500; ++i) {
        const KNVideoTimePtr r = records.value(QStringLiteral("Dummy-%1").arg(i));
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->info()->time(), 0);
        EXPECT_EQ(r->info()->duration(), 0);
        EXPECT_FALSE(r->info()->audioTrackId());
        EXPECT_FALSE(r->nameID());
        // The current time matters beyond this store: it makes the placeholders newer than the old
        // records on other machines, so that a merge there pushes those out.
        EXPECT_GE(r->update(), before);
    }
    // The first lookup could succeed by path or by name and the second by name alone, so both ways
    // have to have forgotten the old records.
    EXPECT_FALSE(store.videoInfoForVideoID(video(QStringLiteral("a"), QStringLiteral("A/1"))));
    EXPECT_FALSE(store.videoInfoForVideoID(video(QStringLiteral("x"), QStringLiteral("C/3"))));
    // The placeholders are saved by the reset itself, without a recording in between.
    EXPECT_EQ(reload().allRecodrs().size(), 500);
}

} // namespace
