// The media record's own behaviour and the video identity.
#include "model/KDMediaInfo.h"
#include "model/KNVideoID.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MediaRecord, LocationNames)
{
    // Zero has a name of its own, while a value outside the known set, negative ones included,
    // gives "unknown_empty". Two codes may share one name, as 300 and 301 do, so a name can't be
    // turned back into its code.
    const struct {
        qint32 location;
        const char* name;
    } cases[] = {
        {0, "unknown"},        {100, "local_documents"}, {101, "local_ios_library"}, {200, "dlna"},
        {300, "smb"},          {301, "smb"},             {400, "ftp"},               {500, "dropbox"},
        {600, "google_drive"}, {700, "one_drive"},       {42, "unknown_empty"},      {800, "unknown_empty"},
        {-1, "unknown_empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locationName(c.location), QLatin1String(c.name)) << c.location;
}

TEST(MediaRecord, NewRecordIsEmpty)
{
    // A filename that was never set is null and not just empty, and the url, video identity and
    // album art are null pointers, so a caller has to test them before use.
    KDMediaInfo info;
    EXPECT_EQ(info.type(), 0);
    EXPECT_TRUE(info.filename().isNull());
    EXPECT_EQ(info.url(), nullptr);
    EXPECT_TRUE(info.subtitles().isEmpty());
    EXPECT_FALSE(info.native());
    EXPECT_EQ(info.videoID(), nullptr);
    EXPECT_EQ(info.albumArtURL(), nullptr);
    EXPECT_EQ(info.location(), 0);
    // With nothing set there is nothing to load, and the call reports that by returning false.
    EXPECT_FALSE(info.loadMetadata());
}

TEST(MediaRecord, DestroyingRecordDeletesItsAlbumArtFile)
{
    QTemporaryDir dir;
    const QString cover = dir.filePath(QStringLiteral("cover.jpg"));
    {
        // The inner block closes the file before the record is given its path, so no open handle
        // stands in the way of the deletion.
        QFile f(cover);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("jpeg");
    }
    // A second file in the same folder shows that the deletion takes the named file and not its
    // neighbours.
    const QString other = dir.filePath(QStringLiteral("other.jpg"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        // This is the only owner, so the record is destroyed at the end of the block. Setting the
        // path must not delete anything yet, which the check inside the block confirms.
        auto info = std::make_shared<KDMediaInfo>();
        info->setAlbumArtFile(cover);
        EXPECT_TRUE(QFile::exists(cover));
    }
    EXPECT_FALSE(QFile::exists(cover));
    EXPECT_TRUE(QFile::exists(other));
}

TEST(MediaRecord, DestroyingRecordWithMissingAlbumArtFileIsHarmless)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        QFile f(dir.filePath(QStringLiteral("kept.jpg")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only the path is made; no file is ever created there.
    const QString gone = dir.filePath(QStringLiteral("gone.jpg"));
    {
        KDMediaInfo info;
        info.setAlbumArtFile(gone);
    }
    // No file named: nothing is deleted, not even where the process stands.
    {
        const QString previous = QDir::currentPath();
        // Declared before the record, so it is destroyed after it: the record dies while the
        // process still stands in the temporary folder, and only then is the old directory
        // restored. Swapping the two would let the destructor run somewhere else and the test
        // would prove nothing.
        const auto back = qScopeGuard([&previous] { QDir::setCurrent(previous); });
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        KDMediaInfo none;
    }
    // Hidden entries are listed too, so the comparison with one name also catches a stray dot
    // file.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(u' ').toStdString(),
              "kept.jpg")
        << "the folder and its other files stay as they were";
    EXPECT_FALSE(QFileInfo::exists(gone)) << "nothing is made in the missing file's place";
}

// --- name identity --------------------------------------------------------

TEST(NameID, StoredStringsCompare)
{
    // Both sides go through the stored form, so each row tests the parsing together with the
    // comparison.
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"film/0", "film/123456", true}, // size 0 matches any size
        {"film/123456", "film/0", true},
        {"film/12", "film/12", true},
        {"film/12", "film/13", false},
        {"film/12", "Film/12", false}, // names compare exactly
        {"film/0", "other/0", false},
        {"a/b/12", "a/b/12", true}, // the name is what comes before the last "/"
        {"/12", "/12", true},
    };
    for (const auto& c : cases) {
        const auto a = KNNameID::nameIDWithStringValue(QString::fromUtf8(c.a));
        const auto b = KNNameID::nameIDWithStringValue(QString::fromUtf8(c.b));
        // Both pointers are checked first because the comparison below dereferences them.
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(a->isEqualToNameID(b.get()), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(NameID, ReadsStoredString)
{
    // The split is at the last slash and the size is read from the leading digits after it.
    // "film/12abc" gives 12, while "film/abc" and "film/" give 0, which then matches any size.
    const struct {
        const char* stored;
        const char* filename;
        qint64 size;
    } cases[] = {
        {"film/5000000000", "film", 5000000000LL},
        {"a/b/12", "a/b", 12},
        {"film/", "film", 0},
        {"film/12abc", "film", 12},
        {"film/abc", "film", 0},
    };
    for (const auto& c : cases) {
        const auto id = KNNameID::nameIDWithStringValue(QString::fromUtf8(c.stored));
        ASSERT_TRUE(id) << c.stored;
        EXPECT_EQ(id->filename(), QString::fromUtf8(c.filename)) << c.stored;
        EXPECT_EQ(id->filesize(), c.size) << c.stored;
        // The stored text comes back unchanged and is not rebuilt from the parsed parts:
        // "film/12abc" reads as size 12 but is still returned with its letters.
        EXPECT_EQ(id->stringValue(), QString::fromUtf8(c.stored));
    }
    // Without a slash there is no way to tell name from size, so no identity is made.
    EXPECT_EQ(KNNameID::nameIDWithStringValue(QString()), nullptr);
    EXPECT_EQ(KNNameID::nameIDWithStringValue(QStringLiteral("no slash")), nullptr);
}

TEST(NameID, MadeFromFileNameAndSize)
{
    EXPECT_EQ(KNNameID::nameIDWithFilename(QString(), 12), nullptr);
    // The size is above 4294967295, the largest unsigned 32-bit value, so it would come back wrong
    // if any step narrowed it.
    const auto big = KNNameID::nameIDWithFilename(QStringLiteral("film"), 5000000000LL);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->stringValue(), QStringLiteral("film/5000000000"));
    const auto back = KNNameID::nameIDWithStringValue(big->stringValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->filesize(), 5000000000LL);

    const auto unknownSize = KNNameID::nameIDWithFilename(QStringLiteral("film"), 0);
    EXPECT_TRUE(unknownSize->isEqualToNameID(big.get()));
    // Comparing with a null pointer is allowed and gives false.
    EXPECT_FALSE(big->isEqualToNameID(nullptr));
}

// A video found again (live) must match the identity kept in storage, whatever
// characters its name holds.
TEST(NameID, LiveAndRestoredIdentitiesAreEqualForEveryName)
{
    // The last name is empty but not null, and it must still give an identity; a null name gives
    // none.
    const char* names[] = {
        "Film: the sequel?",
        "Don’t look – now",
        "Holiday 😀 2023",
        "a/b:c",
        "Amélie (2001) [1080p]",
        "plain",
        "",
    };
    for (const char* name : names) {
        const QString filename = QString::fromUtf8(name);
        const auto live = KNNameID::nameIDWithFilename(filename, 734003200);
        ASSERT_TRUE(live) << name;
        const auto restored = KNNameID::nameIDWithStringValue(live->stringValue());
        ASSERT_TRUE(restored) << name;
        EXPECT_EQ(live->filename(), restored->filename()) << name;
        EXPECT_EQ(live->filesize(), restored->filesize()) << name;
        // Equality is checked from both sides, since each object runs the comparison with its own
        // fields.
        EXPECT_TRUE(live->isEqualToNameID(restored.get())) << name;
        EXPECT_TRUE(restored->isEqualToNameID(live.get())) << name;
        // The stored form carries no "/" of the name, so the size reads back.
        EXPECT_FALSE(live->filename().contains(QLatin1Char('/'))) << name;
    }
}

TEST(NameID, NameIsCleaned)
{
    // The slash and the colon each become an underscore before the name is kept, so the only slash
    // in the stored form is the one before the size. Accented letters are left alone.
    const auto id = KNNameID::nameIDWithFilename(QStringLiteral("a/b:c"), 5);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->filename(), QStringLiteral("a_b_c"));
    EXPECT_EQ(id->stringValue(), QStringLiteral("a_b_c/5"));
    EXPECT_EQ(KNNameID::nameIDWithFilename(QString::fromUtf8("Amélie"), 1)->filename(), QString::fromUtf8("Amélie"));
}

// --- video identity -------------------------------------------------------

TEST(VideoID, MadeOnlyWithPath)
{
    // The path is required in each way of making a video identity, and a valid name does not make
    // up for a null path.
    EXPECT_EQ(KNVideoID::videoIDWithPath(QString()), nullptr);
    EXPECT_EQ(KNVideoID::videoIDWithPath(QString(), KNNameID::nameIDWithFilename(QStringLiteral("f"), 1)), nullptr);
    EXPECT_EQ(KNVideoID::videoIDWithPath(QString(), QStringLiteral("f"), 1), nullptr);

    const auto id = KNVideoID::videoIDWithPath(QStringLiteral("smb://host/share/f.mkv"), QStringLiteral("f"), 10);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->pathID(), QStringLiteral("smb://host/share/f.mkv"));
    ASSERT_TRUE(id->nameID());
    EXPECT_EQ(id->nameID()->stringValue(), QStringLiteral("f/10"));

    // A null name is accepted, but its size is then lost, because no name identity is made to hold
    // it.
    const auto noName = KNVideoID::videoIDWithPath(QStringLiteral("p"), QString(), 10);
    ASSERT_TRUE(noName);
    EXPECT_EQ(noName->nameID(), nullptr);
}

TEST(VideoID, Equality)
{
    // Together these cover a shared path, a shared name and size under another path, an unknown
    // size, and no name identity at all.
    const auto smb = KNVideoID::videoIDWithPath(QStringLiteral("smb://host/share/f.mkv"), QStringLiteral("f"), 10);
    const auto samePath = KNVideoID::videoIDWithPath(QStringLiteral("smb://host/share/f.mkv"));
    const auto copied = KNVideoID::videoIDWithPath(QStringLiteral("/Films/f.mkv"), QStringLiteral("f"), 10);
    const auto sizeUnknown = KNVideoID::videoIDWithPath(QStringLiteral("ftp://h/f.mkv"), QStringLiteral("f"), 0);
    const auto otherSize = KNVideoID::videoIDWithPath(QStringLiteral("ftp://h/f.mkv"), QStringLiteral("f"), 11);
    const auto unrelated = KNVideoID::videoIDWithPath(QStringLiteral("/Films/g.mkv"));

    // Equal paths are enough, even when only one side has a name identity.
    EXPECT_TRUE(smb->isEqualToVideoId(samePath.get()));
    EXPECT_TRUE(samePath->isEqualToVideoId(smb.get()));
    // The paths differ here, so the name and size decide.
    EXPECT_TRUE(smb->isEqualToVideoId(copied.get()));
    EXPECT_TRUE(smb->isEqualToVideoId(sizeUnknown.get()));
    EXPECT_FALSE(smb->isEqualToVideoId(otherSize.get()));
    // The sizes do not matter once the paths agree. Equality therefore does not carry over: the
    // first video equals the one of unknown size, and that one equals the one of size 11, yet the
    // first and the last differ. Code that groups videos by this comparison can get results that
    // depend on order.
    EXPECT_TRUE(sizeUnknown->isEqualToVideoId(otherSize.get())); // same path
    EXPECT_FALSE(smb->isEqualToVideoId(unrelated.get()));
    EXPECT_FALSE(samePath->isEqualToVideoId(copied.get())); // no name identity on one side
    EXPECT_FALSE(smb->isEqualToVideoId(nullptr));
}

} // namespace
