/*
 * Checks how the player screen settings turn raw stored values into enumeration cases, numbers and
 * labels, and what their setters write back. The usual path is to put a raw QVariant under a key
 * with store(), call a getter of S and compare, or to call a setter and look at the key with
 * onDisk(). Range checks sit on the reading side: a setter may store an index no table has, and
 * the getter then falls back to its default. Playback speed and the two delays are remembered
 * after the first read, so a test that stores several speeds in turn has to call
 * resetCachedValues() before each read. Orientation, aspect ratio and the button step are looked
 * up again at each call.
 */
#include "VideoSettingsTestSupport.h"

#include <QSet>

#include <cmath>
#include <functional>

using videosettingstest::NotificationCounter;
using videosettingstest::VideoSettingsTest;

using S = KDVLCVideoPlayerSettings;

namespace {

class PlayerScreenSettingsTest : public VideoSettingsTest {};

// An invalid QVariant marks the table rows in which nothing is stored under the key.
QVariant absent() { return QVariant(); }

} // namespace

// ---------------------------------------------------------------- enumerations

TEST(PlayerScreenEnumerations, RawValuesOutsideEachRangeGiveNoCase)
{
    // The converters return optionals of five different enumeration types; exists reduces each to
    // a bool so that one table and one loop can cover them all.
    struct Range {
        const char* type;
        std::function<bool(int)> exists;
        int lowest;
        int highest;
    };
    // Both bounds are inclusive: SwipeTime from -2 to 5 makes eight cases, the number the ordered
    // list in the next test has.
    const Range ranges[] = {
        {"Orientation", [](int r) { return S::orientationFromRawValue(r).has_value(); }, 0, 2},
        {"SwipeDirection", [](int r) { return S::swipeDirectionFromRawValue(r).has_value(); }, 0, 1},
        {"SwipeTime", [](int r) { return S::swipeTimeFromRawValue(r).has_value(); }, -2, 5},
        {"DoubleTapType", [](int r) { return S::doubleTapTypeFromRawValue(r).has_value(); }, -1, 2},
        {"PlaybackSpeed", [](int r) { return S::playbackSpeedFromRawValue(r).has_value(); }, -3, 4},
    };
    // Probing both sides of each bound catches a range that is one too wide or too narrow. For
    // SwipeTime, -3 and 6 must give nothing while -2 and 5 must give a case.
    for (const Range& r : ranges) {
        SCOPED_TRACE(r.type);
        EXPECT_FALSE(r.exists(r.lowest - 1));
        EXPECT_TRUE(r.exists(r.lowest));
        EXPECT_TRUE(r.exists(r.highest));
        EXPECT_FALSE(r.exists(r.highest + 1));
    }
}

TEST(PlayerScreenEnumerations, CasesComeInTheirListedOrder)
{
    // This is the one list of the three that does not ascend: raw value 2 stands before 1, so a
    // position in it cannot be used as a raw value.
    QList<int> doubleTapRaw;
    for (S::DoubleTapType t : S::allDoubleTapTypes())
        doubleTapRaw << int(t);
    EXPECT_EQ(doubleTapRaw, (QList<int>{-1, 0, 2, 1})); // rewind/fast forward before fullscreen

    QList<int> swipeRaw;
    for (S::SwipeTime t : S::allSwipeTimes())
        swipeRaw << int(t);
    EXPECT_EQ(swipeRaw, (QList<int>{-2, -1, 0, 1, 2, 3, 4, 5}));

    // Here position is raw value plus 3, so normal speed, raw 0, stands at position 3.
    QList<int> speedRaw;
    for (S::PlaybackSpeed s : S::allPlaybackSpeeds())
        speedRaw << int(s);
    EXPECT_EQ(speedRaw, (QList<int>{-3, -2, -1, 0, 1, 2, 3, 4}));
}

TEST(PlayerScreenEnumerations, DisplayNamesOfRepresentativeCases)
{
    EXPECT_EQ(S::displayName(S::Orientation::automatic), "Auto");
    EXPECT_EQ(S::displayName(S::Orientation::landscape), "Landscape");
    EXPECT_EQ(S::displayName(S::DoubleTapType::fastForwardRewind), "Rewind/Fast Forward");
    EXPECT_EQ(S::displayName(S::DoubleTapType::fullscreen), "Fullscreen");
    EXPECT_EQ(S::displayName(S::SwipeTime::off), "Off");
    EXPECT_EQ(S::shortDisplayName(S::SwipeTime::off), "Off");
    EXPECT_EQ(S::displayName(S::SwipeTime::min1), "1 Minute");
    EXPECT_EQ(S::shortDisplayName(S::SwipeTime::min2), "2 Min");
    EXPECT_EQ(S::displayName(S::PlaybackSpeed::x0_50), "0.5x");
    EXPECT_EQ(S::displayName(S::PlaybackSpeed::x1_00), "1x");
    EXPECT_EQ(S::displayName(S::PlaybackSpeed::x2_00), "2x");

    // A set drops duplicates, so equal sizes mean that no two swipe times share a label.
    QSet<QString> names;
    for (S::SwipeTime t : S::allSwipeTimes())
        names.insert(S::displayName(t));
    EXPECT_EQ(names.size(), S::allSwipeTimes().size());
}

TEST(PlayerScreenEnumerations, SwipeJumpsAndEngineRates)
{
    // Off has no length at all rather than a length of 0, so callers must test the optional before
    // they use it. The comparisons below pass only if the optional holds a value and that value
    // matches.
    EXPECT_FALSE(S::seconds(S::SwipeTime::off).has_value());
    EXPECT_EQ(S::seconds(S::SwipeTime::sec5), 5);
    EXPECT_EQ(S::seconds(S::SwipeTime::sec10), 10);
    EXPECT_EQ(S::seconds(S::SwipeTime::min5), 300);

    // The rate follows from the raw value in quarter steps: -3 gives 0.25 * 1 = 0.25, 0 gives 0.25
    // * 4 = 1.0 and 4 gives 0.25 * 8 = 2.0.
    for (S::PlaybackSpeed speed : S::allPlaybackSpeeds())
        EXPECT_FLOAT_EQ(S::rate(speed), 0.25f * float(int(speed) + 4)) << int(speed);
    // The formula above would still hold if two names had swapped raw values; these lines tie the
    // names themselves to their rates.
    EXPECT_FLOAT_EQ(S::rate(S::PlaybackSpeed::x0_25), 0.25f);
    EXPECT_FLOAT_EQ(S::rate(S::PlaybackSpeed::x1_00), 1.0f);
    EXPECT_FLOAT_EQ(S::rate(S::PlaybackSpeed::x2_00), 2.0f);
}

TEST(PlayerScreenEnumerations, OrientationLockOnAPhone)
{
    // The result is a set of flags, so portrait has to come back as exactly one flag and landscape
    // as both of its directions.
    EXPECT_EQ(S::supportedOrientations(S::Orientation::portrait), Qt::ScreenOrientations(Qt::PortraitOrientation));
    EXPECT_EQ(S::supportedOrientations(S::Orientation::landscape),
              Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation);
    const Qt::ScreenOrientations automatic = S::supportedOrientations(S::Orientation::automatic);
    EXPECT_FALSE(automatic.testFlag(Qt::InvertedPortraitOrientation)); // never upside down
    EXPECT_TRUE(automatic.testFlag(Qt::PortraitOrientation));
    EXPECT_TRUE(automatic.testFlag(Qt::LandscapeOrientation));
    EXPECT_TRUE(automatic.testFlag(Qt::InvertedLandscapeOrientation));
}

// ---------------------------------------------------------------- stored values

TEST_F(PlayerScreenSettingsTest, EmptyDefaultsReadAsTheDocumentedDefaults)
{
    EXPECT_EQ(S::orientation(), 0);
    EXPECT_EQ(S::aspectRatioIndex(), 0);
    EXPECT_EQ(S::aspectRatioValue(), 0.0);
    EXPECT_EQ(S::playbackSpeed(), S::PlaybackSpeed::x1_00);
    EXPECT_EQ(S::audioDelay(), 0);
    EXPECT_EQ(S::subtitlesDelay(), 0);
    EXPECT_EQ(S::rewindSeconds(), 30);

    // The keys their users read directly.
    auto& d = defaults();
    // These three settings are checked as an integer taken straight from the defaults and passed
    // to a converter. What integerForKey() gives for an empty store must therefore be a valid raw
    // value, or the converter would return nothing.
    EXPECT_EQ(S::swipeTimeFromRawValue(int(d.integerForKey(S::kSwipeKey))), S::SwipeTime::sec10);
    EXPECT_EQ(S::swipeDirectionFromRawValue(int(d.integerForKey(S::kSwipeDirectionKey))), S::SwipeDirection::normal);
    EXPECT_EQ(S::doubleTapTypeFromRawValue(int(d.integerForKey(S::kDoubleTapKey))), S::DoubleTapType::playPause);
    EXPECT_FALSE(d.boolForKey(S::kVolumeBoostKey));
}

TEST_F(PlayerScreenSettingsTest, OrientationReadsOnlyOneAndTwoAsThemselves)
{
    // Values other than 1 and 2 collapse to 0, be they too large, negative or of a type that holds
    // no number. Text and Booleans are converted first, so "2" gives 2 and true gives 1.
    const struct {
        QVariant stored;
        int expected;
    } cases[] = {
        {absent(), 0},
        {qint64(0), 0},
        {qint64(1), 1},
        {qint64(2), 2},
        {qint64(3), 0},
        {qint64(7), 0},
        {qint64(-1), 0},
        {QStringLiteral("2"), 2},           // a number written as text
        {true, 1},                          // a Boolean reads as 1
        {QVariantList{qint64(2)}, 0},       // not a number at all
    };
    for (const auto& c : cases) {
        store(S::kOrientationKey, c.stored);
        EXPECT_EQ(S::orientation(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(PlayerScreenSettingsTest, OrientationSetterStoresTheRawValueAsGiven)
{
    // The setter does no range check: 7 reaches the disk unchanged and becomes 0 only when the
    // getter reads it.
    S::setOrientation(7);
    EXPECT_EQ(onDisk(S::kOrientationKey), QVariant(qint64(7)));
    EXPECT_EQ(S::orientation(), 0);
    S::setOrientation(2);
    EXPECT_EQ(S::orientation(), 2);
}

TEST_F(PlayerScreenSettingsTest, AspectRatioTable)
{
    const QList<S::AspectRatio> ratios = S::aspectRatios();
    ASSERT_EQ(ratios.size(), 9);
    EXPECT_EQ(ratios.first().name, "Auto");
    EXPECT_EQ(ratios.first().value, 0.0);
    EXPECT_EQ(ratios.at(2).name, "4:3");
    EXPECT_DOUBLE_EQ(ratios.at(2).value, 4.0 / 3.0);
    EXPECT_EQ(ratios.at(3).name, "11:8");
    EXPECT_DOUBLE_EQ(ratios.at(5).value, 14.0 / 9.0);
    EXPECT_EQ(ratios.at(7).name, "16:9");
    EXPECT_EQ(ratios.last().name, "2:1");
    EXPECT_EQ(ratios.last().value, 2.0);
    // Every engine ratio name is width:height of its value.
    for (qsizetype i = 1; i < ratios.size(); ++i) {
        // The loop starts at 1 because "Auto" has no colon to split at. For "11:8" the parts 11
        // and 8 give 1.375, which has to agree with the value in the table.
        const QStringList parts = ratios.at(i).name.split(':');
        // Must hold before parts.at(1) is used, which is out of bounds for a name without a colon.
        ASSERT_EQ(parts.size(), 2);
        EXPECT_NEAR(parts.at(0).toDouble() / parts.at(1).toDouble(), ratios.at(i).value, 1e-12);
    }

    // Equality and hashing cover both name and value.
    EXPECT_EQ(ratios.at(1), (S::AspectRatio{"1:1", 1.0}));
    EXPECT_FALSE(ratios.at(1) == (S::AspectRatio{"1:1", 1.5}));
    EXPECT_FALSE(ratios.at(1) == (S::AspectRatio{"1/1", 1.0}));
    // Equal entries would merge in the set, so nine remaining elements show that the table has no
    // duplicates.
    EXPECT_EQ(QSet<S::AspectRatio>(ratios.begin(), ratios.end()).size(), 9);
}

TEST_F(PlayerScreenSettingsTest, AspectRatioIndexOutsideTheTableReadsAsAuto)
{
    // The table has nine entries, so 8 is the last valid index and 9 the first that falls back.
    // Index and value must fall back together: 9 gives index 0 and value 0.0, never a ratio that
    // belongs to another index.
    const struct {
        QVariant stored;
        int index;
        double value;
    } cases[] = {
        {absent(), 0, 0.0},
        {qint64(-1), 0, 0.0},
        {qint64(0), 0, 0.0},
        {qint64(8), 8, 2.0},
        {qint64(9), 0, 0.0},
        {QStringLiteral("4"), 4, 1.5},
        {QStringLiteral("wide"), 0, 0.0},
    };
    for (const auto& c : cases) {
        store(S::kAspectRatioKey, c.stored);
        EXPECT_EQ(S::aspectRatioIndex(), c.index) << c.stored.toString().toStdString();
        EXPECT_DOUBLE_EQ(S::aspectRatioValue(), c.value) << c.stored.toString().toStdString();
    }
}

TEST_F(PlayerScreenSettingsTest, StoringAnAspectRatioIndexAlwaysNotifies)
{
    // The counter has to exist before the first setter call, or that notification would be missed
    // and the counts below would be one short.
    NotificationCounter counter(S::aspectRatioDidChangeNotification());
    EXPECT_EQ(S::aspectRatioDidChangeNotification(), "KDVLCVideoPlayerSettingsAspectRatioDidChangeNotification");

    S::setAspectRatioIndex(7);
    EXPECT_EQ(counter.count, 1);
    // The notification carries no sender object, so receivers cannot filter by it.
    EXPECT_EQ(counter.lastObject, nullptr);
    EXPECT_EQ(onDisk(S::kAspectRatioKey), QVariant(qint64(7)));
    EXPECT_EQ(S::aspectRatioIndex(), 7);

    // The setter does not compare with the old value: storing 7 again raises the count from 1 to
    // 2.
    S::setAspectRatioIndex(7); // unchanged
    EXPECT_EQ(counter.count, 2);

    S::setAspectRatioIndex(12); // stored as is, read as Auto
    EXPECT_EQ(counter.count, 3);
    EXPECT_EQ(onDisk(S::kAspectRatioKey), QVariant(qint64(12)));
    EXPECT_EQ(S::aspectRatioIndex(), 0);
}

TEST_F(PlayerScreenSettingsTest, OnlyTheAspectRatioSetterNotifies)
{
    // Four other setters run while this counter listens. A count above 0 would mean that one of
    // them makes listeners react to an aspect ratio change that did not happen.
    NotificationCounter counter(S::aspectRatioDidChangeNotification());
    S::setOrientation(1);
    S::setPlaybackSpeed(S::PlaybackSpeed::x1_50);
    S::setAudioDelay(300);
    S::setSubtitlesDelay(-300);
    EXPECT_EQ(counter.count, 0);
}

TEST_F(PlayerScreenSettingsTest, StoredSpeedOutsideTheCasesReadsAsNormalSpeed)
{
    // Valid raw values run from -3 to 4, so -4 and 5 are the nearest misses. A byte array holding
    // the byte 4 is not taken for the number 4, which would select x2_00.
    const struct {
        QVariant stored;
        S::PlaybackSpeed expected;
    } cases[] = {
        {absent(), S::PlaybackSpeed::x1_00},
        {qint64(-4), S::PlaybackSpeed::x1_00},
        {qint64(-3), S::PlaybackSpeed::x0_25},
        {qint64(4), S::PlaybackSpeed::x2_00},
        {qint64(5), S::PlaybackSpeed::x1_00},
        {qint64(1) << 40, S::PlaybackSpeed::x1_00}, // does not wrap into the range
        {QStringLiteral("-2"), S::PlaybackSpeed::x0_50},
        {QByteArray("\x04"), S::PlaybackSpeed::x1_00},
    };
    for (const auto& c : cases) {
        store(S::kPlaybackSpeedKey, c.stored);
        // The speed is remembered after its first read; without this reset the later rows would
        // get the answer of an earlier one.
        S::resetCachedValues();
        EXPECT_EQ(S::playbackSpeed(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(PlayerScreenSettingsTest, SpeedAndDelaysAreReadOnceAndChangedOnlyByTheirSetters)
{
    // These values must be stored before the getters are first called, because that first read
    // fixes what they return until a setter or a reset.
    store(S::kPlaybackSpeedKey, qint64(-1));
    store(S::kAudioDelayKey, qint64(-2500));
    store(S::kSubtitlesDelayKey, qint64(700));
    EXPECT_EQ(S::playbackSpeed(), S::PlaybackSpeed::x0_75);
    EXPECT_EQ(S::audioDelay(), -2500);
    EXPECT_EQ(S::subtitlesDelay(), 700);

    // Written by another route: not seen in this process.
    store(S::kPlaybackSpeedKey, qint64(3));
    store(S::kAudioDelayKey, qint64(100));
    store(S::kSubtitlesDelayKey, qint64(100));
    // The second round of stored values differs from the first in all three keys, so a getter that
    // went back to the defaults would show up here.
    EXPECT_EQ(S::playbackSpeed(), S::PlaybackSpeed::x0_75);
    EXPECT_EQ(S::audioDelay(), -2500);
    EXPECT_EQ(S::subtitlesDelay(), 700);

    // The setters change memory and disk together.
    S::setPlaybackSpeed(S::PlaybackSpeed::x2_00);
    S::setAudioDelay(30000);
    S::setSubtitlesDelay(-30000);
    EXPECT_EQ(S::playbackSpeed(), S::PlaybackSpeed::x2_00);
    EXPECT_EQ(S::audioDelay(), 30000);
    EXPECT_EQ(S::subtitlesDelay(), -30000);
    // The speed is stored as its raw value, 4 for x2_00, not as the rate 2.0.
    EXPECT_EQ(onDisk(S::kPlaybackSpeedKey), QVariant(qint64(4)));
    EXPECT_EQ(onDisk(S::kAudioDelayKey), QVariant(qint64(30000)));
    EXPECT_EQ(onDisk(S::kSubtitlesDelayKey), QVariant(qint64(-30000)));
}

TEST(PlayerScreenDelays, AllowedDelays)
{
    const QList<int> values = S::delayValues();
    // From -30000 to 30000 in steps of 100 makes 60000 / 100 + 1 = 601 values. The index of a
    // delay is (ms + 30000) / 100, so 0 ms sits at 300 and 2500 ms at 325.
    ASSERT_EQ(values.size(), 601);
    EXPECT_EQ(values.first(), -30000);
    EXPECT_EQ(values.at(300), 0);
    EXPECT_EQ(values.last(), 30000);
    for (qsizetype i = 1; i < values.size(); ++i)
        ASSERT_EQ(values.at(i) - values.at(i - 1), 100) << i;
}

TEST(PlayerScreenDelays, DelayText)
{
    // Milliseconds become seconds with one decimal, kept even when it is zero. The row with -100
    // guards the sign: a whole-number division by 1000 would give 0 and lose the minus.
    const struct {
        int ms;
        const char* text;
    } cases[] = {
        {2500, "2.5 sec"}, {-30000, "-30.0 sec"}, {30000, "30.0 sec"},
        {-100, "-0.1 sec"}, {0, "0.0 sec"},       {100, "0.1 sec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::delayText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

TEST_F(PlayerScreenSettingsTest, ButtonStepFromTheStoredValue)
{
    // Stored values -2 to 3 select 10, 20, 30, 60, 120 and 300 seconds. Outside that range the
    // step is 30 seconds, the same as for 0 or an absent value, not the nearest end.
    const struct {
        QVariant stored;
        int seconds;
    } cases[] = {
        {absent(), 30},        {qint64(-3), 30}, {qint64(-2), 10}, {qint64(-1), 20},
        {qint64(0), 30},       {qint64(1), 60},  {qint64(3), 300}, {qint64(4), 30},
        {QStringLiteral("2"), 120},
    };
    for (const auto& c : cases) {
        store(S::kRewindKey, c.stored);
        EXPECT_EQ(S::rewindSeconds(), c.seconds) << c.stored.toString().toStdString();
    }
}

TEST(PlayerScreenButtonStep, NameListsAreAlignedWithTheSteps)
{
    const QStringList names = S::rewindTimeNames();
    const QStringList shortNames = S::rewindTimeShortNames();
    const QStringList compact = S::rewindTimeCompactNames();
    // The three sizes are asserted first because the at() calls below would be out of bounds on a
    // shorter list.
    ASSERT_EQ(names.size(), 6);
    ASSERT_EQ(shortNames.size(), 6);
    ASSERT_EQ(compact.size(), 6);
    // index = stored value + 2: -2 is 10 s, 0 is 30 s, 3 is 5 minutes.
    EXPECT_EQ(names.at(0), "10 Seconds");
    EXPECT_EQ(shortNames.at(2), "30 Sec");
    EXPECT_EQ(compact.at(3), "1m");
    EXPECT_EQ(names.at(5), "5 Minutes");
    for (const QString& c : compact)
        EXPECT_LE(c.size(), 2) << c.toStdString();
}
