/*
 * Lists real folders on disk with KDFilesList::browse and checks which entries come back, in what
 * order, and with what name, path, type, size and date. Most tests fill a scratch folder through
 * the raw-byte helpers and then browse it, so the entries must exist before list, summary or entry
 * is called, and each of those calls browse again. The last two tests touch no disk: one checks
 * how a type suffix is cut from a folder name, the other how two entries compare.
 */
#include "sources/local/KDFilesList.h"

#include "model/LocalizedCompare.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch folder to list, with helpers that create entries by raw bytes so
// that names which are not valid UTF-8 can be made too.
class DocumentsListingTest : public ::testing::Test {
protected:
    // Names that are not valid UTF-8 cannot be removed through Qt (their
    // decoded names lead elsewhere), so the folder is emptied by raw bytes.
    ~DocumentsListingTest() override { removeContents(QFile::encodeName(m_dir.path())); }

    // Works depth first and leaves the given folder itself in place. The destructor calls it while
    // m_dir still exists, since members are destroyed after the destructor's body, so
    // QTemporaryDir then has only an empty folder to remove.
    static void removeContents(const QByteArray& folder)
    {
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            return;
        while (const dirent* e = ::readdir(dir)) {
            const QByteArray name(e->d_name);
            // Following ".." would climb out of the scratch folder and start deleting its parent's
            // contents.
            if (name == "." || name == "..")
                continue;
            const QByteArray child = folder + '/' + name;
            struct stat st;
            // lstat looks at a link itself. With stat, a link to a folder would count as a folder
            // and the recursion would empty its target instead of unlinking the link.
            if (::lstat(child.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeContents(child);
                ::rmdir(child.constData());
            } else {
                ::unlink(child.constData());
            }
        }
        ::closedir(dir);
    }

    // Joins bytes without decoding the name, so invalid UTF-8 reaches the file system unchanged.
    // The name may hold a "/", as in "gone/x.mp4", if that subfolder was made first.
    QByteArray raw(const QByteArray& name) const { return QFile::encodeName(m_dir.path()) + '/' + name; }

    // Fills the file with the given number of bytes, so a test knows what size the listing must
    // report. A failed ASSERT here leaves only the helper; the calling test runs on, already
    // marked as failed.
    void file(const QByteArray& name, qint64 bytes = 0)
    {
        const int fd = ::open(raw(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0) << name.constData();
        const QByteArray content(bytes, 'x');
        // One write is expected to take the whole content, so a short write counts as a failure
        // too.
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), ssize_t(bytes));
        ::close(fd);
    }

    void folder(const QByteArray& name) { ASSERT_EQ(::mkdir(raw(name).constData(), 0755), 0) << name.constData(); }

    // The target is stored as given, without the folder in front, so a relative one is resolved
    // from the scratch folder where the link lies. It need not exist, which is how broken and
    // looping links are made.
    void link(const QByteArray& target, const QByteArray& name)
    {
        ASSERT_EQ(::symlink(target.constData(), raw(name).constData()), 0) << name.constData();
    }

    QList<KDFilePtr> list() const { return KDFilesList::browse(m_dir.path()); }

    // "name|path|type" of every entry, in listing order, one per line.
    std::string summary() const
    {
        // Types print as numbers: in the expected texts 0 is a plain folder, 1, 2 and 3 are music,
        // video and image folders, 4 is a music file and 5 a video file.
        QStringList out;
        for (const KDFilePtr& f : list())
            out << QStringLiteral("%1|%2|%3").arg(f->name(), f->path()).arg(f->type());
        return joined(out);
    }

    static std::string joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }

    // Matches the path, which keeps the type suffix: "Songs.music" finds the folder that is shown
    // as "Songs". A null result means the listing left the entry out.
    KDFilePtr entry(const QString& path) const
    {
        for (const KDFilePtr& f : list())
            if (f->path() == path)
                return f;
        return nullptr;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DocumentsListingTest, FoldersFirstThenFilesInFileBrowserOrder)
{
    // Created in another order than expected, so the listing has to sort. "A" before "b" shows
    // that case does not come first, and file9 before file10 that digits count by value.
    folder("b");
    folder("A");
    file("file10.mp3");
    file("file9.mp3");
    file("Z.mp4");
    QStringList names;
    for (const KDFilePtr& f : list())
        names << f->name();
    EXPECT_EQ(names.join(QLatin1String(", ")).toStdString(), "A, b, file9.mp3, file10.mp3, Z.mp4");
}

// Spells out no order; it only demands that browse and KDFile::compare agree. The names are near
// ties, such as a1 and a01 or x9 and X9.
TEST_F(DocumentsListingTest, ListingOrderAgreesWithCompare)
{
    for (const char* name : {"a.mp3", "A.mp3", "a1.mp3", "a01.mp3", "a 2.mp3", "a-2.mp3", "\xc3\xa4.mp3", "b.MP3",
                             "B.mp3", "x10.mkv", "x9.mkv", "X9.mkv", "_.png", "1.jpg", "01.jpg", "\xe6\x97\xa5.srt"})
        file(name);
    for (const char* name : {"d", "D", "d2", "d10", "D10.music"})
        folder(name);
    const QList<KDFilePtr> files = list();
    ASSERT_EQ(files.size(), 21);
    for (qsizetype i = 1; i < files.size(); ++i) {
        SCOPED_TRACE(files.at(i)->path().toStdString());
        // Exactly -1 for each neighbouring pair: 0 would mean two different names tie, and 1 that
        // the listing put them the other way round.
        EXPECT_EQ(files.at(i - 1)->compare(*files.at(i)), -1);
    }
}

TEST_F(DocumentsListingTest, TypedFoldersShowWithoutSuffixAndInboxIsSkipped)
{
    // Needs a file system that tells case apart, or creating "inbox" after "Inbox" would fail. Of
    // the eleven folders ten are listed: the skip is for the exact name "Inbox", so "inbox" and
    // "Inbox.music" stay. Suffixes are matched by case as well, which leaves "Songs.MUSIC" a plain
    // folder with its full name.
    for (const char* name : {"Inbox", "inbox", "Inbox.music", "Songs.music", "Clips.video.folder", "Songs.MUSIC",
                             ".images", ".cache", "Mix.music.folder", "Films.videos", "Shots.image.folder"})
        folder(name);
    EXPECT_EQ(summary(), joined({
                             "|.images|3",
                             ".cache|.cache|0",
                             "Clips|Clips.video.folder|2",
                             "Films|Films.videos|2",
                             "Inbox|Inbox.music|1", // same letters as inbox: code points decide
                             "inbox|inbox|0",
                             "Mix|Mix.music.folder|1",
                             "Shots|Shots.image.folder|3",
                             "Songs|Songs.music|1",
                             "Songs.MUSIC|Songs.MUSIC|0",
                         }));
}

TEST_F(DocumentsListingTest, FilesAreTypedByExtension)
{
    struct Case {
        const char* name;
        int type; // -1: left out
        // Among the listed rows, true for mp4, m4a and mp3, and false for mkv, rm, flac, srt and
        // jpg.
        bool native;
    };
    const Case cases[] = {
        {"Movie.MP4", KDFileTypeVideo, true},
        {"clip.mkv", KDFileTypeVideo, false},
        {"show.rm", KDFileTypeVideo, false}, // video and music: lists as video
        {"a.srt", KDFileTypeSubtitles, false},
        {"cover.JPG", KDFileTypeImage, false},
        {"song.m4a", KDFileTypeMusic, true},
        {"song.flac", KDFileTypeMusic, false},
        {".hidden.mp3", KDFileTypeMusic, true},
        {".mp4", -1, false}, // a leading dot is no extension
        {"notes.txt", -1, false},
        {"README", -1, false},
        {"trailing.", -1, false},
    };
    for (const Case& c : cases)
        file(c.name, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KDFilePtr f = entry(QString::fromUtf8(c.name));
        if (c.type < 0) {
            EXPECT_EQ(f, nullptr);
            // There is no entry to look into, so the checks below would dereference null.
            continue;
        }
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->name(), QString::fromUtf8(c.name));
        EXPECT_EQ(f->type(), c.type);
        EXPECT_EQ(f->native(), c.native);
        EXPECT_FALSE(f->isFolder());
    }
}

TEST_F(DocumentsListingTest, FilesCarrySizeAndDateFoldersZero)
{
    // A minute of slack, as file times and the clock read here may differ slightly. With the clock
    // at 1000000, before is 999940 and the date must lie between 999940 and 1003540.
    const double before = QDateTime::currentSecsSinceEpoch() - 60;
    file("a.srt", 1234);
    folder("Songs.music");
    const KDFilePtr sub = entry("a.srt");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->size(), 1234);
    EXPECT_GT(sub->date(), before);
    EXPECT_LT(sub->date(), before + 3600);
    const KDFilePtr dir = entry("Songs.music");
    ASSERT_NE(dir, nullptr);
    // The folder has a real modification time on disk, yet the listing reports zero for it.
    EXPECT_EQ(dir->size(), 0);
    EXPECT_EQ(dir->date(), 0);
    EXPECT_FALSE(dir->native());
}

TEST_F(DocumentsListingTest, OnlyTheAskedTypesReadTheirSizeAndDate)
{
    file("a.mkv", 10);
    file("a.srt", 20);
    link("a.srt", "b.srt");
    // The second argument is a bit mask with one bit for each file type; video is type 5, so the
    // mask is 32. Files of other types are still listed, but with size and date left at zero.
    const QList<KDFilePtr> files = KDFilesList::browse(QFile::encodeName(m_dir.path()), 1u << KDFileTypeVideo);
    ASSERT_EQ(files.size(), 3);
    QHash<QString, qint64> sizes;
    for (const KDFilePtr& f : files) {
        sizes.insert(f->name(), f->size());
        // Size and date are read together or not at all.
        EXPECT_EQ(f->date() > 0, f->size() > 0) << f->name().toStdString();
    }
    // A link is read to learn what it leads to, so it keeps what it read.
    EXPECT_EQ(sizes, (QHash<QString, qint64>{
                         {QStringLiteral("a.mkv"), 10}, {QStringLiteral("a.srt"), 0}, {QStringLiteral("b.srt"), 20}}));
}

TEST_F(DocumentsListingTest, UnkeyedTypesFollowTheSortedEntriesWithoutKeys)
{
    for (const char* name : {"b10.srt", "B2.mkv", "a.srt", "b9.srt", "A1.mkv", "c.mp3"})
        file(name);
    folder("Z");
    folder("y");
    const QByteArray path = QFile::encodeName(m_dir.path());
    // Every bit except the one for subtitles, so subtitle files get no sort key. The 0 passed
    // before it asks for no sizes or dates.
    const quint32 keyed = ~(1u << KDFileTypeSubtitles);
    const QList<KDFilePtr> files = KDFilesList::browse(path, 0, keyed);
    // Without the third argument, this listing is the reference for the order of the keyed
    // entries.
    const QList<KDFilePtr> all = KDFilesList::browse(path, 0);
    ASSERT_EQ(files.size(), 8);
    // The keyed entries in the full listing's order, each with its key.
    QStringList keyedNames;
    for (const KDFilePtr& f : all)
        if (f->type() != KDFileTypeSubtitles)
            keyedNames << f->name();
    QStringList names;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const KDFilePtr& f = files.at(i);
        const bool subtitles = f->type() == KDFileTypeSubtitles;
        // Two folders and three keyed files fill places 0 to 4, and the three subtitle files
        // follow from 5. Their order among themselves is not checked.
        EXPECT_EQ(subtitles, i >= 5) << f->name().toStdString();
        EXPECT_EQ(f->nameSortKey() == nullptr, subtitles) << f->name().toStdString();
        if (f->nameSortKey()) {
            EXPECT_EQ(f->nameSortKey()->text(), f->name());
        }
        if (!subtitles)
            names << f->name();
    }
    EXPECT_EQ(names, keyedNames);
    // The literal order is checked as well, since the two listings could agree and both be wrong.
    EXPECT_EQ(names, (QStringList{"y", "Z", "A1.mkv", "B2.mkv", "c.mp3"}));
}

TEST_F(DocumentsListingTest, UnreadableFoldersListEmpty)
{
    // The file would be listed by its extension inside a folder, so an empty result shows that
    // browse does not treat the path of a file as a listing of that file.
    file("plain.mp4", 10);
    EXPECT_TRUE(KDFilesList::browse(m_dir.filePath("plain.mp4")).isEmpty()); // a file, not a folder
    EXPECT_TRUE(KDFilesList::browse(m_dir.filePath("missing")).isEmpty());
    EXPECT_TRUE(KDFilesList::browse(QString()).isEmpty());
    // Opening a link that points at itself fails, because resolving it never ends.
    link("loop", "loop");
    EXPECT_TRUE(KDFilesList::browse(m_dir.filePath("loop")).isEmpty());

    folder("gone");
    // Gives the folder something to list, so a result kept from before the removal would show up.
    file("gone/x.mp4");
    const QString gone = m_dir.filePath("gone");
    ASSERT_TRUE(QDir(gone).removeRecursively());
    EXPECT_TRUE(KDFilesList::browse(gone).isEmpty());
}

TEST_F(DocumentsListingTest, BrokenLinksAreJudgedByName)
{
    folder("real");
    file("target.mp3", 77);
    // The extension alone decides for a link that leads nowhere: .mkv is listed as a video, while
    // .txt is left out like an ordinary text file.
    link("nowhere.mkv", "dangling.mkv");
    link("dangling.txt", "dangling.txt");
    link("loop.mp4", "loop.mp4"); // points at itself
    // A link to a folder is listed as a folder, and it is skipped under the name "Inbox" just as a
    // real folder is.
    link("real", "linked");
    link("real", "Inbox");
    link("target.mp3", "alias.mp3");

    EXPECT_EQ(summary(), joined({"linked|linked|0", "real|real|0", "alias.mp3|alias.mp3|4",
                                      "dangling.mkv|dangling.mkv|5", "loop.mp4|loop.mp4|5",
                                      "target.mp3|target.mp3|4"}));
    const KDFilePtr dangling = entry("dangling.mkv");
    ASSERT_NE(dangling, nullptr);
    // Nothing could be read behind the link, so both values stay zero.
    EXPECT_EQ(dangling->size(), 0);
    EXPECT_EQ(dangling->date(), 0);
    EXPECT_EQ(entry("loop.mp4")->size(), 0);
    EXPECT_EQ(entry("alias.mp3")->size(), 77); // a link to a file reports the file
}

TEST_F(DocumentsListingTest, OddNamesAreListed)
{
    file("bad\xff\xfe name.mkv", 5);
    // The byte c3 announces a second byte, but "(" cannot be one. Decoding gives one replacement
    // character and keeps the "(", and the suffix is still recognized.
    folder("dir\xc3(.music"); // broken two-byte sequence
    file("line\nbreak.mp4", 6);
    file("\xf0\x9f\x8e\xac clip.mov", 7); // clapper board emoji
    file(".dotfile.srt", 8);

    const QList<KDFilePtr> files = list();
    ASSERT_EQ(files.size(), 5);

    // The only folder, so it comes first whatever its name.
    const KDFilePtr& invalidFolder = files.at(0);
    EXPECT_EQ(invalidFolder->type(), KDFileTypeMusicFolder);
    EXPECT_EQ(invalidFolder->name(), QString::fromUtf8("dir\xef\xbf\xbd("));

    KDFilePtr invalidFile;
    // Searched by its prefix, so the test does not depend on how many replacement characters the
    // two invalid bytes turn into.
    for (const KDFilePtr& f : files)
        if (f->name().startsWith(QLatin1String("bad")))
            invalidFile = f;
    ASSERT_NE(invalidFile, nullptr);
    EXPECT_TRUE(invalidFile->name().contains(QChar::ReplacementCharacter));
    EXPECT_TRUE(invalidFile->name().endsWith(QLatin1String(" name.mkv")));
    EXPECT_EQ(invalidFile->type(), KDFileTypeVideo);
    EXPECT_EQ(invalidFile->size(), 5); // examined by its real bytes

    const KDFilePtr newline = entry("line\nbreak.mp4");
    ASSERT_NE(newline, nullptr);
    EXPECT_EQ(newline->size(), 6);
    const KDFilePtr emoji = entry(QString::fromUtf8("\xf0\x9f\x8e\xac clip.mov"));
    ASSERT_NE(emoji, nullptr);
    EXPECT_EQ(emoji->type(), KDFileTypeVideo);
    EXPECT_TRUE(emoji->native());
    EXPECT_EQ(emoji->size(), 7);
    ASSERT_NE(entry(".dotfile.srt"), nullptr);
}

TEST(DocumentsFolderNameTest, NormalizesTypeSuffix)
{
    struct Case {
        const char* name;
        const char* normalized;
        const char* suffix; // nullptr: none
        qint32 type;
    };
    // Only the end of the text counts: "Music.music/Live.music" loses its last suffix and keeps
    // the one inside the path. The long forms go as a whole, so "Songs.music.folder" does not
    // become "Songs.music".
    const Case cases[] = {
        {"Songs.music", "Songs", ".music", 1},
        {"Songs.music.folder", "Songs", ".music.folder", 1},
        {"Clips.videos", "Clips", ".videos", 2},
        {"Clips.video.folder", "Clips", ".video.folder", 2},
        {"Pics.images", "Pics", ".images", 3},
        {"Pics.image.folder", "Pics", ".image.folder", 3},
        {"Music.music/Live.music", "Music.music/Live", ".music", 1},
        {"Music.music/Live", "Music.music/Live", nullptr, 0},
        {"Songs.MUSIC", "Songs.MUSIC", nullptr, 0},
        {".images", "", ".images", 3},
        {"music", "music", nullptr, 0},
        {"", "", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with wrong values, so the function must overwrite them even when it
        // finds no suffix: a null string and type 0.
        QString suffix = QStringLiteral("stale");
        qint32 type = 99;
        EXPECT_EQ(KDFilesList::normalizedFolderName(c.name, &suffix, &type), QString::fromUtf8(c.normalized));
        if (c.suffix)
            EXPECT_EQ(suffix, QString::fromLatin1(c.suffix));
        else
            EXPECT_TRUE(suffix.isNull());
        EXPECT_EQ(type, c.type);
        // Both outputs are optional, and the returned name must not depend on them.
        EXPECT_EQ(KDFilesList::normalizedFolderName(c.name, nullptr, nullptr), QString::fromUtf8(c.normalized));
    }
}

TEST(DocumentsFileOrderTest, CompareIsTotalAndFoldersComeFirst)
{
    // The names are chosen against the expected result: by name alone "aaa.mp3" would come before
    // "zzz".
    const auto folder = KDFile::fileWithName("zzz", "zzz.music", KDFileTypeMusicFolder);
    const auto music = KDFile::fileWithName("aaa.mp3", KDFileTypeMusic, true);
    EXPECT_EQ(folder->compare(*music), -1);
    EXPECT_EQ(music->compare(*folder), 1);
    EXPECT_TRUE(folder->isFolder());
    EXPECT_FALSE(music->isFolder());
    // Made without a separate path, the entry uses its name as the path.
    EXPECT_EQ(music->path(), "aaa.mp3");
    EXPECT_TRUE(music->native());

    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"Track 2.mp3", "track 10.mp3", -1}, // digit runs by value, case ignored
        {"file9.mp3", "file10.mp3", -1},
        {"b.mp3", "A.mp3", 1},
        {"A.mp3", "a.mp3", -1}, // equal for the collator: code points decide
        {"a.mp3", "a.mp3", 0},
        {"\xc3\xa9t\xc3\xa9.mp3", "f.mp3", -1}, // accented letters sort with their base letter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const auto a = KDFile::fileWithName(QString::fromUtf8(c.a), KDFileTypeMusic);
        const auto b = KDFile::fileWithName(QString::fromUtf8(c.b), KDFileTypeMusic);
        EXPECT_EQ(a->compare(*b), c.result);
        // Swapping the sides must flip the sign, so file9 against file10 gives -1 and file10
        // against file9 gives 1. A sort relies on this.
        EXPECT_EQ(b->compare(*a), -c.result);
    }
}
