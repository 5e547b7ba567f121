#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>

// Picture and control settings of the libVLC player screen, together with the
// enumerations, tables and display names the settings screens, the in-player
// panels and the players share. Everything is class-level. Readers never fail:
// a stored value outside its range reads as the documented default.
class KDVLCVideoPlayerSettings {
public:
    // User-defaults keys.
    static const char* const kOrientationKey;     // integer, Orientation raw value
    static const char* const kAspectRatioKey;     // integer, index into aspectRatios()
    static const char* const kPlaybackSpeedKey;   // integer, PlaybackSpeed raw value
    static const char* const kAudioDelayKey;      // integer, milliseconds
    static const char* const kSubtitlesDelayKey;  // integer, milliseconds
    static const char* const kRewindKey;          // integer, -2..3 (button step)
    // Read and written directly by their users, afresh at every use.
    static const char* const kSwipeKey;           // integer, SwipeTime raw value
    static const char* const kSwipeDirectionKey;  // integer, SwipeDirection raw value
    static const char* const kDoubleTapKey;       // integer, DoubleTapType raw value
    static const char* const kVolumeBoostKey;     // Boolean: engine volume 1000 instead of 100

    // Posted with no object each time the aspect-ratio index is stored.
    static QString aspectRatioDidChangeNotification(); // "KDVLCVideoPlayerSettingsAspectRatioDidChangeNotification"

    // Orientation lock; only a phone uses it.
    enum class Orientation : int { automatic = 0, portrait = 1, landscape = 2 };
    enum class SwipeDirection : int { normal = 0, reversed = 1 };
    enum class SwipeTime : int { off = -2, sec5 = -1, sec10 = 0, sec15 = 1, sec30 = 2, min1 = 3, min2 = 4, min5 = 5 };
    // Listed in this order; note that fastForwardRewind (2) comes before fullscreen (1).
    enum class DoubleTapType : int { off = -1, playPause = 0, fastForwardRewind = 2, fullscreen = 1 };
    enum class PlaybackSpeed : int { x0_25 = -3, x0_50 = -2, x0_75 = -1, x1_00 = 0, x1_25 = 1, x1_50 = 2, x1_75 = 3, x2_00 = 4 };

    struct AspectRatio {
        QString name;
        double value = 0; // width / height; 0 keeps the video's own ratio
        bool operator==(const AspectRatio& other) const { return name == other.name && value == other.value; }
    };

    // Raw values; std::nullopt for a raw value that names no case.
    static std::optional<Orientation> orientationFromRawValue(int raw);
    static std::optional<SwipeDirection> swipeDirectionFromRawValue(int raw);
    static std::optional<SwipeTime> swipeTimeFromRawValue(int raw);
    static std::optional<DoubleTapType> doubleTapTypeFromRawValue(int raw);
    static std::optional<PlaybackSpeed> playbackSpeedFromRawValue(int raw);

    // Every case, in the documented order.
    static QList<Orientation> allOrientations();
    static QList<SwipeDirection> allSwipeDirections();
    static QList<SwipeTime> allSwipeTimes();
    static QList<DoubleTapType> allDoubleTapTypes();
    static QList<PlaybackSpeed> allPlaybackSpeeds();

    // Localised names ("Auto", "Play/Pause", "10 Seconds", ...).
    static QString displayName(Orientation orientation);
    static QString displayName(DoubleTapType type);
    static QString displayName(SwipeTime time);
    static QString shortDisplayName(SwipeTime time);
    // "0.25x" ... "2x" (not localised).
    static QString displayName(PlaybackSpeed speed);

    // Screen orientations a phone allows under the lock.
    static Qt::ScreenOrientations supportedOrientations(Orientation orientation);
    // Seconds of one swipe (or double-tap) jump; none for off.
    static std::optional<int> seconds(SwipeTime time);
    // Engine rate: 0.25 x (raw + 4).
    static float rate(PlaybackSpeed speed);

    // Orientation: the stored raw value when it is 1 or 2, else 0. The setter
    // stores the value as given.
    static int orientation();
    static void setOrientation(int rawValue);

    // The nine ratios: "Auto" (localised, 0), "1:1", "4:3", "11:8", "3:2",
    // "14:9", "16:10", "16:9", "2:1".
    static QList<AspectRatio> aspectRatios();
    // The stored index when within the table, else 0. Storing any index posts
    // aspectRatioDidChangeNotification().
    static int aspectRatioIndex();
    static void setAspectRatioIndex(int index);
    static double aspectRatioValue();

    // Read once on first use and kept in memory; a value stored by another
    // route is not seen until resetCachedValues().
    static PlaybackSpeed playbackSpeed();
    static void setPlaybackSpeed(PlaybackSpeed speed);
    static int audioDelay();          // milliseconds
    static void setAudioDelay(int milliseconds);
    static int subtitlesDelay();      // milliseconds
    static void setSubtitlesDelay(int milliseconds);

    // -30000..30000 in steps of 100, ascending.
    static QList<int> delayValues();
    // "2.5 sec" for 2500 (localised format "%.01f sec").
    static QString delayText(int milliseconds);

    // Step of the forward and backward buttons: 10, 20, 30, 60, 120 or 300 s
    // for stored -2..3, else 30.
    // The settings panel writes kRewindKey itself.
    static int rewindSeconds();
    // Index-aligned with the steps (index = stored value + 2).
    static QStringList rewindTimeNames();
    static QStringList rewindTimeShortNames();
    static QStringList rewindTimeCompactNames();

    // Tests: forget the in-memory values (speed, delays) and the built tables.
    static void resetCachedValues();

    KDVLCVideoPlayerSettings() = default;
};

size_t qHash(const KDVLCVideoPlayerSettings::AspectRatio& ratio, size_t seed = 0) noexcept;
