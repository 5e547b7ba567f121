/*
 * Checks how file extensions, MIME types and subtitle names are classified, and how track titles
 * are split into words and scored against a word list. Most tests walk a table of inputs and
 * expected answers, with the input put in the trace so that a failure names its row. The answer
 * for FLAC is shared state: it can be set directly or fetched through a resolver, and the fixture
 * sets it back to false after each test that uses it. The two word tests at the end need no such
 * reset and run without the fixture.
 */
#include "model/KNMediaFormats.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Restores the FLAC switch after every test: the switch is process-wide.
class MediaFormatsTest : public ::testing::Test {
protected:
    // The tests that follow may then count on FLAC starting as not native, which the FLAC test
    // asserts first.
    void TearDown() override { KNMediaFormats::setPlatformDecodesFlac(false); }
};

// One extension with the answer expected from each query. The kinds are separate flags because an
// extension can belong to two of them, and a native flag is true only in rows where its kind is
// true as well.
struct ExtensionCase {
    const char* extension;
    bool video;
    bool videoNative;
    bool image;
    bool music;
    bool musicNative;
    bool subtitles;
};

// The rows fix some less obvious rules. "rm" counts as both video and music, the bare words
// "video", "audio" and "image" are accepted as extensions, and a leading dot is not stripped, so
// ".mp4" is unknown although "Mp4" is native video.
const ExtensionCase kExtensionCases[] = {
    // extension   video  vNat   image  music  mNat   subs
    {"mkv", true, false, false, false, false, false},
    {"MKV", true, false, false, false, false, false},
    {"Mp4", true, true, false, false, false, false},
    {"3gp", true, true, false, false, false, false},
    {"m4v", true, true, false, false, false, false},
    {"MOV", true, true, false, false, false, false},
    {"dv-avi", true, false, false, false, false, false},
    {"video", true, false, false, false, false, false},
    {"rm", true, false, false, true, false, false},
    {"mp3", false, false, false, true, true, false},
    {"M4B", false, false, false, true, true, false},
    {"flac", false, false, false, true, false, false},
    {"ogg", false, false, false, true, false, false},
    {"audio", false, false, false, true, false, false},
    {"JPG", false, false, true, false, false, false},
    {"heic", false, false, true, false, false, false},
    {"image", false, false, true, false, false, false},
    {"srt", false, false, false, false, false, true},
    {"SUB", false, false, false, false, false, true},
    {"smil", false, false, false, false, false, true},
    {"txt", false, false, false, false, false, false},
    {"", false, false, false, false, false, false},
    {".mp4", false, false, false, false, false, false},
};

} // namespace

TEST_F(MediaFormatsTest, ClassifiesExtensionsIgnoringCase)
{
    for (const ExtensionCase& c : kExtensionCases) {
        SCOPED_TRACE(c.extension);
        const QString ext = QString::fromUtf8(c.extension);
        EXPECT_EQ(KNMediaFormats::videoExtensionSupported(ext), c.video);
        EXPECT_EQ(KNMediaFormats::videoNative(ext), c.videoNative);
        EXPECT_EQ(KNMediaFormats::imageExtensionSupported(ext), c.image);
        EXPECT_EQ(KNMediaFormats::musicExtensionSupported(ext), c.music);
        EXPECT_EQ(KNMediaFormats::musicNative(ext), c.musicNative);
        // Both music queries must give the same native answer for a bare extension.
        EXPECT_EQ(KNMediaFormats::musicExtensionNative(ext), c.musicNative);
        EXPECT_EQ(KNMediaFormats::subtitlesExtensionSupported(ext), c.subtitles);

        // The flag starts as the opposite of the expected answer, so a missing write shows up. For
        // "mp4" it starts false and must become true; for "mkv" it starts true and must become
        // false; for "srt" it starts true and must still be true afterwards.
        bool videoFlag = !c.videoNative;
        EXPECT_EQ(KNMediaFormats::videoExtensionSupported(ext, &videoFlag), c.video);
        if (c.video)
            EXPECT_EQ(videoFlag, c.videoNative);
        else
            EXPECT_EQ(videoFlag, true) << "flag must stay untouched";

        // The same trick for music. "rm" starts true here and must come back false, because it is
        // music that is not native.
        bool musicFlag = !c.musicNative;
        EXPECT_EQ(KNMediaFormats::musicExtensionSupported(ext, &musicFlag), c.music);
        if (c.music)
            EXPECT_EQ(musicFlag, c.musicNative);
        else
            EXPECT_EQ(musicFlag, true) << "flag must stay untouched";
    }
}

TEST_F(MediaFormatsTest, NullExtensionIsNeverSupported)
{
    const QString null;
    // One flag serves both calls below, so a write of false by either of them is caught by the
    // single check after them.
    bool flag = true;
    EXPECT_FALSE(KNMediaFormats::videoExtensionSupported(null));
    EXPECT_FALSE(KNMediaFormats::videoExtensionSupported(null, &flag));
    EXPECT_FALSE(KNMediaFormats::musicExtensionSupported(null, &flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(KNMediaFormats::imageExtensionSupported(null));
    EXPECT_FALSE(KNMediaFormats::subtitlesExtensionSupported(null));
    EXPECT_FALSE(KNMediaFormats::musicMimeNative(null));
    // The check is for a null string and not merely an empty one, because null is how the lookup
    // reports that there is no MIME type.
    EXPECT_TRUE(KNMediaFormats::musicMimeForExtension(null).isNull());
    EXPECT_TRUE(KNMediaFormats::videoMimeForExtension(null).isNull());
}

TEST_F(MediaFormatsTest, FlacIsNativeOnlyWhenThePlatformDecodesIt)
{
    // This holds only if no earlier test has left the switch on.
    EXPECT_FALSE(KNMediaFormats::platformDecodesFlac());
    EXPECT_TRUE(KNMediaFormats::musicExtensionSupported("flac"));
    EXPECT_FALSE(KNMediaFormats::musicNative("FLAC"));
    EXPECT_FALSE(KNMediaFormats::musicMimeNative("audio/flac"));
    EXPECT_FALSE(KNMediaFormats::musicMimeNative("audio/x-flac"));

    KNMediaFormats::setPlatformDecodesFlac(true);
    // Starts false so that the true seen below must have been written by the call.
    bool native = false;
    EXPECT_TRUE(KNMediaFormats::musicExtensionSupported("FLAC", &native));
    EXPECT_TRUE(native);
    EXPECT_TRUE(KNMediaFormats::musicNative("flac"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/flac"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/x-flac"));
    // Only flac moves; the rest of the libVLC list stays as it is.
    EXPECT_FALSE(KNMediaFormats::musicNative("ogg"));
}

TEST_F(MediaFormatsTest, FlacAnswerIsAskedOnceAndOnlyWhenNativeMatters)
{
    // Counts the resolver's calls. Both resolvers hold it by reference, so neither may stay
    // installed once this test returns.
    int asked = 0;
    KNMediaFormats::setPlatformDecodesFlacResolver([&asked] {
        ++asked;
        return true;
    });
    // Listing and the other formats do not need the answer.
    EXPECT_TRUE(KNMediaFormats::musicExtensionSupported("flac"));
    EXPECT_TRUE(KNMediaFormats::musicNative("mp3"));
    EXPECT_FALSE(KNMediaFormats::musicNative("ogg"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/mpeg"));
    // Installing the resolver and the four queries above must not have called it, though one of
    // them names FLAC: whether an extension is music at all does not depend on the decoder.
    EXPECT_EQ(asked, 0);

    // The first question that needs the answer calls the resolver, and the next two reuse the
    // result, so the count stops at 1.
    EXPECT_TRUE(KNMediaFormats::musicNative("flac"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/x-flac"));
    EXPECT_TRUE(KNMediaFormats::platformDecodesFlac());
    EXPECT_EQ(asked, 1);

    // A value set directly wins; a new resolver asks again.
    KNMediaFormats::setPlatformDecodesFlac(false);
    EXPECT_FALSE(KNMediaFormats::musicNative("flac"));
    // This resolver returns the value already in force, so the answer alone could not show that it
    // was called. The count shows it: it goes from 1 to 2 on the first query and stays there on
    // the second.
    KNMediaFormats::setPlatformDecodesFlacResolver([&asked] {
        ++asked;
        return false;
    });
    EXPECT_FALSE(KNMediaFormats::musicNative("flac"));
    EXPECT_FALSE(KNMediaFormats::musicNative("flac"));
    EXPECT_EQ(asked, 2);
    // Drops the resolver while the counter it refers to is still alive.
    KNMediaFormats::setPlatformDecodesFlacResolver({});
}

TEST_F(MediaFormatsTest, NativeMimeTypesAreComparedAsGiven)
{
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/mpeg"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/vnd.wave"));
    EXPECT_TRUE(KNMediaFormats::musicMimeNative("audio/x-aiff"));
    // Unlike extensions, MIME types are case sensitive, so a caller must pass them in lower case
    // to get a match.
    EXPECT_FALSE(KNMediaFormats::musicMimeNative("AUDIO/MPEG"));
    EXPECT_FALSE(KNMediaFormats::musicMimeNative("audio/ogg"));
    EXPECT_FALSE(KNMediaFormats::musicMimeNative("video/mp4"));
}

TEST_F(MediaFormatsTest, MimeTypeForExtension)
{
    // A null pointer means that the lookup must return a null string. Being a known format is not
    // enough to have a MIME type: "ogg" is music and "mkv" is video, yet both give none.
    struct Case {
        const char* extension;
        const char* music; // nullptr: none
        const char* video;
    };
    const Case cases[] = {
        {"mp3", "audio/mpeg", nullptr},     {"M4A", "audio/mp4", nullptr},
        {"wav", "audio/x-wav", nullptr},    {"flac", "audio/flac", nullptr},
        {"aif", "audio/x-aiff", nullptr},   {"AIFF", "audio/x-aiff", nullptr},
        {"wma", "audio/x-ms-wma", nullptr}, {"ogg", nullptr, nullptr},
        {"3g2", nullptr, "video/3gpp"},     {"3gp2", nullptr, "video/3gpp"},
        {"3P2", nullptr, "video/3gpp"},     {"mp4", nullptr, "video/mp4"},
        {"mov", nullptr, "video/quicktime"}, {"m4v", nullptr, "video/x-m4v"},
        {"mkv", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const QString music = KNMediaFormats::musicMimeForExtension(c.extension);
        const QString video = KNMediaFormats::videoMimeForExtension(c.extension);
        if (c.music)
            EXPECT_EQ(music, QString::fromLatin1(c.music));
        else
            EXPECT_TRUE(music.isNull());
        if (c.video)
            EXPECT_EQ(video, QString::fromLatin1(c.video));
        else
            EXPECT_TRUE(video.isNull());
    }
}

TEST_F(MediaFormatsTest, SubtitleExtensionsInOrder)
{
    // Lists are compared element by element, so a change of order fails here just as a missing
    // entry does.
    EXPECT_EQ(KNMediaFormats::availableSubtitlesExtensions(),
              (QStringList{"srt", "s2k", "smi", "smil", "ssa", "ass", "sub"}));
}

TEST_F(MediaFormatsTest, SubtitleBelongsToVideo)
{
    struct Case {
        const char* video;
        const char* subtitles;
        bool matches;
    };
    // A shared beginning is not enough, as "film" and "film2" fail in both directions, and letter
    // case counts. Tags after the name are accepted, even two in a row as in "film.en.forced.srt".
    const Case cases[] = {
        {"film.mkv", "film.srt", true},
        {"film.mkv", "film.en.srt", true},
        {"film.mkv", "film.english.srt", true},
        {"film.mkv", "film.en.forced.srt", true},
        {"film.part1.mkv", "film.en.srt", true},
        {"film.part1.mkv", "film.srt", true},
        {"film.part1.mkv", "film.english.srt", false}, // a 7-letter tag is not dropped
        {"film.mkv", "film2.srt", false},
        {"film.mkv", "Film.srt", false},
        {"film2.mkv", "film.srt", false},
        {"my film.mp4", "my film.srt", true},
        {"film", "film.srt", true},      // a video without extension
    };
    for (const Case& c : cases) {
        // The first operand is made a std::string because two plain C strings cannot be joined
        // with a plus sign.
        SCOPED_TRACE(std::string(c.video) + " / " + c.subtitles);
        EXPECT_EQ(KNMediaFormats::video(c.video, c.subtitles), c.matches);
    }
}

TEST_F(MediaFormatsTest, SubtitleMatchingWithMissingNames)
{
    // A missing name on either side means no match.
    EXPECT_FALSE(KNMediaFormats::video(QString(), "film.srt"));
    EXPECT_FALSE(KNMediaFormats::video("film.mkv", QString()));
}

TEST(LetterWordsTest, SplitsAtNonLettersAndLowerCases)
{
    struct Case {
        const char* text;
        QStringList words;
    };
    // Anything that is not a letter ends a word and is dropped, so "x264" leaves just "x" and text
    // without letters gives an empty list. Words keep the order they have in the text.
    const Case cases[] = {
        {"Track 1 - Deutsch/Stereo", {"track", "deutsch", "stereo"}},
        {"English (SDH)", {"english", "sdh"}},
        {"Français [Canada]", {"français", "canada"}},
        {"x264", {"x"}},
        {"日本語 2.0", {"日本語"}},
        {"e\u0301te\u0301", {"e\u0301te\u0301"}},      // combining marks stay inside the word
        {"a\U0001F600b", {"a", "b"}},                    // an emoji (outside the BMP) splits
        {"\U0001D400bc", {"\U0001D400bc"}},              // a letter outside the BMP stays whole
        {"  --  ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(letterWords(QString::fromUtf8(c.text)), c.words);
    }
}

TEST(MatchesWordsTest, ScoresTextAgainstWordList)
{
    // Level 2 is an exact word, 1 a match on a shortened word and 0 no match.
    struct Case {
        QStringList words;
        const char* text;
        int level;
    };
    // The rows fit a cut of three letters from the end of the text's word. "Englisch" becomes
    // "engli", which begins "english", so it scores 1; "English" becomes "engl", which "eng" does
    // not begin with, so it scores 0. "French1" scores 2 because the digit ends the word and
    // leaves an exact "french".
    const Case cases[] = {
        {{"english"}, "English (SDH)", 2},
        {{"english"}, "Englisch", 1},
        {{"english"}, "Eng", 0},
        {{"english"}, "", 0},
        {{"english"}, "Englisch - English", 2},     // an exact word later in the text wins
        {{"german", "deutsch"}, "Track 1 - Deutsch/Stereo", 2},
        {{"español"}, "Españolito", 1},              // cut to "español"
        {{"eng"}, "English", 0},                     // the list entry must begin with the cut word, not the reverse
        {{"french"}, "Frenchy", 1},                  // 7 letters: "fren" begins french
        {{"french"}, "French1", 2},
        {{}, "English", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(matchesWords(c.words, QString::fromUtf8(c.text)), c.level);
    }
}
