/*
 * Checks the settings handed to the playback engine: network caching, automatic subtitles,
 * subtitle encoding, size and colour, and the preferred languages. Tests store a raw value and
 * read it through S, or call a setter and inspect the key with onDisk(). Caching, automatic
 * subtitles, encoding and languages are remembered after the first read, so loops over stored
 * values reset them in each round, while size and colour are looked up at each call. Index setters
 * differ too: those for caching and encoding replace a bad index before storing, those for size
 * and colour store it as given and leave the fallback to the getter.
 */
#include "VideoSettingsTestSupport.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QSet>
#include <QTranslator>

#include <limits>

using videosettingstest::NotificationCounter;
using videosettingstest::VideoSettingsTest;

using S = KNVideoPlayerSettings;

namespace {

class EngineSettingsTest : public VideoSettingsTest {};

// Stands for a key with nothing stored; onDisk() likewise gives an invalid QVariant for a missing
// key.
QVariant absent() { return QVariant(); }

// Translates a few texts of the program's context; everything else stays English.
class FakeTranslator : public QTranslator {
public:
    explicit FakeTranslator(QHash<QString, QString> texts)
        : m_texts(std::move(texts))
    {
    }
    // A QTranslator counts as empty until a translation file is loaded. This one keeps its texts
    // in memory, so it has to say otherwise to be treated as a working translator.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string tells Qt that this translator has no text, so it goes on and in the end
        // uses the source text. Lookups from other contexts are thus left alone.
        if (QByteArray(context) != foundation::kTranslationContext)
            return {};
        // value() gives a null string for a text not in the table, which has the same effect as
        // the return above.
        return m_texts.value(QString::fromUtf8(source));
    }

private:
    // Keyed by the English source text.
    QHash<QString, QString> m_texts;
};

} // namespace

TEST_F(EngineSettingsTest, EmptyDefaultsReadAsTheDocumentedDefaults)
{
    EXPECT_EQ(S::networkCaching(), S::NetworkCaching::normal);
    EXPECT_EQ(S::valueAndName(S::networkCaching()).first, 999);
    EXPECT_EQ(S::networkCachingStringValue(), "Normal");
    EXPECT_FALSE(S::subtitlesAutoEnable());
    EXPECT_EQ(S::subtitlesEncoding().name, "Universal (UTF-8)");
    EXPECT_EQ(S::subtitlesEncoding().value, "UTF-8");
    EXPECT_EQ(S::subtitlesEncodingName(), "Universal (UTF-8)");
    // The stored size is the index minus 2, so an absent value, which reads like 0, lands on index
    // 2, the "1x" entry.
    EXPECT_EQ(S::currentSubtitlesScaleIndex(), 2);
    EXPECT_EQ(S::availableSubtitlesScales().at(S::currentSubtitlesScaleIndex()), "1x");
    EXPECT_EQ(S::currentSubtitlesScale(), 1.0);
    EXPECT_EQ(S::currentSubtitlesColorIndex(), 0);
    EXPECT_EQ(S::currentSubtitlesColor(), 0xFFFFFF);
    // Off is the absence of a value, not a language called "Off"; that word exists only as the
    // display name.
    EXPECT_FALSE(S::preferredAudioLanguage().value.has_value());
    EXPECT_FALSE(S::preferredSubtitlesLanguage().value.has_value());
    EXPECT_EQ(S::preferredAudioLanguageName(), "Off");
    EXPECT_EQ(S::preferredSubtitlesLanguageName(), "Off");
}

// ---------------------------------------------------------------- network caching

TEST(EngineNetworkCaching, ChoicesInTableOrder)
{
    EXPECT_EQ(S::networkCachingAllValues(), (QStringList{"Lowest", "Low", "Normal", "High", "Highest"}));
    QList<int> ms;
    for (S::NetworkCaching c : S::allNetworkCachings())
        ms << S::valueAndName(c).first;
    EXPECT_EQ(ms, (QList<int>{333, 666, 999, 1667, 3333}));
}

TEST_F(EngineSettingsTest, StoredCachingMapsOnlyExactMilliseconds)
{
    // Matching is exact, without rounding to a neighbour: 3334 is one above the highest choice,
    // yet it gives normal and not highest. Digits written as text are converted, so "666" selects
    // low.
    const struct {
        QVariant stored;
        S::NetworkCaching expected;
    } cases[] = {
        {absent(), S::NetworkCaching::normal},
        {qint64(333), S::NetworkCaching::lowest},
        {qint64(1000), S::NetworkCaching::normal},
        {qint64(1667), S::NetworkCaching::high},
        {qint64(3333), S::NetworkCaching::highest},
        {qint64(3334), S::NetworkCaching::normal},
        {qint64(-333), S::NetworkCaching::normal},
        {QStringLiteral("666"), S::NetworkCaching::low},
        {QStringLiteral("fast"), S::NetworkCaching::normal},
    };
    for (const auto& c : cases) {
        store(S::kNetworkCachingKey, c.stored);
        // Forgets the caching read in the previous round, which would otherwise answer for this
        // row too.
        S::resetCachedValues();
        EXPECT_EQ(S::networkCaching(), c.expected) << c.stored.toString().toStdString();
    }
}

TEST_F(EngineSettingsTest, CachingSetByIndexStoresMillisecondsAndOutOfRangeSelectsNormal)
{
    // Indexes 0 to 4 are valid. For 5 and -1 the setter writes 999 itself, so a bad index never
    // reaches the disk. The row for index 5 follows "Highest", so an ignored call would leave 3333
    // behind and fail.
    const struct {
        int index;
        qint64 stored;
        const char* name;
    } cases[] = {{0, 333, "Lowest"}, {4, 3333, "Highest"}, {5, 999, "Normal"}, {-1, 999, "Normal"}, {1, 666, "Low"}};
    for (const auto& c : cases) {
        // No reset is needed in this loop, because the setter replaces the remembered value as
        // well as the stored one.
        S::networkCachingSetIndex(c.index);
        EXPECT_EQ(onDisk(S::kNetworkCachingKey), QVariant(c.stored)) << c.index;
        EXPECT_EQ(S::networkCachingStringValue(), c.name) << c.index;
    }
    S::setNetworkCaching(S::NetworkCaching::high);
    EXPECT_EQ(onDisk(S::kNetworkCachingKey), QVariant(qint64(1667)));
    EXPECT_EQ(S::networkCaching(), S::NetworkCaching::high);
}

TEST_F(EngineSettingsTest, OnceReadValuesIgnoreWritesByOtherRoutes)
{
    store(S::kNetworkCachingKey, qint64(3333));
    store(S::kSubtitlesAutoEnableKey, true);
    store(S::kSubtitlesEncodingsKey, QStringLiteral("KOI8-R"));
    store(S::kPreferredAudioLanguageKey, QStringLiteral("German"));
    // These first reads fix the four values. The second round of store() calls changes each key,
    // and the getters must still return what was read here.
    EXPECT_EQ(S::networkCaching(), S::NetworkCaching::highest);
    EXPECT_TRUE(S::subtitlesAutoEnable());
    EXPECT_EQ(S::subtitlesEncoding().value, "KOI8-R");
    EXPECT_EQ(S::preferredAudioLanguage().value, "German");

    store(S::kNetworkCachingKey, qint64(333));
    store(S::kSubtitlesAutoEnableKey, false);
    store(S::kSubtitlesEncodingsKey, QStringLiteral("UTF-16"));
    store(S::kPreferredAudioLanguageKey, QStringLiteral("Italian"));
    EXPECT_EQ(S::networkCaching(), S::NetworkCaching::highest);
    EXPECT_TRUE(S::subtitlesAutoEnable());
    EXPECT_EQ(S::subtitlesEncoding().value, "KOI8-R");
    EXPECT_EQ(S::preferredAudioLanguage().value, "German");

    // Size and colour are read at every call.
    store(S::kSubtitlesScaleKey, qint64(3));
    store(S::kSubtitlesColorKey, qint64(4));
    // Size and colour are encoded differently: a stored size of 3 means index 3 + 2 = 5, while a
    // stored colour of 4 is index 4 itself.
    EXPECT_EQ(S::currentSubtitlesScaleIndex(), 5);
    EXPECT_EQ(S::currentSubtitlesColorIndex(), 4);
}

TEST_F(EngineSettingsTest, SettersPostNoNotification)
{
    // The counter listens for the aspect ratio notification of the other settings class; the six
    // setters called below must leave it at 0.
    NotificationCounter aspect(KDVLCVideoPlayerSettings::aspectRatioDidChangeNotification());
    S::networkCachingSetIndex(0);
    S::setSubtitlesAutoEnable(true);
    S::subtitlesEncodingSetIndex(3);
    S::setCurrentSubtitlesScaleIndex(4);
    S::setCurrentSubtitlesColorIndex(4);
    S::setPreferredAudioLanguage(S::preferredLanguage("French"));
    EXPECT_EQ(aspect.count, 0);
}

// ---------------------------------------------------------------- automatic subtitles

TEST_F(EngineSettingsTest, AutoEnableSetterWritesTheBoolean)
{
    S::setSubtitlesAutoEnable(true);
    EXPECT_TRUE(S::subtitlesAutoEnable());
    EXPECT_EQ(onDisk(S::kSubtitlesAutoEnableKey), QVariant(true));
    S::setSubtitlesAutoEnable(false);
    EXPECT_FALSE(S::subtitlesAutoEnable());
    // Switching off stores an explicit false and keeps the key, unlike choosing Off for a
    // language, which removes it.
    EXPECT_EQ(onDisk(S::kSubtitlesAutoEnableKey), QVariant(false));
}

// ---------------------------------------------------------------- encodings

TEST(EngineSubtitlesEncodings, ListInTableOrder)
{
    const QList<S::SubtitlesEncoding> list = S::subtitlesEncodings();
    ASSERT_EQ(list.size(), 41);
    EXPECT_EQ(list.first().value, "UTF-8");
    EXPECT_EQ(list.at(33).name, "Japanese (Shift JIS)");
    EXPECT_EQ(list.at(33).value, "Shift_JIS");
    EXPECT_EQ(list.last().name, "Vietnamese (Windows-1258)");
    EXPECT_EQ(list.last().value, "Windows-1258");

    QStringList names;
    QSet<QString> values;
    for (const S::SubtitlesEncoding& e : list) {
        names << e.name;
        values.insert(e.value);
    }
    // The name list must have the same order as the table, because an index chosen from the names
    // is passed to subtitlesEncodingSetIndex(), which looks it up in the table.
    EXPECT_EQ(S::subtitlesEncodingAllValues(), names);
    EXPECT_EQ(values.size(), 41); // every stored value selects exactly one entry
}

TEST(EngineSubtitlesEncodings, EqualityIsByValue)
{
    // The name is ignored, since it is only a label. The value is compared with letter case, so
    // "utf-8" is a different encoding from "UTF-8".
    EXPECT_EQ((S::SubtitlesEncoding{"A", "UTF-8"}), (S::SubtitlesEncoding{"B", "UTF-8"}));
    EXPECT_FALSE((S::SubtitlesEncoding{"A", "UTF-8"}) == (S::SubtitlesEncoding{"A", "utf-8"}));
}

TEST_F(EngineSettingsTest, StoredEncodingSelectsTheEntryWithThatValueElseTheFirst)
{
    // The stored text must equal a table value character for character. Without a match the getter
    // returns the first entry, UTF-8, and never an empty encoding.
    const struct {
        QVariant stored;
        const char* name;
    } cases[] = {
        {absent(), "Universal (UTF-8)"},
        {QStringLiteral("Windows-1251"), "Cyrillic (Windows-1251)"},
        {QStringLiteral("Windows-1258"), "Vietnamese (Windows-1258)"},
        {QStringLiteral("shift_jis"), "Universal (UTF-8)"},   // letter case differs: no match
        {QStringLiteral(" Big5"), "Universal (UTF-8)"},       // no trimming
        {QStringLiteral(""), "Universal (UTF-8)"},
        {qint64(12), "Universal (UTF-8)"},                    // a number is no encoding
        {QVariantMap{{"value", "Big5"}}, "Universal (UTF-8)"},
    };
    for (const auto& c : cases) {
        store(S::kSubtitlesEncodingsKey, c.stored);
        // The encoding is remembered after the first read; without the reset each later row would
        // see the first row's entry.
        S::resetCachedValues();
        EXPECT_EQ(S::subtitlesEncodingName(), QString::fromLatin1(c.name)) << c.stored.toString().toStdString();
    }
}

TEST_F(EngineSettingsTest, EucTwEntryGivesTheEngineEucTw)
{
    const QList<S::SubtitlesEncoding> list = S::subtitlesEncodings();
    EXPECT_EQ(list.at(37).name, "Traditional Chinese Unix (EUC-TW)");
    EXPECT_EQ(list.at(37).value, "EUC-TW");

    // Settings saved by an earlier release under ISO-2022-TW keep their choice.
    store(S::kSubtitlesEncodingsKey, QStringLiteral("ISO-2022-TW"));
    S::resetCachedValues();
    // A text that matches no entry reads as UTF-8, so getting EUC-TW here shows that the old name
    // is mapped before the lookup.
    EXPECT_EQ(S::subtitlesEncoding().value, "EUC-TW");
    EXPECT_EQ(S::subtitlesEncodingName(), "Traditional Chinese Unix (EUC-TW)");
}

TEST_F(EngineSettingsTest, EncodingSetByIndexStoresItsValueAndOutOfRangeSelectsTheFirst)
{
    // The list has 41 entries, so 40 is the last valid index and 41 the first bad one. Each bad
    // index comes after a valid one with another value, so the fallback has to overwrite
    // something: Shift_JIS before 41, Windows-1258 before -1.
    const struct {
        int index;
        const char* stored;
    } cases[] = {{33, "Shift_JIS"}, {41, "UTF-8"}, {40, "Windows-1258"}, {-1, "UTF-8"}};
    for (const auto& c : cases) {
        S::subtitlesEncodingSetIndex(c.index);
        EXPECT_EQ(onDisk(S::kSubtitlesEncodingsKey), QVariant(QString::fromLatin1(c.stored))) << c.index;
        EXPECT_EQ(S::subtitlesEncoding().value, c.stored) << c.index;
    }
}

TEST_F(EngineSettingsTest, EncodingSetterStoresTheGivenEntryUnchecked)
{
    S::setSubtitlesEncoding({"Custom", "X-MAC-CYRILLIC"});
    EXPECT_EQ(onDisk(S::kSubtitlesEncodingsKey), QVariant(QStringLiteral("X-MAC-CYRILLIC")));
    // The name comes from the entry held in memory. Only the value was written to disk, so
    // "Custom" is lost with the reset below.
    EXPECT_EQ(S::subtitlesEncodingName(), "Custom");

    // The next launch looks the stored value up and finds nothing.
    S::resetCachedValues();
    EXPECT_EQ(S::subtitlesEncodingName(), "Universal (UTF-8)");
}

// ---------------------------------------------------------------- size and colour

TEST_F(EngineSettingsTest, StoredSizeReadsAsIndexAndFactor)
{
    EXPECT_EQ(S::availableSubtitlesScales(), (QStringList{"0.5x", "0.75x", "1x", "1.25x", "1.5x", "2x"}));
    // The index is the stored value plus 2, valid from 0 to 5. Absent and out of range differ
    // here: nothing stored gives index 2 and normal size, while 4 would be index 6 and gives index
    // 0, the smallest size.
    const struct {
        QVariant stored;
        int index;
        double factor;
    } cases[] = {
        {absent(), 2, 1.0},     {qint64(-2), 0, 0.5},    {qint64(-1), 1, 0.75}, {qint64(3), 5, 2.0},
        {qint64(4), 0, 0.5},    {qint64(-3), 0, 0.5},    {QStringLiteral("1"), 3, 1.25},
        {true, 3, 1.25},        {QVariantList{}, 2, 1.0}, // not a number: reads as nothing stored
        // Extreme stored values are out of range, not wrapped around.
        {std::numeric_limits<qint64>::max(), 0, 0.5}, {std::numeric_limits<qint64>::max() - 1, 0, 0.5},
        {std::numeric_limits<qint64>::min(), 0, 0.5},
    };
    // The rows near the limits of qint64 matter because adding 2 to them would overflow, which is
    // undefined for signed integers. The range has to be checked in a way that avoids that sum.
    for (const auto& c : cases) {
        store(S::kSubtitlesScaleKey, c.stored);
        EXPECT_EQ(S::currentSubtitlesScaleIndex(), c.index) << c.stored.toString().toStdString();
        EXPECT_DOUBLE_EQ(S::currentSubtitlesScale(), c.factor) << c.stored.toString().toStdString();
    }
}

TEST_F(EngineSettingsTest, SizeSetterStoresIndexMinusTwoUnchecked)
{
    // Index 5 is stored as 5 - 2 = 3, which the getter turns back into index 5 and factor 2.0.
    S::setCurrentSubtitlesScaleIndex(5);
    EXPECT_EQ(onDisk(S::kSubtitlesScaleKey), QVariant(qint64(3)));
    EXPECT_EQ(S::currentSubtitlesScale(), 2.0);
    S::setCurrentSubtitlesScaleIndex(0);
    EXPECT_EQ(onDisk(S::kSubtitlesScaleKey), QVariant(qint64(-2)));
    // Index 7 is stored as 5 without a check. Reading gives 5 + 2 = 7 again, past the six sizes,
    // so the getter answers 0.
    S::setCurrentSubtitlesScaleIndex(7);
    EXPECT_EQ(onDisk(S::kSubtitlesScaleKey), QVariant(qint64(5)));
    EXPECT_EQ(S::currentSubtitlesScaleIndex(), 0);
}

TEST_F(EngineSettingsTest, StoredColourReadsAsIndexAndRgb)
{
    const QStringList names = S::availableSubtitlesColors();
    ASSERT_EQ(names.size(), 9);
    EXPECT_EQ(names.first(), "White");
    EXPECT_EQ(names.at(4), "Yellow");
    EXPECT_EQ(names.last(), "Navy");

    // The stored number is the index itself, without the offset used for sizes. Of the nine
    // colours 8 is the last, so 9 and -1 both read as white. The colour is packed as 0xRRGGBB:
    // Navy, 0x000080, has only its blue byte set.
    const struct {
        QVariant stored;
        int index;
        int rgb;
    } cases[] = {
        {absent(), 0, 0xFFFFFF},   {qint64(1), 1, 0xC0C0C0}, {qint64(3), 3, 0x000000},
        {qint64(6), 6, 0x008000},  {qint64(8), 8, 0x000080}, {qint64(9), 0, 0xFFFFFF},
        {qint64(-1), 0, 0xFFFFFF}, {QStringLiteral("4"), 4, 0xFFFF00},
    };
    for (const auto& c : cases) {
        store(S::kSubtitlesColorKey, c.stored);
        EXPECT_EQ(S::currentSubtitlesColorIndex(), c.index) << c.stored.toString().toStdString();
        EXPECT_EQ(S::currentSubtitlesColor(), c.rgb) << c.stored.toString().toStdString();
    }
}

TEST_F(EngineSettingsTest, ColourSetterStoresTheIndexUnchecked)
{
    S::setCurrentSubtitlesColorIndex(5);
    EXPECT_EQ(onDisk(S::kSubtitlesColorKey), QVariant(qint64(5)));
    EXPECT_EQ(S::currentSubtitlesColor(), 0xFF0000);
    // The bad index 12 stays on disk; the getter maps it to index 0 each time it reads.
    S::setCurrentSubtitlesColorIndex(12);
    EXPECT_EQ(onDisk(S::kSubtitlesColorKey), QVariant(qint64(12)));
    EXPECT_EQ(S::currentSubtitlesColor(), 0xFFFFFF);
}

// ---------------------------------------------------------------- languages

TEST(EngineLanguages, ListStartsWithOffThenSortedLanguages)
{
    // This test does not use the fixture, so it drops the remembered values itself and does not
    // depend on what an earlier test left behind.
    S::resetCachedValues();
    const QList<S::PreferredLanguage> list = S::preferredLanguages();
    // Off plus 155 languages.
    ASSERT_EQ(list.size(), 156);
    EXPECT_EQ(list.first().localizedName, "Off");
    EXPECT_FALSE(list.first().value.has_value());
    EXPECT_TRUE(list.first().valueComponents.isEmpty());
    EXPECT_EQ(list.at(1).value, "Abkhazian");
    EXPECT_EQ(list.at(2).value, "Afar");
    EXPECT_EQ(list.last().value, "Zulu");

    QSet<QString> values;
    for (qsizetype i = 1; i < list.size(); ++i) {
        // Has to stop the test here, because the next line dereferences the optional.
        ASSERT_TRUE(list.at(i).value.has_value());
        values.insert(*list.at(i).value);
        EXPECT_EQ(list.at(i).localizedName, *list.at(i).value);
        // The comparison begins with the pair 1 and 2. Comparing 0 with 1 would bring in Off,
        // which is first by rule and not by the alphabet.
        if (i > 1) {
            EXPECT_LE(list.at(i - 1).localizedName.compare(list.at(i).localizedName, Qt::CaseInsensitive), 0) << i;
        }
    }
    EXPECT_EQ(values.size(), 155);
    EXPECT_TRUE(values.contains("Greenlandic, Kalaallisut"));
    EXPECT_TRUE(values.contains("Occitan; Provençal"));
    EXPECT_TRUE(values.contains("Tonga"));
}

TEST(EngineLanguages, OrderFollowsTheTranslatedNames)
{
    // The texts are chosen to upset the English order: Afar moves to the end, Zulu to the front,
    // and "Aus" would sort after "Aazulu" if Off were sorted with the rest.
    FakeTranslator translator({{"Afar", "Zzafar"}, {"Zulu", "Aazulu"}, {"Off", "Aus"}});
    QCoreApplication::installTranslator(&translator);
    // The reset comes after the translator is installed, so that the list is built with the
    // translated names.
    S::resetCachedValues();
    const QList<S::PreferredLanguage> list = S::preferredLanguages();
    // The translator is removed and the values reset before the first ASSERT. A failing ASSERT
    // leaves the function at once, and the translated names could otherwise reach later tests.
    QCoreApplication::removeTranslator(&translator);
    S::resetCachedValues();

    ASSERT_EQ(list.size(), 156);
    EXPECT_EQ(list.at(0).localizedName, "Aus"); // Off stays first whatever its name
    EXPECT_EQ(list.at(1).localizedName, "Aazulu");
    EXPECT_EQ(list.at(1).value, "Zulu");           // the stored value stays English
    // The words come from the English value, not from the displayed "Aazulu", so they stay the
    // same in whatever language the program runs.
    EXPECT_EQ(list.at(1).valueComponents, QStringList{"zulu"});
    EXPECT_EQ(list.last().value, "Afar");
}

TEST(EngineLanguages, ValueComponentsAreLowerCaseLetterRuns)
{
    // Whatever is not a letter ends a word, digits included, so "Pt2Br" gives "pt" and "br". Runs
    // of separators yield no empty words, and letters outside ASCII such as ç or Greek ones stay
    // part of theirs.
    const struct {
        QString value;
        QStringList words;
    } cases[] = {
        {"Chichewa; Nyanja", {"chichewa", "nyanja"}},
        {"Gaelic (Scots)", {"gaelic", "scots"}},
        {"Occitan; Provençal", {"occitan", "provençal"}},
        {"Greenlandic, Kalaallisut", {"greenlandic", "kalaallisut"}},
        {"English", {"english"}},
        {"Pt2Br", {"pt", "br"}},
        {"  --  ", {}},
        {"Ελληνικά", {"ελληνικά"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S::valueComponents(c.value), c.words) << c.value.toStdString();
}

TEST(EngineLanguages, EqualityIsByValueOnly)
{
    // An empty text builds the Off entry, which has no value. It equals another entry without a
    // value even if name and words differ.
    const S::PreferredLanguage off = S::preferredLanguage(QString());
    EXPECT_EQ(off, (S::PreferredLanguage{"Aus", std::nullopt, {"x"}}));
    EXPECT_EQ(S::preferredLanguage("French"), (S::PreferredLanguage{"Français", QString("French"), {}}));
    EXPECT_FALSE(off == S::preferredLanguage("French"));
    EXPECT_FALSE(S::preferredLanguage("French") == S::preferredLanguage("french"));
}

TEST_F(EngineSettingsTest, StoredLanguageRoundTrip)
{
    const QList<S::PreferredLanguage> list = S::preferredLanguages();
    // The Off entry has no value, so its comparison with "French" is false and the search passes
    // over it.
    auto french = std::find_if(list.begin(), list.end(), [](const S::PreferredLanguage& l) { return l.value == "French"; });
    ASSERT_NE(french, list.end());

    S::setPreferredAudioLanguage(*french);
    S::setPreferredSubtitlesLanguage(S::preferredLanguage("Gaelic (Scots)"));
    // The English value is all that is stored; the display name and the words have to be rebuilt
    // from it.
    EXPECT_EQ(onDisk(S::kPreferredAudioLanguageKey), QVariant(QStringLiteral("French")));
    EXPECT_EQ(onDisk(S::kPreferredSubtitlesLanguageKey), QVariant(QStringLiteral("Gaelic (Scots)")));
    EXPECT_EQ(S::preferredAudioLanguageName(), "French");

    // The next launch rebuilds both entries from the stored texts.
    S::resetCachedValues();
    // With the remembered values and the defaults object both dropped, the entries below can come
    // only from what was written.
    foundation::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(S::preferredAudioLanguage(), *french);
    // Checked separately because equality between languages looks at the value alone and would not
    // notice wrong words.
    EXPECT_EQ(S::preferredAudioLanguage().valueComponents, QStringList{"french"});
    EXPECT_EQ(S::preferredSubtitlesLanguage().value, "Gaelic (Scots)");
    EXPECT_EQ(S::preferredSubtitlesLanguage().valueComponents, (QStringList{"gaelic", "scots"}));
    EXPECT_EQ(S::preferredSubtitlesLanguageName(), "Gaelic (Scots)");
}

TEST_F(EngineSettingsTest, ChoosingOffRemovesTheKey)
{
    S::setPreferredAudioLanguage(S::preferredLanguage("German"));
    S::setPreferredSubtitlesLanguage(S::preferredLanguage("German"));
    // Makes sure the key was really there; otherwise its absence after choosing Off would prove
    // nothing.
    ASSERT_TRUE(onDisk(S::kPreferredAudioLanguageKey).isValid());

    S::setPreferredAudioLanguage(S::preferredLanguages().first());
    EXPECT_FALSE(onDisk(S::kPreferredAudioLanguageKey).isValid());
    // The key must be gone altogether, not kept with an empty text.
    EXPECT_FALSE(defaults().dictionaryRepresentation().contains(S::kPreferredAudioLanguageKey));
    EXPECT_EQ(S::preferredAudioLanguageName(), "Off");
    // The other language is untouched.
    EXPECT_EQ(onDisk(S::kPreferredSubtitlesLanguageKey), QVariant(QStringLiteral("German")));
    EXPECT_EQ(S::preferredSubtitlesLanguage().value, "German");
}

TEST_F(EngineSettingsTest, StoredLanguageTexts)
{
    // An empty text and a list both read as Off, even though the list contains the name of a
    // language. A text that is not in the table is kept as it stands and split into words like the
    // others.
    const struct {
        QVariant stored;
        std::optional<QString> value;
        QStringList words;
    } cases[] = {
        {absent(), std::nullopt, {}},
        {QStringLiteral(""), std::nullopt, {}},
        {QStringLiteral("Klingon Dialect"), QString("Klingon Dialect"), {"klingon", "dialect"}}, // not in the table
        {QStringLiteral("Tonga"), QString("Tonga"), {"tonga"}},
        {QVariantList{QStringLiteral("French")}, std::nullopt, {}}, // not a text
    };
    for (const auto& c : cases) {
        store(S::kPreferredSubtitlesLanguageKey, c.stored);
        S::resetCachedValues();
        const S::PreferredLanguage language = S::preferredSubtitlesLanguage();
        EXPECT_EQ(language.value, c.value) << c.stored.toString().toStdString();
        EXPECT_EQ(language.valueComponents, c.words) << c.stored.toString().toStdString();
        // The display name equals the stored text when there is one, known or not, and is "Off"
        // otherwise.
        EXPECT_EQ(language.localizedName, c.value.value_or("Off")) << c.stored.toString().toStdString();
    }
}
