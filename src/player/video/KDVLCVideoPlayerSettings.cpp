/*
 * Reads and writes the video player's choices in the user defaults and turns them into the numbers
 * and texts that the player and its menus need. Choices are stored as integers, and a getter
 * checks or clamps what it reads, so an out-of-range entry ends in a default or a limit. Playback
 * speed, the two delays and the ratio table are also kept in one process-wide cache behind a
 * mutex; the setters update cache and store together. A new aspect ratio is announced by a
 * notification, which makes the player read the index again.
 */
#include "player/video/KDVLCVideoPlayerSettings.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>

// These texts name the entries in the user defaults; if one is changed, the value saved under the
// old text is no longer found.
const char* const KDVLCVideoPlayerSettings::kOrientationKey = "KDVideoPlayerSettingsOrientationKey";
const char* const KDVLCVideoPlayerSettings::kAspectRatioKey = "KDVideoPlayerSettingsAspectRatioKey_v2";
const char* const KDVLCVideoPlayerSettings::kPlaybackSpeedKey = "KDVideoPlayerSettingsPlaybackSpeedKey";
const char* const KDVLCVideoPlayerSettings::kAudioDelayKey = "KDVideoPlayerSettingsAudioDelayKey";
const char* const KDVLCVideoPlayerSettings::kSubtitlesDelayKey = "KDVideoPlayerSettingsSubtitlesDelayKey";
const char* const KDVLCVideoPlayerSettings::kRewindKey = "KDVideoPlayerSettingsRewindKey";
const char* const KDVLCVideoPlayerSettings::kSwipeKey = "KDVideoPlayerSettingsSwipeKey";
const char* const KDVLCVideoPlayerSettings::kSwipeDirectionKey = "KDVideoPlayerSettingsSwipeDirectionKey";
const char* const KDVLCVideoPlayerSettings::kDoubleTapKey = "KDVideoPlayerSettingsDoubleTapKey";
const char* const KDVLCVideoPlayerSettings::kVolumeBoostKey = "KDVideoPlayerSettingsVolumeBoostKey";

namespace {

using Settings = KDVLCVideoPlayerSettings;

// Both are in milliseconds: delays from -30 to +30 seconds in steps of a tenth of a second, as
// delayValues lists them.
constexpr int kMaxDelay = 30000;
constexpr int kDelayStep = 100;

// Values read once and kept for the process, and the tables built on first use.
struct Cache {
    // Guards the four optionals below. An empty one means not read yet, and its getter fills it on
    // the next call. The mutex is not recursive, so code that holds it must not call a getter that
    // takes it.
    QMutex mutex;
    std::optional<Settings::PlaybackSpeed> playbackSpeed;
    std::optional<int> audioDelay;
    std::optional<int> subtitlesDelay;
    std::optional<QList<Settings::AspectRatio>> aspectRatios;
};

Cache& cache()
{
    // A static local is created at the first call, and C++ lets only one thread do so, so no
    // start-up order has to be kept.
    static Cache c;
    return c;
}

foundation::UserDefaults& defaults()
{
    return foundation::UserDefaults::standardUserDefaults();
}

// The value is synchronized at once instead of waiting for a later write. Ranges are not checked
// here; that is left to the getters.
void storeInteger(qint64 value, const char* key)
{
    auto& d = defaults();
    d.setInteger(value, QLatin1String(key));
    d.synchronize();
}

// The store holds 64-bit values, and a plain cast could turn a large one into an unrelated number:
// 5000000000 becomes 2147483647 here instead of wrapping round.
int clampedInt(qint64 value)
{
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

// QT_TRANSLATE_NOOP at the callers only marks a text for the translation tools and hands it back
// unchanged; the lookup is made here, when the text is asked for.
QString tr(const char* english)
{
    return foundation::localized(english);
}

// Seconds of the button steps, index = stored value + 2.
constexpr int kRewindSteps[] = {10, 20, 30, 60, 120, 300};

} // namespace

QString KDVLCVideoPlayerSettings::aspectRatioDidChangeNotification()
{
    // Poster and observers both take the name from here, so the two cannot drift apart.
    static const QString name = QStringLiteral("KDVLCVideoPlayerSettingsAspectRatioDidChangeNotification");
    return name;
}

// ---- enumerations --------------------------------------------------------

std::optional<Settings::Orientation> KDVLCVideoPlayerSettings::orientationFromRawValue(int raw)
{
    // This and the next four converters check the range before the cast, so that no value without
    // an enumerator comes into being. An empty result leaves the choice of a default to the
    // caller.
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return Orientation(raw);
}

std::optional<Settings::SwipeDirection> KDVLCVideoPlayerSettings::swipeDirectionFromRawValue(int raw)
{
    if (raw < 0 || raw > 1)
        return std::nullopt;
    return SwipeDirection(raw);
}

std::optional<Settings::SwipeTime> KDVLCVideoPlayerSettings::swipeTimeFromRawValue(int raw)
{
    // Eight raw values, -2 to 5, matching the eight entries of allSwipeTimes. A new step needs
    // this range, that list, both name switches and seconds() changed together.
    if (raw < -2 || raw > 5)
        return std::nullopt;
    return SwipeTime(raw);
}

std::optional<Settings::DoubleTapType> KDVLCVideoPlayerSettings::doubleTapTypeFromRawValue(int raw)
{
    if (raw < -1 || raw > 2)
        return std::nullopt;
    return DoubleTapType(raw);
}

std::optional<Settings::PlaybackSpeed> KDVLCVideoPlayerSettings::playbackSpeedFromRawValue(int raw)
{
    // The same bounds are repeated in playbackSpeed(), and rate() computes from them: -3 is the
    // slowest speed and 4 the fastest.
    if (raw < -3 || raw > 4)
        return std::nullopt;
    return PlaybackSpeed(raw);
}

QList<Settings::Orientation> KDVLCVideoPlayerSettings::allOrientations()
{
    return {Orientation::automatic, Orientation::portrait, Orientation::landscape};
}

QList<Settings::SwipeDirection> KDVLCVideoPlayerSettings::allSwipeDirections()
{
    return {SwipeDirection::normal, SwipeDirection::reversed};
}

QList<Settings::SwipeTime> KDVLCVideoPlayerSettings::allSwipeTimes()
{
    return {SwipeTime::off,   SwipeTime::sec5, SwipeTime::sec10, SwipeTime::sec15,
            SwipeTime::sec30, SwipeTime::min1, SwipeTime::min2,  SwipeTime::min5};
}

QList<Settings::DoubleTapType> KDVLCVideoPlayerSettings::allDoubleTapTypes()
{
    return {DoubleTapType::off, DoubleTapType::playPause, DoubleTapType::fastForwardRewind, DoubleTapType::fullscreen};
}

QList<Settings::PlaybackSpeed> KDVLCVideoPlayerSettings::allPlaybackSpeeds()
{
    // Runs from slowest to fastest, each entry a quarter faster than the one before.
    return {PlaybackSpeed::x0_25, PlaybackSpeed::x0_50, PlaybackSpeed::x0_75, PlaybackSpeed::x1_00,
            PlaybackSpeed::x1_25, PlaybackSpeed::x1_50, PlaybackSpeed::x1_75, PlaybackSpeed::x2_00};
}

QString KDVLCVideoPlayerSettings::displayName(Orientation orientation)
{
    // There is no default case here or in the switches below, so a compiler can warn when an
    // enumerator is left out. The empty text at the end is reached only by a value outside the
    // enumeration.
    switch (orientation) {
    case Orientation::automatic:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Auto"));
    case Orientation::portrait:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Portrait"));
    case Orientation::landscape:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Landscape"));
    }
    return {};
}

QString KDVLCVideoPlayerSettings::displayName(DoubleTapType type)
{
    switch (type) {
    case DoubleTapType::off:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Off"));
    case DoubleTapType::playPause:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Play/Pause"));
    case DoubleTapType::fastForwardRewind:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Rewind/Fast Forward"));
    case DoubleTapType::fullscreen:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Fullscreen"));
    }
    return {};
}

QString KDVLCVideoPlayerSettings::displayName(SwipeTime time)
{
    switch (time) {
    case SwipeTime::off:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Off"));
    case SwipeTime::sec5:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "5 Seconds"));
    case SwipeTime::sec10:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "10 Seconds"));
    case SwipeTime::sec15:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "15 Seconds"));
    case SwipeTime::sec30:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "30 Seconds"));
    case SwipeTime::min1:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "1 Minute"));
    case SwipeTime::min2:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "2 Minutes"));
    case SwipeTime::min5:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "5 Minutes"));
    }
    return {};
}

QString KDVLCVideoPlayerSettings::shortDisplayName(SwipeTime time)
{
    // The same steps as in displayName with the unit cut short, for places with little room.
    switch (time) {
    case SwipeTime::off:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "Off"));
    case SwipeTime::sec5:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "5 Sec"));
    case SwipeTime::sec10:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "10 Sec"));
    case SwipeTime::sec15:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "15 Sec"));
    case SwipeTime::sec30:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "30 Sec"));
    case SwipeTime::min1:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "1 Min"));
    case SwipeTime::min2:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "2 Min"));
    case SwipeTime::min5:
        return tr(QT_TRANSLATE_NOOP("Vantroc", "5 Min"));
    }
    return {};
}

QString KDVLCVideoPlayerSettings::displayName(PlaybackSpeed speed)
{
    // These are numbers with an "x" and are not passed through the translation.
    switch (speed) {
    case PlaybackSpeed::x0_25:
        return QStringLiteral("0.25x");
    case PlaybackSpeed::x0_50:
        return QStringLiteral("0.5x");
    case PlaybackSpeed::x0_75:
        return QStringLiteral("0.75x");
    case PlaybackSpeed::x1_00:
        return QStringLiteral("1x");
    case PlaybackSpeed::x1_25:
        return QStringLiteral("1.25x");
    case PlaybackSpeed::x1_50:
        return QStringLiteral("1.5x");
    case PlaybackSpeed::x1_75:
        return QStringLiteral("1.75x");
    case PlaybackSpeed::x2_00:
        return QStringLiteral("2x");
    }
    return {};
}

Qt::ScreenOrientations KDVLCVideoPlayerSettings::supportedOrientations(Orientation orientation)
{
    // Automatic leaves the switch and shares the last return, which joins portrait and both
    // landscapes. Inverted portrait is not part of any result.
    switch (orientation) {
    case Orientation::portrait:
        return Qt::PortraitOrientation;
    case Orientation::landscape:
        return Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation;
    case Orientation::automatic:
        break;
    }
    return Qt::PortraitOrientation | Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation;
}

std::optional<int> KDVLCVideoPlayerSettings::seconds(SwipeTime time)
{
    // "Off" gives no value rather than 0, so a caller has to handle it apart from a real step.
    switch (time) {
    case SwipeTime::off:
        return std::nullopt;
    case SwipeTime::sec5:
        return 5;
    case SwipeTime::sec10:
        return 10;
    case SwipeTime::sec15:
        return 15;
    case SwipeTime::sec30:
        return 30;
    case SwipeTime::min1:
        return 60;
    case SwipeTime::min2:
        return 120;
    case SwipeTime::min5:
        return 300;
    }
    return std::nullopt;
}

float KDVLCVideoPlayerSettings::rate(PlaybackSpeed speed)
{
    // Raw values lie a quarter apart with 0 as normal speed: -3 gives 0.25 * 1 = 0.25, 0 gives
    // 0.25 * 4 = 1 and 4 gives 0.25 * 8 = 2. This holds only while the enumerators stay evenly
    // spaced.
    return 0.25f * float(int(speed) + 4);
}

// ---- stored values -------------------------------------------------------

int KDVLCVideoPlayerSettings::orientation()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(kOrientationKey));
    // Anything but 1 (portrait) or 2 (landscape) reads as 0, automatic; the player's
    // supportedInterfaceOrientations switches on these same numbers.
    if (stored == 1 || stored == 2)
        return int(stored);
    return 0;
}

void KDVLCVideoPlayerSettings::setOrientation(int rawValue)
{
    // The number is stored as given; orientation() sorts out unknown ones when it reads.
    storeInteger(rawValue, kOrientationKey);
}

QList<Settings::AspectRatio> KDVLCVideoPlayerSettings::aspectRatios()
{
    // The table is built at the first call and handed out as a copy, so the caller works on it
    // without the lock. The word for "Auto" stays in the language of that moment until
    // resetCachedValues.
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.aspectRatios) {
        // The position in this list is what gets stored, so reordering would change the meaning of
        // saved choices. The value is width divided by height, and 0 stands for no forced ratio.
        // The names are also sent to the engine as they are.
        c.aspectRatios = QList<AspectRatio>{
            {tr(QT_TRANSLATE_NOOP("Vantroc", "Auto")), 0.0},
            {QStringLiteral("1:1"), 1.0},
            {QStringLiteral("4:3"), 4.0 / 3.0},
            {QStringLiteral("11:8"), 1.375},
            {QStringLiteral("3:2"), 1.5},
            {QStringLiteral("14:9"), 14.0 / 9.0},
            {QStringLiteral("16:10"), 1.6},
            {QStringLiteral("16:9"), 16.0 / 9.0},
            {QStringLiteral("2:1"), 2.0},
        };
    }
    return *c.aspectRatios;
}

int KDVLCVideoPlayerSettings::aspectRatioIndex()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(kAspectRatioKey));
    // aspectRatios() takes the cache mutex, so this method must not be called by code that already
    // holds it. An index outside the table falls back to 0, "Auto".
    if (stored < 0 || stored >= aspectRatios().size())
        return 0;
    return int(stored);
}

void KDVLCVideoPlayerSettings::setAspectRatioIndex(int index)
{
    // Stored before the notification goes out, because an observer such as the player's
    // updateAspectRatio reads the index back from the store.
    storeInteger(index, kAspectRatioKey);
    foundation::NotificationCenter::defaultCenter().postNotification(aspectRatioDidChangeNotification());
}

double KDVLCVideoPlayerSettings::aspectRatioValue()
{
    // aspectRatioIndex returns 0 or a position within the table, so at() stays in range.
    return aspectRatios().at(aspectRatioIndex()).value;
}

Settings::PlaybackSpeed KDVLCVideoPlayerSettings::playbackSpeed()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.playbackSpeed) {
        const qint64 stored = defaults().integerForKey(QLatin1String(kPlaybackSpeedKey));
        // The range is tested on the 64-bit value, before it is narrowed: 4294967296 cut to an int
        // would be 0 and pass for normal speed.
        const std::optional<PlaybackSpeed> speed =
            (stored < -3 || stored > 4) ? std::nullopt : playbackSpeedFromRawValue(int(stored));
        // The fallback is cached as well, so a bad entry is looked at only once; the store itself
        // is not corrected.
        c.playbackSpeed = speed.value_or(PlaybackSpeed::x1_00);
    }
    return *c.playbackSpeed;
}

void KDVLCVideoPlayerSettings::setPlaybackSpeed(PlaybackSpeed speed)
{
    {
        // The inner block releases the mutex before the store is written, so readers do not wait
        // for the write and already get the new speed.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.playbackSpeed = speed;
    }
    storeInteger(int(speed), kPlaybackSpeedKey);
}

int KDVLCVideoPlayerSettings::audioDelay()
{
    Cache& c = cache();
    // Held over the read of the store too, so two threads asking for the first time do not both
    // fill the value.
    QMutexLocker lock(&c.mutex);
    if (!c.audioDelay)
        c.audioDelay = clampedInt(defaults().integerForKey(QLatin1String(kAudioDelayKey)));
    return *c.audioDelay;
}

void KDVLCVideoPlayerSettings::setAudioDelay(int milliseconds)
{
    {
        // Cache first, then store, as in setPlaybackSpeed. The delay is in milliseconds, may be
        // negative and is not limited to the range of delayValues.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.audioDelay = milliseconds;
    }
    storeInteger(milliseconds, kAudioDelayKey);
}

int KDVLCVideoPlayerSettings::subtitlesDelay()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Clamped to the limits of int only; a value beyond 30 seconds is returned as stored.
    if (!c.subtitlesDelay)
        c.subtitlesDelay = clampedInt(defaults().integerForKey(QLatin1String(kSubtitlesDelayKey)));
    return *c.subtitlesDelay;
}

void KDVLCVideoPlayerSettings::setSubtitlesDelay(int milliseconds)
{
    {
        // The lock covers the cache alone and is gone before storeInteger runs.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.subtitlesDelay = milliseconds;
    }
    storeInteger(milliseconds, kSubtitlesDelayKey);
}

QList<int> KDVLCVideoPlayerSettings::delayValues()
{
    QList<int> values;
    // Both ends are included, which makes 2 * 30000 / 100 + 1 = 601 values. The position of a
    // delay is ms / 100 + 300: 0 stands at 300 and -500 at 295.
    values.reserve(2 * kMaxDelay / kDelayStep + 1);
    for (int ms = -kMaxDelay; ms <= kMaxDelay; ms += kDelayStep)
        values.append(ms);
    return values;
}

QString KDVLCVideoPlayerSettings::delayText(int milliseconds)
{
    // The number is formatted here and put in place of the format's one
    // placeholder, so a translation never acts as a printf format.
    const float seconds = float(milliseconds) / 1000.0f;
    QString text = tr(QT_TRANSLATE_NOOP("Vantroc", "%.01f sec"));
    // QString::number writes a point whatever the locale, so 1500 gives "1.5 sec" and -100 gives
    // "-0.1 sec". A translation has to keep "%.01f" exactly, or the number has no place to go.
    text.replace(QLatin1String("%.01f"), QString::number(double(seconds), 'f', 1));
    return text;
}

int KDVLCVideoPlayerSettings::rewindSeconds()
{
    const qint64 stored = defaults().integerForKey(QLatin1String(kRewindKey));
    // Stored values run from -2 to 3, and adding 2 gives the table index: -2 is 10 seconds, 0 is
    // 30 and 3 is 300. Outside that range the answer is 30 as well, and the table is not touched.
    if (stored < -2 || stored > 3)
        return 30;
    return kRewindSteps[stored + 2];
}

QStringList KDVLCVideoPlayerSettings::rewindTimeNames()
{
    // The order must match kRewindSteps: position 0 belongs to stored value -2 and position 5 to
    // 3. The two shorter lists below follow the same order.
    return {tr(QT_TRANSLATE_NOOP("Vantroc", "10 Seconds")), tr(QT_TRANSLATE_NOOP("Vantroc", "20 Seconds")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "30 Seconds")), tr(QT_TRANSLATE_NOOP("Vantroc", "1 Minute")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "2 Minutes")),  tr(QT_TRANSLATE_NOOP("Vantroc", "5 Minutes"))};
}

QStringList KDVLCVideoPlayerSettings::rewindTimeShortNames()
{
    return {tr(QT_TRANSLATE_NOOP("Vantroc", "10 Sec")), tr(QT_TRANSLATE_NOOP("Vantroc", "20 Sec")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "30 Sec")), tr(QT_TRANSLATE_NOOP("Vantroc", "1 Min")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "2 Min")),  tr(QT_TRANSLATE_NOOP("Vantroc", "5 Min"))};
}

QStringList KDVLCVideoPlayerSettings::rewindTimeCompactNames()
{
    // Seconds stand without a unit and minutes carry an "m", so "10" and "1m" can be told apart.
    return {tr(QT_TRANSLATE_NOOP("Vantroc", "10")), tr(QT_TRANSLATE_NOOP("Vantroc", "20")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "30")), tr(QT_TRANSLATE_NOOP("Vantroc", "1m")),
            tr(QT_TRANSLATE_NOOP("Vantroc", "2m")), tr(QT_TRANSLATE_NOOP("Vantroc", "5m"))};
}

void KDVLCVideoPlayerSettings::resetCachedValues()
{
    // Empties the whole cache under one lock, so another thread does not find it half cleared. The
    // stored entries stay, and the next getter call reads them again; the ratio table is rebuilt
    // with its "Auto" text translated anew. No notification is posted.
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.playbackSpeed.reset();
    c.audioDelay.reset();
    c.subtitlesDelay.reset();
    c.aspectRatios.reset();
}

size_t qHash(const KDVLCVideoPlayerSettings::AspectRatio& ratio, size_t seed) noexcept
{
    // Name and value both enter the hash, so entries that agree in both get the same hash for the
    // same seed, as QHash and QSet require of equal keys.
    return qHashMulti(seed, ratio.name, ratio.value);
}
