#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The video settings the libVLC engine consumes: network caching, automatic
// subtitles, subtitle encoding, size and colour, and the preferred audio and
// subtitle languages, with the fixed lists of choices and their texts.
// Everything is class-level. No notification is posted when a value changes.
class KNVideoPlayerSettings {
public:
    static const char* const kNetworkCachingKey;            // integer, milliseconds
    static const char* const kSubtitlesAutoEnableKey;       // Boolean
    static const char* const kSubtitlesEncodingsKey;        // text, SubtitlesEncoding::value
    static const char* const kSubtitlesScaleKey;            // integer, size index - 2
    static const char* const kSubtitlesColorKey;            // integer, colour index
    static const char* const kPreferredAudioLanguageKey;    // text, PreferredLanguage::value
    static const char* const kPreferredSubtitlesLanguageKey;

    enum class NetworkCaching { lowest, low, normal, high, highest };

    struct SubtitlesEncoding {
        QString name;  // display text
        QString value; // character set for the engine's "subsdec-encoding"
        bool operator==(const SubtitlesEncoding& other) const { return value == other.value; }
    };

    struct PreferredLanguage {
        QString localizedName;
        std::optional<QString> value;  // English language name; none for "Off"
        QStringList valueComponents;   // lower-case words of value
        bool operator==(const PreferredLanguage& other) const { return value == other.value; }
    };

    // ---- network caching (read once, kept in memory) ----
    static QList<NetworkCaching> allNetworkCachings();
    // Milliseconds and display text of a case.
    static std::pair<int, QString> valueAndName(NetworkCaching caching);
    static NetworkCaching networkCaching();
    static void setNetworkCaching(NetworkCaching caching);
    static QString networkCachingStringValue();
    static QStringList networkCachingAllValues();
    // An index outside 0..4 selects normal.
    static void networkCachingSetIndex(int index);

    // ---- automatic subtitles (read once, kept in memory) ----
    static bool subtitlesAutoEnable();
    static void setSubtitlesAutoEnable(bool enable);

    // ---- subtitle encoding (read once, kept in memory) ----
    static QList<SubtitlesEncoding> subtitlesEncodings();
    static SubtitlesEncoding subtitlesEncoding();
    // Stores the entry's value as given, without looking it up in the list.
    static void setSubtitlesEncoding(const SubtitlesEncoding& encoding);
    static QString subtitlesEncodingName();
    static QStringList subtitlesEncodingAllValues();
    // An index outside the list selects the first entry.
    static void subtitlesEncodingSetIndex(int index);

    // ---- subtitle size and colour (read at every call) ----
    static QStringList availableSubtitlesScales();
    // 0..5; nothing stored reads as 2 ("1x"), a stored value out of range as 0.
    static int currentSubtitlesScaleIndex();
    // Stores index - 2 without checking the range.
    static void setCurrentSubtitlesScaleIndex(int index);
    static double currentSubtitlesScale();

    static QStringList availableSubtitlesColors();
    // 0..8; out of range reads as 0.
    static int currentSubtitlesColorIndex();
    // Stores the index without checking the range.
    static void setCurrentSubtitlesColorIndex(int index);
    // 24-bit RGB of the current colour.
    static int currentSubtitlesColor();

    // ---- preferred languages (read once, kept in memory) ----
    // "Off" first, then the 155 languages sorted by display name.
    static QList<PreferredLanguage> preferredLanguages();
    static PreferredLanguage preferredAudioLanguage();
    static void setPreferredAudioLanguage(const PreferredLanguage& language);
    static PreferredLanguage preferredSubtitlesLanguage();
    static void setPreferredSubtitlesLanguage(const PreferredLanguage& language);
    static QString preferredAudioLanguageName();
    static QString preferredSubtitlesLanguageName();

    // The entry for a stored text: "Off" for a null or empty text.
    static PreferredLanguage preferredLanguage(const QString& value);
    // Lower-case words of a text split at every non-letter.
    static QStringList valueComponents(const QString& value);

    // Tests: forget the values read once and the lists built once.
    static void resetCachedValues();

    KNVideoPlayerSettings() = default;
};

size_t qHash(const KNVideoPlayerSettings::SubtitlesEncoding& encoding, size_t seed = 0) noexcept;
size_t qHash(const KNVideoPlayerSettings::PreferredLanguage& language, size_t seed = 0) noexcept;
