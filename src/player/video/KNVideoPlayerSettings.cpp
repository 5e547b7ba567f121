/*
 * Holds the engine player's settings: network caching, automatic subtitles, subtitle encoding,
 * size and colour, and the preferred languages. Most getters read the user defaults once, under a
 * mutex, and then answer from a process-wide cache; size and colour are read from the defaults at
 * each call. Setters of cached values change the cache first and write the defaults after letting
 * go of the mutex. Stored values that fit no table entry fall back to a default, and the choice
 * lists are localised when first built.
 */
#include "player/video/KNVideoPlayerSettings.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"

#include <QCollator>
#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMutex>

#include <algorithm>

const char* const KNVideoPlayerSettings::kNetworkCachingKey = "KNVideoPlayerSettingsNetworkCachingKey";
const char* const KNVideoPlayerSettings::kSubtitlesAutoEnableKey = "KNVideoPlayerSettingsSubtitlesAutoEnableKey";
const char* const KNVideoPlayerSettings::kSubtitlesEncodingsKey = "KNVideoPlayerSettingsSubtitlesEncodingsKey";
// The texts of the size and colour keys start with KD, unlike the other keys here. Stored values
// are found by the exact text, so changing a key would lose what users have chosen.
const char* const KNVideoPlayerSettings::kSubtitlesScaleKey = "KDVideoPlayerSettingsSubtitlesScaleKey";
const char* const KNVideoPlayerSettings::kSubtitlesColorKey = "KDVideoPlayerSettingsSubtitlesColorKey";
const char* const KNVideoPlayerSettings::kPreferredAudioLanguageKey = "KNVideoPlayerSettingsPreferredAudioLanguageKey";
const char* const KNVideoPlayerSettings::kPreferredSubtitlesLanguageKey =
    "KNVideoPlayerSettingsPreferredSubtitlesLanguageKey";

namespace {

using Settings = KNVideoPlayerSettings;

// Display name and engine character set, index 0 being the default.
const char* const kEncodings[][2] = {
    {QT_TRANSLATE_NOOP("Vantroc", "Universal (UTF-8)"), "UTF-8"},
    {QT_TRANSLATE_NOOP("Vantroc", "Universal (UTF-16)"), "UTF-16"},
    {QT_TRANSLATE_NOOP("Vantroc", "Universal (big endian UTF-16)"), "UTF-16BE"},
    {QT_TRANSLATE_NOOP("Vantroc", "Universal (little endian UTF-16)"), "UTF-16LE"},
    {QT_TRANSLATE_NOOP("Vantroc", "Universal Chinese (GB18030)"), "GB18030"},
    {QT_TRANSLATE_NOOP("Vantroc", "Western European (Latin-9)"), "ISO-8859-15"},
    {QT_TRANSLATE_NOOP("Vantroc", "Western European (Windows-1252)"), "Windows-1252"},
    {QT_TRANSLATE_NOOP("Vantroc", "Western European (IBM 00850)"), "IBM850"},
    {QT_TRANSLATE_NOOP("Vantroc", "Eastern European (Latin-2)"), "ISO-8859-2"},
    {QT_TRANSLATE_NOOP("Vantroc", "Eastern European (Windows-1250)"), "Windows-1250"},
    {QT_TRANSLATE_NOOP("Vantroc", "Esperanto (Latin-3)"), "ISO-8859-3"},
    {QT_TRANSLATE_NOOP("Vantroc", "Nordic (Latin-6)"), "ISO-8859-10"},
    {QT_TRANSLATE_NOOP("Vantroc", "Cyrillic (Windows-1251)"), "Windows-1251"},
    {QT_TRANSLATE_NOOP("Vantroc", "Russian (KOI8-R)"), "KOI8-R"},
    {QT_TRANSLATE_NOOP("Vantroc", "Ukrainian (KOI8-U)"), "KOI8-U"},
    {QT_TRANSLATE_NOOP("Vantroc", "Arabic (ISO 8859-6)"), "ISO-8859-6"},
    {QT_TRANSLATE_NOOP("Vantroc", "Arabic (Windows-1256)"), "Windows-1256"},
    {QT_TRANSLATE_NOOP("Vantroc", "Greek (ISO 8859-7)"), "ISO-8859-7"},
    {QT_TRANSLATE_NOOP("Vantroc", "Greek (Windows-1253)"), "Windows-1253"},
    {QT_TRANSLATE_NOOP("Vantroc", "Hebrew (ISO 8859-8)"), "ISO-8859-8"},
    {QT_TRANSLATE_NOOP("Vantroc", "Hebrew (Windows-1255)"), "Windows-1255"},
    {QT_TRANSLATE_NOOP("Vantroc", "Turkish (ISO 8859-9)"), "ISO-8859-9"},
    {QT_TRANSLATE_NOOP("Vantroc", "Turkish (Windows-1254)"), "Windows-1254"},
    {QT_TRANSLATE_NOOP("Vantroc", "Thai (TIS 620-2533/ISO 8859-11)"), "ISO-8859-11"},
    {QT_TRANSLATE_NOOP("Vantroc", "Thai (Windows-874)"), "Windows-874"},
    {QT_TRANSLATE_NOOP("Vantroc", "Baltic (Latin-7)"), "ISO-8859-13"},
    {QT_TRANSLATE_NOOP("Vantroc", "Baltic (Windows-1257)"), "Windows-1257"},
    {QT_TRANSLATE_NOOP("Vantroc", "Celtic (Latin-8)"), "ISO-8859-14"},
    {QT_TRANSLATE_NOOP("Vantroc", "South-Eastern European (Latin-10)"), "ISO-8859-16"},
    {QT_TRANSLATE_NOOP("Vantroc", "Simplified Chinese (ISO-2022-CN-EXT)"), "ISO-2022-CN-EXT"},
    {QT_TRANSLATE_NOOP("Vantroc", "Simplified Chinese Unix (EUC-CN)"), "EUC-CN"},
    {QT_TRANSLATE_NOOP("Vantroc", "Japanese (7-bits JIS/ISO-2022-JP-2)"), "ISO-2022-JP-2"},
    {QT_TRANSLATE_NOOP("Vantroc", "Japanese Unix (EUC-JP)"), "EUC-JP"},
    {QT_TRANSLATE_NOOP("Vantroc", "Japanese (Shift JIS)"), "Shift_JIS"},
    {QT_TRANSLATE_NOOP("Vantroc", "Korean (EUC-KR/CP949)"), "CP949"},
    {QT_TRANSLATE_NOOP("Vantroc", "Korean (ISO-2022-KR)"), "ISO-2022-KR"},
    {QT_TRANSLATE_NOOP("Vantroc", "Traditional Chinese (Big5)"), "Big5"},
    {QT_TRANSLATE_NOOP("Vantroc", "Traditional Chinese Unix (EUC-TW)"), "EUC-TW"},
    {QT_TRANSLATE_NOOP("Vantroc", "Hong-Kong Supplementary (HKSCS)"), "Big5-HKSCS"},
    {QT_TRANSLATE_NOOP("Vantroc", "Vietnamese (VISCII)"), "VISCII"},
    {QT_TRANSLATE_NOOP("Vantroc", "Vietnamese (Windows-1258)"), "Windows-1258"},
};

// Each English name serves three ends: it is the value stored in the defaults, the key of the
// translation and the source of the words that track names are matched against. Renaming an entry
// therefore leaves an earlier stored choice without a matching row. The order here matters only
// between names that sort as equal, since the list shown is sorted by localised name.
const char* const kLanguages[] = {
    QT_TRANSLATE_NOOP("Vantroc", "Afar"),
    QT_TRANSLATE_NOOP("Vantroc", "Abkhazian"),
    QT_TRANSLATE_NOOP("Vantroc", "Afrikaans"),
    QT_TRANSLATE_NOOP("Vantroc", "Albanian"),
    QT_TRANSLATE_NOOP("Vantroc", "Amharic"),
    QT_TRANSLATE_NOOP("Vantroc", "Arabic"),
    QT_TRANSLATE_NOOP("Vantroc", "Armenian"),
    QT_TRANSLATE_NOOP("Vantroc", "Assamese"),
    QT_TRANSLATE_NOOP("Vantroc", "Avestan"),
    QT_TRANSLATE_NOOP("Vantroc", "Aymara"),
    QT_TRANSLATE_NOOP("Vantroc", "Azerbaijani"),
    QT_TRANSLATE_NOOP("Vantroc", "Bashkir"),
    QT_TRANSLATE_NOOP("Vantroc", "Basque"),
    QT_TRANSLATE_NOOP("Vantroc", "Belarusian"),
    QT_TRANSLATE_NOOP("Vantroc", "Bengali"),
    QT_TRANSLATE_NOOP("Vantroc", "Bihari"),
    QT_TRANSLATE_NOOP("Vantroc", "Bislama"),
    QT_TRANSLATE_NOOP("Vantroc", "Bosnian"),
    QT_TRANSLATE_NOOP("Vantroc", "Breton"),
    QT_TRANSLATE_NOOP("Vantroc", "Bulgarian"),
    QT_TRANSLATE_NOOP("Vantroc", "Burmese"),
    QT_TRANSLATE_NOOP("Vantroc", "Catalan"),
    QT_TRANSLATE_NOOP("Vantroc", "Chamorro"),
    QT_TRANSLATE_NOOP("Vantroc", "Chechen"),
    QT_TRANSLATE_NOOP("Vantroc", "Chinese"),
    QT_TRANSLATE_NOOP("Vantroc", "Chuvash"),
    QT_TRANSLATE_NOOP("Vantroc", "Cornish"),
    QT_TRANSLATE_NOOP("Vantroc", "Corsican"),
    QT_TRANSLATE_NOOP("Vantroc", "Czech"),
    QT_TRANSLATE_NOOP("Vantroc", "Danish"),
    QT_TRANSLATE_NOOP("Vantroc", "Dutch"),
    QT_TRANSLATE_NOOP("Vantroc", "Dzongkha"),
    QT_TRANSLATE_NOOP("Vantroc", "English"),
    QT_TRANSLATE_NOOP("Vantroc", "Esperanto"),
    QT_TRANSLATE_NOOP("Vantroc", "Estonian"),
    QT_TRANSLATE_NOOP("Vantroc", "Faroese"),
    QT_TRANSLATE_NOOP("Vantroc", "Fijian"),
    QT_TRANSLATE_NOOP("Vantroc", "Finnish"),
    QT_TRANSLATE_NOOP("Vantroc", "French"),
    QT_TRANSLATE_NOOP("Vantroc", "Frisian"),
    QT_TRANSLATE_NOOP("Vantroc", "Georgian"),
    QT_TRANSLATE_NOOP("Vantroc", "German"),
    QT_TRANSLATE_NOOP("Vantroc", "Gaelic (Scots)"),
    QT_TRANSLATE_NOOP("Vantroc", "Irish"),
    QT_TRANSLATE_NOOP("Vantroc", "Gallegan"),
    QT_TRANSLATE_NOOP("Vantroc", "Manx"),
    QT_TRANSLATE_NOOP("Vantroc", "Guarani"),
    QT_TRANSLATE_NOOP("Vantroc", "Gujarati"),
    QT_TRANSLATE_NOOP("Vantroc", "Hebrew"),
    QT_TRANSLATE_NOOP("Vantroc", "Herero"),
    QT_TRANSLATE_NOOP("Vantroc", "Hindi"),
    QT_TRANSLATE_NOOP("Vantroc", "Hungarian"),
    QT_TRANSLATE_NOOP("Vantroc", "Icelandic"),
    QT_TRANSLATE_NOOP("Vantroc", "Inuktitut"),
    QT_TRANSLATE_NOOP("Vantroc", "Interlingue"),
    QT_TRANSLATE_NOOP("Vantroc", "Interlingua"),
    QT_TRANSLATE_NOOP("Vantroc", "Indonesian"),
    QT_TRANSLATE_NOOP("Vantroc", "Inupiaq"),
    QT_TRANSLATE_NOOP("Vantroc", "Italian"),
    QT_TRANSLATE_NOOP("Vantroc", "Javanese"),
    QT_TRANSLATE_NOOP("Vantroc", "Japanese"),
    QT_TRANSLATE_NOOP("Vantroc", "Greenlandic, Kalaallisut"),
    QT_TRANSLATE_NOOP("Vantroc", "Kannada"),
    QT_TRANSLATE_NOOP("Vantroc", "Kashmiri"),
    QT_TRANSLATE_NOOP("Vantroc", "Kazakh"),
    QT_TRANSLATE_NOOP("Vantroc", "Khmer"),
    QT_TRANSLATE_NOOP("Vantroc", "Kikuyu"),
    QT_TRANSLATE_NOOP("Vantroc", "Kinyarwanda"),
    QT_TRANSLATE_NOOP("Vantroc", "Kirghiz"),
    QT_TRANSLATE_NOOP("Vantroc", "Komi"),
    QT_TRANSLATE_NOOP("Vantroc", "Korean"),
    QT_TRANSLATE_NOOP("Vantroc", "Kuanyama"),
    QT_TRANSLATE_NOOP("Vantroc", "Kurdish"),
    QT_TRANSLATE_NOOP("Vantroc", "Lao"),
    QT_TRANSLATE_NOOP("Vantroc", "Latin"),
    QT_TRANSLATE_NOOP("Vantroc", "Latvian"),
    QT_TRANSLATE_NOOP("Vantroc", "Lingala"),
    QT_TRANSLATE_NOOP("Vantroc", "Lithuanian"),
    QT_TRANSLATE_NOOP("Vantroc", "Letzeburgesch"),
    QT_TRANSLATE_NOOP("Vantroc", "Macedonian"),
    QT_TRANSLATE_NOOP("Vantroc", "Marshall"),
    QT_TRANSLATE_NOOP("Vantroc", "Malayalam"),
    QT_TRANSLATE_NOOP("Vantroc", "Maori"),
    QT_TRANSLATE_NOOP("Vantroc", "Marathi"),
    QT_TRANSLATE_NOOP("Vantroc", "Malay"),
    QT_TRANSLATE_NOOP("Vantroc", "Malagasy"),
    QT_TRANSLATE_NOOP("Vantroc", "Maltese"),
    QT_TRANSLATE_NOOP("Vantroc", "Moldavian"),
    QT_TRANSLATE_NOOP("Vantroc", "Mongolian"),
    QT_TRANSLATE_NOOP("Vantroc", "Nauru"),
    QT_TRANSLATE_NOOP("Vantroc", "Navajo"),
    QT_TRANSLATE_NOOP("Vantroc", "Ndonga"),
    QT_TRANSLATE_NOOP("Vantroc", "Nepali"),
    QT_TRANSLATE_NOOP("Vantroc", "Norwegian"),
    QT_TRANSLATE_NOOP("Vantroc", "Chichewa; Nyanja"),
    QT_TRANSLATE_NOOP("Vantroc", "Occitan; Provençal"),
    QT_TRANSLATE_NOOP("Vantroc", "Oriya"),
    QT_TRANSLATE_NOOP("Vantroc", "Oromo"),
    QT_TRANSLATE_NOOP("Vantroc", "Ossetian; Ossetic"),
    QT_TRANSLATE_NOOP("Vantroc", "Panjabi"),
    QT_TRANSLATE_NOOP("Vantroc", "Persian"),
    QT_TRANSLATE_NOOP("Vantroc", "Pali"),
    QT_TRANSLATE_NOOP("Vantroc", "Polish"),
    QT_TRANSLATE_NOOP("Vantroc", "Portuguese"),
    QT_TRANSLATE_NOOP("Vantroc", "Pushto"),
    QT_TRANSLATE_NOOP("Vantroc", "Quechua"),
    QT_TRANSLATE_NOOP("Vantroc", "Romanian"),
    QT_TRANSLATE_NOOP("Vantroc", "Rundi"),
    QT_TRANSLATE_NOOP("Vantroc", "Russian"),
    QT_TRANSLATE_NOOP("Vantroc", "Sango"),
    QT_TRANSLATE_NOOP("Vantroc", "Sanskrit"),
    QT_TRANSLATE_NOOP("Vantroc", "Serbian"),
    QT_TRANSLATE_NOOP("Vantroc", "Croatian"),
    QT_TRANSLATE_NOOP("Vantroc", "Sinhalese"),
    QT_TRANSLATE_NOOP("Vantroc", "Slovak"),
    QT_TRANSLATE_NOOP("Vantroc", "Slovenian"),
    QT_TRANSLATE_NOOP("Vantroc", "Samoan"),
    QT_TRANSLATE_NOOP("Vantroc", "Shona"),
    QT_TRANSLATE_NOOP("Vantroc", "Sindhi"),
    QT_TRANSLATE_NOOP("Vantroc", "Somali"),
    QT_TRANSLATE_NOOP("Vantroc", "Spanish"),
    QT_TRANSLATE_NOOP("Vantroc", "Sardinian"),
    QT_TRANSLATE_NOOP("Vantroc", "Swati"),
    QT_TRANSLATE_NOOP("Vantroc", "Sundanese"),
    QT_TRANSLATE_NOOP("Vantroc", "Swahili"),
    QT_TRANSLATE_NOOP("Vantroc", "Swedish"),
    QT_TRANSLATE_NOOP("Vantroc", "Tahitian"),
    QT_TRANSLATE_NOOP("Vantroc", "Tamil"),
    QT_TRANSLATE_NOOP("Vantroc", "Tatar"),
    QT_TRANSLATE_NOOP("Vantroc", "Telugu"),
    QT_TRANSLATE_NOOP("Vantroc", "Tajik"),
    QT_TRANSLATE_NOOP("Vantroc", "Tagalog"),
    QT_TRANSLATE_NOOP("Vantroc", "Thai"),
    QT_TRANSLATE_NOOP("Vantroc", "Tibetan"),
    QT_TRANSLATE_NOOP("Vantroc", "Tigrinya"),
    QT_TRANSLATE_NOOP("Vantroc", "Tswana"),
    QT_TRANSLATE_NOOP("Vantroc", "Tsonga"),
    QT_TRANSLATE_NOOP("Vantroc", "Turkish"),
    QT_TRANSLATE_NOOP("Vantroc", "Turkmen"),
    QT_TRANSLATE_NOOP("Vantroc", "Twi"),
    QT_TRANSLATE_NOOP("Vantroc", "Uighur"),
    QT_TRANSLATE_NOOP("Vantroc", "Ukrainian"),
    QT_TRANSLATE_NOOP("Vantroc", "Urdu"),
    QT_TRANSLATE_NOOP("Vantroc", "Uzbek"),
    QT_TRANSLATE_NOOP("Vantroc", "Vietnamese"),
    QT_TRANSLATE_NOOP("Vantroc", "Volapuk"),
    QT_TRANSLATE_NOOP("Vantroc", "Welsh"),
    QT_TRANSLATE_NOOP("Vantroc", "Wolof"),
    QT_TRANSLATE_NOOP("Vantroc", "Xhosa"),
    QT_TRANSLATE_NOOP("Vantroc", "Yiddish"),
    QT_TRANSLATE_NOOP("Vantroc", "Yoruba"),
    QT_TRANSLATE_NOOP("Vantroc", "Zhuang"),
    QT_TRANSLATE_NOOP("Vantroc", "Zulu"),
    QT_TRANSLATE_NOOP("Vantroc", "Greek"),
    QT_TRANSLATE_NOOP("Vantroc", "Tonga"),
};

// Earlier releases stored this value for "Traditional Chinese Unix (EUC-TW)",
// whose character set is EUC-TW; a stored one still selects that entry.
constexpr char kLegacyEucTwValue[] = "ISO-2022-TW";

// Runs parallel to kScales: the label and the factor at one index belong together, so both tables
// must change together.
const char* const kScaleLabels[] = {"0.5x", "0.75x", "1x", "1.25x", "1.5x", "2x"};
constexpr double kScales[] = {0.5, 0.75, 1.0, 1.25, 1.5, 2.0};

// Runs parallel to kColors by index; index 4, for instance, is "Yellow" here and 0xFFFF00 there.
// The position is also what gets stored, so a new colour belongs at the end of both tables.
const char* const kColorNames[] = {
    // Subtitles color
    QT_TRANSLATE_NOOP("Vantroc", "White"),  QT_TRANSLATE_NOOP("Vantroc", "Silver"),
    QT_TRANSLATE_NOOP("Vantroc", "Gray"),   QT_TRANSLATE_NOOP("Vantroc", "Black"),
    QT_TRANSLATE_NOOP("Vantroc", "Yellow"), QT_TRANSLATE_NOOP("Vantroc", "Red"),
    QT_TRANSLATE_NOOP("Vantroc", "Green"),  QT_TRANSLATE_NOOP("Vantroc", "Magenta"),
    QT_TRANSLATE_NOOP("Vantroc", "Navy"),
};
// One colour per int as 0xRRGGBB, without an alpha part.
constexpr int kColors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000, 0xFFFF00, 0xFF0000, 0x008000, 0xFF00FF, 0x000080};

// The counts come from the number tables and bound the stored indices, so a label table of another
// length would offer choices that cannot be read back.
constexpr int kScaleCount = int(std::size(kScales));
constexpr int kColorCount = int(std::size(kColors));
constexpr int kEncodingCount = int(std::size(kEncodings));

// Values read once and kept for the process, and the lists built on first use.
struct Cache {
    // Guards the optionals below. It is not recursive: functions whose names end in Locked expect
    // the caller to hold it, and code that holds it must not call a public getter that locks
    // again.
    QMutex mutex;
    std::optional<Settings::NetworkCaching> networkCaching;
    std::optional<bool> subtitlesAutoEnable;
    std::optional<Settings::SubtitlesEncoding> subtitlesEncoding;
    std::optional<Settings::PreferredLanguage> preferredAudioLanguage;
    std::optional<Settings::PreferredLanguage> preferredSubtitlesLanguage;
    // Both lists hold names localised at the time they were built; resetCachedValues() drops them
    // so that the next use translates again.
    std::optional<QList<Settings::SubtitlesEncoding>> encodings;
    std::optional<QList<Settings::PreferredLanguage>> languages;
};

// A function-local static is made on first use, so settings can be read even while other static
// objects are still being set up.
Cache& cache()
{
    static Cache c;
    return c;
}

foundation::UserDefaults& defaults()
{
    return foundation::UserDefaults::standardUserDefaults();
}

QString tr(const char* english)
{
    return foundation::localized(english);
}

// Localises a text that is only known at run time (a stored language name).
QString trText(const QString& english)
{
    // The named byte array keeps the bytes alive while translate() reads through the pointer.
    const QByteArray utf8 = english.toUtf8();
    return QCoreApplication::translate(foundation::kTranslationContext, utf8.constData());
}

// The caller holds the cache mutex. This lets subtitlesEncoding() get at the list while it is
// already inside the lock, where subtitlesEncodings() would block forever.
QList<Settings::SubtitlesEncoding> encodingsLocked(Cache& c)
{
    if (!c.encodings) {
        QList<Settings::SubtitlesEncoding> list;
        list.reserve(kEncodingCount);
        for (const auto& row : kEncodings)
            list.append({tr(row[0]), QString::fromLatin1(row[1])});
        c.encodings = list;
    }
    return *c.encodings;
}

// The caller holds the cache mutex. allNetworkCachings() and valueAndName() take no lock, so they
// may be called from here.
Settings::NetworkCaching networkCachingLocked(Cache& c)
{
    if (!c.networkCaching) {
        const qint64 stored = defaults().integerForKey(QLatin1String(Settings::kNetworkCachingKey));
        // Set before the search, so a stored number that equals none of the five values, such as
        // 500, ends as normal. A stored 1667 is found and gives high.
        c.networkCaching = Settings::NetworkCaching::normal;
        for (Settings::NetworkCaching caching : Settings::allNetworkCachings()) {
            if (Settings::valueAndName(caching).first == stored) {
                c.networkCaching = caching;
                break;
            }
        }
    }
    return *c.networkCaching;
}

void storeNetworkCaching(Settings::NetworkCaching caching)
{
    {
        // The inner scope frees the mutex before the defaults are written, so readers do not wait
        // for the synchronising; they already get the new value from the cache.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.networkCaching = caching;
    }
    auto& d = defaults();
    d.setInteger(Settings::valueAndName(caching).first, QLatin1String(Settings::kNetworkCachingKey));
    d.synchronize();
}

// Takes no lock, because the language getters call it while they hold the cache mutex. A null or
// empty text gives the "Off" entry.
Settings::PreferredLanguage storedLanguage(const char* key)
{
    return Settings::preferredLanguage(defaults().stringForKey(QLatin1String(key)));
}

void storeLanguage(const Settings::PreferredLanguage& language, const char* key)
{
    auto& d = defaults();
    // "Off" has no value to write, so its key is removed instead of storing a special text.
    if (language.value)
        d.setObject(*language.value, QLatin1String(key));
    else
        d.removeObjectForKey(QLatin1String(key));
    d.synchronize();
}

// The entry for no preference: it has no value, which marks it as off, and no words, so it offers
// nothing to match a track name against.
Settings::PreferredLanguage offLanguage()
{
    // Automatic language selection is off
    return {tr(QT_TRANSLATE_NOOP("Vantroc", "Off")), std::nullopt, {}};
}

} // namespace

// ---- network caching -----------------------------------------------------

QList<Settings::NetworkCaching> KNVideoPlayerSettings::allNetworkCachings()
{
    // This order defines the indices: networkCachingAllValues() lists the names along it and
    // networkCachingSetIndex() counts along it, so index 0 is lowest and 4 is highest.
    return {NetworkCaching::lowest, NetworkCaching::low, NetworkCaching::normal, NetworkCaching::high,
            NetworkCaching::highest};
}

// The number is also what the defaults hold and what networkCachingLocked() searches for, so
// changing one makes an earlier stored choice read as normal.
std::pair<int, QString> KNVideoPlayerSettings::valueAndName(NetworkCaching caching)
{
    // Network Caching option
    switch (caching) {
    case NetworkCaching::lowest:
        return {333, tr(QT_TRANSLATE_NOOP("Vantroc", "Lowest"))};
    case NetworkCaching::low:
        return {666, tr(QT_TRANSLATE_NOOP("Vantroc", "Low"))};
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumeration, so there is a result in every case.
    case NetworkCaching::normal:
        break;
    case NetworkCaching::high:
        return {1667, tr(QT_TRANSLATE_NOOP("Vantroc", "High"))};
    case NetworkCaching::highest:
        return {3333, tr(QT_TRANSLATE_NOOP("Vantroc", "Highest"))};
    }
    return {999, tr(QT_TRANSLATE_NOOP("Vantroc", "Normal"))};
}

Settings::NetworkCaching KNVideoPlayerSettings::networkCaching()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    return networkCachingLocked(c);
}

void KNVideoPlayerSettings::setNetworkCaching(NetworkCaching caching)
{
    storeNetworkCaching(caching);
}

QString KNVideoPlayerSettings::networkCachingStringValue()
{
    // networkCaching() has released the mutex by the time the name is looked up.
    return valueAndName(networkCaching()).second;
}

QStringList KNVideoPlayerSettings::networkCachingAllValues()
{
    QStringList names;
    for (NetworkCaching caching : allNetworkCachings())
        names.append(valueAndName(caching).second);
    return names;
}

void KNVideoPlayerSettings::networkCachingSetIndex(int index)
{
    const QList<NetworkCaching> all = allNetworkCachings();
    // An index outside the list, such as -1 or 5, stores normal instead of reading beyond the end.
    storeNetworkCaching(index >= 0 && index < all.size() ? all.at(index) : NetworkCaching::normal);
}

// ---- automatic subtitles -------------------------------------------------

bool KNVideoPlayerSettings::subtitlesAutoEnable()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // The optional tells "not read yet" from a stored false, so an off switch is not read again at
    // every call.
    if (!c.subtitlesAutoEnable)
        c.subtitlesAutoEnable = defaults().boolForKey(QLatin1String(kSubtitlesAutoEnableKey));
    return *c.subtitlesAutoEnable;
}

void KNVideoPlayerSettings::setSubtitlesAutoEnable(bool enable)
{
    {
        // The cache is changed under the lock and the defaults after it; a getter called in
        // between already returns the new value.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.subtitlesAutoEnable = enable;
    }
    auto& d = defaults();
    d.setBool(enable, QLatin1String(kSubtitlesAutoEnableKey));
    d.synchronize();
}

// ---- subtitle encoding ---------------------------------------------------

QList<Settings::SubtitlesEncoding> KNVideoPlayerSettings::subtitlesEncodings()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Hands back a list by value, so the caller can go on using it after the lock is released or
    // the cache is reset.
    return encodingsLocked(c);
}

Settings::SubtitlesEncoding KNVideoPlayerSettings::subtitlesEncoding()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.subtitlesEncoding) {
        // Uses the Locked form because the mutex is already held here.
        const QList<SubtitlesEncoding> list = encodingsLocked(c);
        QString stored = defaults().stringForKey(QLatin1String(kSubtitlesEncodingsKey));
        // Only the text in memory is replaced; the defaults keep the earlier value until an
        // encoding is set again.
        if (stored == QLatin1String(kLegacyEucTwValue))
            stored = QStringLiteral("EUC-TW");
        // Matched by character set, not by display name, so the choice outlives a change of the
        // interface language. A null or unknown text finds nothing and gives the first entry,
        // UTF-8.
        auto match = std::find_if(list.begin(), list.end(),
                                  [&](const SubtitlesEncoding& e) { return !stored.isNull() && e.value == stored; });
        c.subtitlesEncoding = match != list.end() ? *match : list.first();
    }
    return *c.subtitlesEncoding;
}

// Caches the entry as passed, without checking it against the table. Only its character set is
// stored, so after a reset the name comes from the table again.
void KNVideoPlayerSettings::setSubtitlesEncoding(const SubtitlesEncoding& encoding)
{
    {
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.subtitlesEncoding = encoding;
    }
    auto& d = defaults();
    d.setObject(encoding.value, QLatin1String(kSubtitlesEncodingsKey));
    d.synchronize();
}

QString KNVideoPlayerSettings::subtitlesEncodingName()
{
    return subtitlesEncoding().name;
}

QStringList KNVideoPlayerSettings::subtitlesEncodingAllValues()
{
    QStringList names;
    for (const SubtitlesEncoding& encoding : subtitlesEncodings())
        names.append(encoding.name);
    return names;
}

void KNVideoPlayerSettings::subtitlesEncodingSetIndex(int index)
{
    // The index counts along the same list as subtitlesEncodingAllValues(). The mutex is free
    // again once the list is returned, which the setter below needs in order to take it. An index
    // outside the list selects the first entry.
    const QList<SubtitlesEncoding> list = subtitlesEncodings();
    setSubtitlesEncoding(index >= 0 && index < list.size() ? list.at(index) : list.first());
}

// ---- subtitle size and colour --------------------------------------------

QStringList KNVideoPlayerSettings::availableSubtitlesScales()
{
    QStringList labels;
    for (const char* label : kScaleLabels)
        labels.append(QString::fromLatin1(label));
    return labels;
}

int KNVideoPlayerSettings::currentSubtitlesScaleIndex()
{
    // The stored value is the index less 2; range-check it before adding so
    // that an extreme stored value cannot overflow.
    const qint64 stored = defaults().integerForKey(QLatin1String(kSubtitlesScaleKey));
    // With six sizes the valid stored values are -2 to 3. A stored 0 gives index 2, which is "1x";
    // a stored 3 gives index 5, "2x"; a stored 4 is out of range and gives index 0.
    if (stored < -2 || stored >= qint64(kScaleCount) - 2)
        return 0;
    return int(stored + 2);
}

// Stores without a range check; currentSubtitlesScaleIndex() does the checking when the value is
// read.
void KNVideoPlayerSettings::setCurrentSubtitlesScaleIndex(int index)
{
    auto& d = defaults();
    // Widened before the subtraction so that even the smallest int cannot overflow. Index 2 is
    // stored as 0, and the reader must add the same 2 back.
    d.setInteger(qint64(index) - 2, QLatin1String(kSubtitlesScaleKey));
    d.synchronize();
}

double KNVideoPlayerSettings::currentSubtitlesScale()
{
    // The index function returns 0 to 5 whatever is stored, so this stays inside the table.
    return kScales[currentSubtitlesScaleIndex()];
}

QStringList KNVideoPlayerSettings::availableSubtitlesColors()
{
    QStringList names;
    for (const char* name : kColorNames)
        names.append(tr(name));
    // Names keep the order of kColorNames, since the position in this list is the index passed to
    // setCurrentSubtitlesColorIndex().
    return names;
}

int KNVideoPlayerSettings::currentSubtitlesColorIndex()
{
    const qint64 index = defaults().integerForKey(QLatin1String(kSubtitlesColorKey));
    // Checked while still 64 bits wide, because narrowing first could turn a huge stored number
    // into a valid index. Unlike the size, the colour is stored without an offset; -1 or 9 gives
    // 0, white.
    return index < 0 || index >= kColorCount ? 0 : int(index);
}

void KNVideoPlayerSettings::setCurrentSubtitlesColorIndex(int index)
{
    auto& d = defaults();
    // Written as given; an index outside the table is caught on reading.
    d.setInteger(index, QLatin1String(kSubtitlesColorKey));
    d.synchronize();
}

int KNVideoPlayerSettings::currentSubtitlesColor()
{
    // The index has been limited to the table already, so no further check is needed.
    return kColors[currentSubtitlesColorIndex()];
}

// ---- preferred languages -------------------------------------------------

QStringList KNVideoPlayerSettings::valueComponents(const QString& value)
{
    // Splits a text into lower-case words at every character that is not a letter, digits
    // included: "Greenlandic, Kalaallisut" gives "greenlandic" and "kalaallisut", and "Gaelic
    // (Scots)" gives "gaelic" and "scots". A text without letters gives an empty list.
    QStringList words;
    QString word;
    // Works on whole code points, so a letter that takes two UTF-16 units is tested and added as
    // one.
    const QList<uint> codePoints = value.toUcs4();
    for (const uint cp : codePoints) {
        const char32_t ch = cp;
        if (QChar::isLetter(ch)) {
            word += QString::fromUcs4(&ch, 1);
        } else if (!word.isEmpty()) {
            // Reached only with a word under way, so a run of separators such as the comma and
            // blank in "Greenlandic, Kalaallisut" adds no empty word.
            words.append(word.toLower());
            word.clear();
        }
    }
    // A word that ends with the text, as in "English", has no separator after it and must be added
    // here.
    if (!word.isEmpty())
        words.append(word.toLower());
    return words;
}

// Builds an entry from an English name without looking it up in kLanguages, so a stored name that
// is no longer listed still works as a preference. Without a translation the English text itself
// is the display name. It takes no lock, which lets callers use it under the cache mutex.
Settings::PreferredLanguage KNVideoPlayerSettings::preferredLanguage(const QString& value)
{
    if (value.isEmpty())
        return offLanguage();
    return {trText(value), value, valueComponents(value)};
}

QList<Settings::PreferredLanguage> KNVideoPlayerSettings::preferredLanguages()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    if (!c.languages) {
        QList<PreferredLanguage> languages;
        languages.reserve(int(std::size(kLanguages)));
        // The table has a name outside ASCII, "Occitan; Provençal", so the bytes must be read as
        // UTF-8.
        for (const char* name : kLanguages)
            languages.append(preferredLanguage(QString::fromUtf8(name)));

        // Compares by the rules of the default locale, so accented names sort where a reader of
        // that language expects them and not by code point.
        QCollator collator{QLocale()};
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Sorting is by the translated name; the stable sort keeps the table order for names that
        // compare equal.
        std::stable_sort(languages.begin(), languages.end(), [&](const PreferredLanguage& a, const PreferredLanguage& b) {
            return collator.compare(a.localizedName, b.localizedName) < 0;
        });
        // Added after the sort, so that "Off" stays at the top and is not filed among the
        // languages.
        languages.prepend(offLanguage());
        c.languages = languages;
    }
    return *c.languages;
}

Settings::PreferredLanguage KNVideoPlayerSettings::preferredAudioLanguage()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // Read from the defaults only once; later changes made to the defaults by other means stay
    // unseen until resetCachedValues().
    if (!c.preferredAudioLanguage)
        c.preferredAudioLanguage = storedLanguage(kPreferredAudioLanguageKey);
    return *c.preferredAudioLanguage;
}

// The whole entry is cached as passed, including its display name, while only the English value
// goes into the defaults.
void KNVideoPlayerSettings::setPreferredAudioLanguage(const PreferredLanguage& language)
{
    {
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.preferredAudioLanguage = language;
    }
    storeLanguage(language, kPreferredAudioLanguageKey);
}

Settings::PreferredLanguage KNVideoPlayerSettings::preferredSubtitlesLanguage()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    // The same scheme as for the audio language, with a cache slot and a key of its own, so
    // setting one leaves the other alone.
    if (!c.preferredSubtitlesLanguage)
        c.preferredSubtitlesLanguage = storedLanguage(kPreferredSubtitlesLanguageKey);
    return *c.preferredSubtitlesLanguage;
}

void KNVideoPlayerSettings::setPreferredSubtitlesLanguage(const PreferredLanguage& language)
{
    {
        // The scope ends before storeLanguage(), which writes and synchronises the defaults
        // without the mutex.
        Cache& c = cache();
        QMutexLocker lock(&c.mutex);
        c.preferredSubtitlesLanguage = language;
    }
    storeLanguage(language, kPreferredSubtitlesLanguageKey);
}

QString KNVideoPlayerSettings::preferredAudioLanguageName()
{
    // Without a preference this is the localised "Off", so a settings row has a text to show in
    // that case too.
    return preferredAudioLanguage().localizedName;
}

QString KNVideoPlayerSettings::preferredSubtitlesLanguageName()
{
    return preferredSubtitlesLanguage().localizedName;
}

// Forgets what is in memory and leaves the user defaults untouched: the next getter reads its
// stored value again and the lists are built anew. References to cached values are never handed
// out, so nothing held by callers becomes invalid.
void KNVideoPlayerSettings::resetCachedValues()
{
    Cache& c = cache();
    QMutexLocker lock(&c.mutex);
    c.networkCaching.reset();
    c.subtitlesAutoEnable.reset();
    c.subtitlesEncoding.reset();
    c.preferredAudioLanguage.reset();
    c.preferredSubtitlesLanguage.reset();
    c.encodings.reset();
    c.languages.reset();
}

// Hashes the character set alone, so entries that differ only in their localised name get the same
// hash. Equality must not treat two encodings with different values as equal, or hashed containers
// would miss them.
size_t qHash(const KNVideoPlayerSettings::SubtitlesEncoding& encoding, size_t seed) noexcept
{
    return qHash(encoding.value, seed);
}

// "Off" has no text to hash, so a fixed 0 stands in for it. As with the encodings, the localised
// name has no part in the hash.
size_t qHash(const KNVideoPlayerSettings::PreferredLanguage& language, size_t seed) noexcept
{
    return language.value ? qHash(*language.value, seed) : qHash(0, seed);
}
