// The playlist store on a real Documents folder: listing (folders never
// count), create, rename (the new file first), rewrite of ".m3u", add (every
// entry of the file kept as it stands), delete, names that would reach
// outside Documents, and a full disk (a small tmpfs), where every change
// fails and leaves the files as they were.
#include "access/ftp/KNFTPURL.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDMediaInfo.h"
#include "model/KDURLsManager.h"
#include "platform/foundation/AppHome.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Builds a music record that has an address but no title. The expected files below show such a
// record as a bare address line, with no "#EXTINF" line in front of it.
KDMediaInfoPtr song(const QString& address, qint32 location = 100)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(location);
    media->setUrl(KDURLsManager::createURLWithString(address));
    return media;
}

class PlaylistStoreTest : public ::testing::Test {
protected:
    // Joins without checking the name, so a test can also reach into a subfolder, as with
    // "x.m3u8/inner.m3u8".
    QString path(const QString& name) const { return home.documents() + u'/' + name; }
    // Replaces whatever the file held and succeeds only when every byte was accepted. There is no
    // Text flag, so "\r\n" and single bytes such as E9 reach the disk as given. The file is closed
    // on return, before the store reads it. Parent folders are not made here; tests call mkpath
    // first.
    bool write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // A file that cannot be opened gives the same empty array as an empty file, so compare the
    // result with bytes known not to be empty.
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    testsupport::TestHome home;
};

} // namespace

// The first half checks the listing over a mixed folder. The second half uses the same files as
// obstacles for creating playlists, so the names written at the start matter to both.
TEST_F(PlaylistStoreTest, ListsPlaylistFilesOnlyAndCreatesWithoutOverwriting)
{
    for (const char* name : {"b.m3u", "A.m3u8", "c.M3U", "notes.txt", "Mix 10.m3u8", "Mix 2.m3u8"})
        ASSERT_TRUE(write(name, "#EXTM3U\n"));
    // One call makes a folder whose own name ends in ".m3u8" and a folder inside it. The playlist
    // written into it next must stay out of the listing too, as only the top level of Documents
    // counts.
    ASSERT_TRUE(QDir().mkpath(path("x.m3u8/inner")));
    ASSERT_TRUE(write("x.m3u8/inner.m3u8", "#EXTM3U\n"));
    // The suffix is matched by case, so "c.M3U" is missing. The order ignores case and compares
    // numbers by value: "b" comes before "Mix", and "Mix 2" before "Mix 10", where a plain
    // comparison would put 10 first.
    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(),
              (QStringList{"A.m3u8", "b.m3u", "Mix 2.m3u8", "Mix 10.m3u8"}));

    const QList<KDMediaInfoPtr> items{song("file:///a.mp3"), song("file:///b.mp3")};
    // The name is given without a suffix and ".m3u8" is added, so "Mix 2" meets the existing "Mix
    // 2.m3u8" and "x" meets the folder "x.m3u8".
    EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName("Mix 2", items)) << "exists";
    EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName("x", items)) << "a folder of that name";
    EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName("New", {})) << "no records";
    EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName("", items));
    ASSERT_TRUE(write("Old.m3u", "#EXTM3U\n"));
    // Only the ".m3u8" name is tested for being taken. "Old.m3u" does not block "Old", and both
    // files are then listed side by side.
    EXPECT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("Old", items)) << "only the .m3u exists";
    EXPECT_TRUE(KDMusicPlayerPlaylists::availablePlaylists().contains("Old.m3u"));
    EXPECT_TRUE(KDMusicPlayerPlaylists::availablePlaylists().contains("Old.m3u8"));
    // This is the stored form: the header line, then each address followed by a line end and a
    // blank line.
    EXPECT_EQ(read("Old.m3u8"), QByteArray("#EXTM3U\nfile:///a.mp3\n\nfile:///b.mp3\n\n"));
    EXPECT_EQ(KDMusicPlayerPlaylists::loadPlaylistWithName("Old.m3u8").size(), 2);
    // A missing file and a folder both load as an empty list, so the caller cannot tell them from
    // a playlist without entries.
    EXPECT_TRUE(KDMusicPlayerPlaylists::loadPlaylistWithName("Missing.m3u8").isEmpty());
    EXPECT_TRUE(KDMusicPlayerPlaylists::loadPlaylistWithName("x.m3u8").isEmpty());
}

TEST_F(PlaylistStoreTest, NamesThatLeaveDocumentsAreRefused)
{
    const QList<KDMediaInfoPtr> items{song("file:///a.mp3")};
    ASSERT_TRUE(QDir().mkpath(path("sub")));
    // This file is the source of each attempted rename below, and its bytes must come through all
    // of them unchanged.
    ASSERT_TRUE(write("victim.m3u8", "#EXTM3U\nfile:///keep.mp3\n"));
    // The names cover a subfolder, the parent folder, the two dot names and an embedded NUL. A
    // QString carries the NUL along, whereas a C path would end there, turning "a\0b" into "a".
    for (const QString& name : {QStringLiteral("sub/evil"), QStringLiteral("../evil"), QStringLiteral("."),
                                QStringLiteral(".."), QStringLiteral("a") + QChar(0) + QStringLiteral("b")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName(name, items));
        // The arguments are the present file name, the new name without suffix, and the records. A
        // null string is the refusal; a success returns the resulting file name. The next call
        // puts the bad name in the first place, with a null new name that asks for a rewrite in
        // place.
        EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("victim.m3u8", name, items).isNull());
        EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName(name, QString(), items).isNull());
        EXPECT_FALSE(KDMusicPlayerPlaylists::addItem(items.first(), name));
        // Deleting reports nothing back, so its effect can only be seen in the checks on the files
        // after the loop.
        KDMusicPlayerPlaylists::deletePlaylistWithName(name);
    }
    EXPECT_TRUE(QDir(path("sub")).isEmpty());
    // With the suffix added, "../evil" would have landed here, one level above Documents.
    EXPECT_FALSE(QFile::exists(home.path() + "/evil.m3u8"));
    EXPECT_EQ(read("victim.m3u8"), QByteArray("#EXTM3U\nfile:///keep.mp3\n"));
    // A folder named like a playlist is never deleted.
    ASSERT_TRUE(QDir().mkpath(path("x.m3u8")));
    KDMusicPlayerPlaylists::deletePlaylistWithName("x.m3u8");
    EXPECT_TRUE(QDir(path("x.m3u8")).exists());
    // Deleting a name that does not exist passes quietly. The real deletion after it shows that
    // the files kept above were spared by the checks and not because deleting does nothing.
    KDMusicPlayerPlaylists::deletePlaylistWithName("nothing.m3u8");
    KDMusicPlayerPlaylists::deletePlaylistWithName("victim.m3u8");
    EXPECT_FALSE(QFile::exists(path("victim.m3u8")));
}

TEST_F(PlaylistStoreTest, RenameWritesTheNewFileFirstAndRewriteKeepsTheName)
{
    const QList<KDMediaInfoPtr> items{song("file:///a.mp3")};
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("Mix", items));
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("Taken", items));
    // A taken name and an empty record list both stop the rename before the old file is touched,
    // which is why "Mix.m3u8" is still there for the successful rename below.
    EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("Mix.m3u8", "Taken", items).isNull());
    EXPECT_TRUE(QFile::exists(path("Mix.m3u8")));
    EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("Mix.m3u8", "Party", {}).isNull());
    EXPECT_EQ(KDMusicPlayerPlaylists::savePlaylistWithName("Mix.m3u8", "Party", items), "Party.m3u8");
    EXPECT_FALSE(QFile::exists(path("Mix.m3u8")));
    EXPECT_TRUE(QFile::exists(path("Party.m3u8")));

    // The new file cannot be written: the old one stays.
    ASSERT_TRUE(QFile::setPermissions(home.documents(), QFile::ReadOwner | QFile::ExeOwner));
    // Where the permission does not bind, this open creates "probe", so the blocked case is
    // skipped and the file is removed afterwards.
    const bool writable = QFile(path("probe")).open(QIODevice::WriteOnly); // root may write anyway
    if (!writable) {
        EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("Party.m3u8", "Blocked", items).isNull());
        EXPECT_TRUE(QFile::exists(path("Party.m3u8")));
    }
    QFile::remove(path("probe"));
    // The rest of the test writes into this folder again, so the permission must come back. The
    // checks in the blocked part are EXPECTs, so a failure there still reaches this line.
    ASSERT_TRUE(QFile::setPermissions(home.documents(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    // A ".m3u" rewrite keeps its name and is stored as UTF-8, which reads back
    // unchanged.
    ASSERT_TRUE(write("Old.m3u", "#EXTINF:1,Caf\xE9\ndropbox://uid/a.mp3\n"));
    const auto old = KDMusicPlayerPlaylists::loadPlaylistWithName("Old.m3u");
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(old.first()->title(), QString::fromUtf8("Caf\xC3\xA9"));
    EXPECT_EQ(KDMusicPlayerPlaylists::savePlaylistWithName("Old.m3u", QString(), old), "Old.m3u");
    EXPECT_TRUE(read("Old.m3u").contains("Caf\xC3\xA9"));
    // If the saved UTF-8 were read as Latin-1 again, C3 A9 would become two characters and be
    // saved as the four bytes C3 83 C2 A9, growing at each round. Several rounds of load and save
    // show that the title has settled.
    for (int i = 0; i < 3; ++i) {
        const auto again = KDMusicPlayerPlaylists::loadPlaylistWithName("Old.m3u");
        ASSERT_EQ(again.size(), 1);
        EXPECT_EQ(again.first()->title(), QString::fromUtf8("Caf\xC3\xA9")) << "no further garbling at save " << i;
        KDMusicPlayerPlaylists::savePlaylistWithName("Old.m3u", QString(), again);
    }
}

// A plain TEST, because the home has to lie on the small disk and not in the fixture's own folder.
// The playlist is created while there is still room, and the disk is filled only afterwards.
TEST(PlaylistStoreFullDisk, OnAFullDiskEveryPlaylistStaysByteForByte)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    disk.makeHome();
    const QString documents = foundation::AppHome::documentsPath();
    auto read = [&](const char* name) {
        QFile file(documents + u'/' + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QList<KDMediaInfoPtr> items{song("file:///a.mp3"), song("file:///b.mp3")};
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("Mix", items));
    const QByteArray before = read("Mix.m3u8");
    // Since read() also returns nothing on failure, an empty "before" would let the comparisons
    // below pass without any file.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill());

    EXPECT_FALSE(KDMusicPlayerPlaylists::addItem(song("file:///c.mp3"), "Mix.m3u8"));
    EXPECT_EQ(read("Mix.m3u8"), before);
    // The new content is shorter than the old. Overwriting in place would show up here, either as
    // a changed file or as a returned name.
    EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("Mix.m3u8", QString(), {items.first()}).isNull());
    EXPECT_EQ(read("Mix.m3u8"), before);
    EXPECT_TRUE(KDMusicPlayerPlaylists::savePlaylistWithName("Mix.m3u8", "Renamed", items).isNull());
    EXPECT_EQ(read("Mix.m3u8"), before);
    EXPECT_FALSE(KDMusicPlayerPlaylists::createPlaylistWithName("New", items));
    // Neither "Renamed.m3u8" nor "New.m3u8" may be left behind as a partial playlist.
    EXPECT_EQ(KDMusicPlayerPlaylists::availablePlaylists(), QStringList{"Mix.m3u8"});
}

TEST_F(PlaylistStoreTest, AddingKeepsEveryEntryOfTheFile)
{
    const QByteArray original = "#EXTM3U\n"
                                "#EXTINF:3,Library song\niTunes://123\n\n"
                                "smb://nas/share/legacy.mp3\n\n"
                                "# a note the user wrote\nsomething/relative.mp3\n\n"
                                "#EXTINF:1,Caf\xC3\xA9\nfile:///a.mp3\n";
    ASSERT_TRUE(write("Mine.m3u8", original));
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(song("file:///new.mp3"), "Mine.m3u8"));
    // The original ends in a single line end, so one more is added to give the blank line between
    // entries before the new address follows.
    EXPECT_EQ(read("Mine.m3u8"), original + "\nfile:///new.mp3\n\n");
    const auto items = KDMusicPlayerPlaylists::loadPlaylistWithName("Mine.m3u8");
    // The file now holds five addresses, but only three load as records. Adding must therefore
    // extend the text of the file; writing back the loaded records would drop the other two.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.last()->url()->string(), "file:///new.mp3");

    // Records without an entry: the file is kept and the answer is yes.
    auto noURL = std::make_shared<KDMediaInfo>();
    noURL->setType(KDMediaTypeMusic);
    auto video = song("file:///v.mp4");
    video->setType(KDMediaTypeVideo);
    const QByteArray before = read("Mine.m3u8");
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(noURL, "Mine.m3u8"));
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(video, "Mine.m3u8"));
    EXPECT_EQ(read("Mine.m3u8"), before);

    // A legacy ".m3u" is kept in its text and written back as UTF-8; one
    // without a header gets one; a ".m3u8" that is not UTF-8 is left alone.
    ASSERT_TRUE(write("Old.m3u", "C:\\Music\\Caf\xE9.mp3\r\n"));
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(song("file:///b.mp3"), "Old.m3u"));
    // Each change can be traced here: the header is put in front, E9 becomes C3 A9, "\r\n" becomes
    // "\n", and a blank line separates the old entry from the new one.
    EXPECT_EQ(read("Old.m3u"), QByteArray("#EXTM3U\nC:\\Music\\Caf\xC3\xA9.mp3\n\nfile:///b.mp3\n\n"));
    ASSERT_TRUE(write("Broken.m3u8", "#EXTINF:1,Caf\xE9\nfile:///a.mp3\n"));
    // The suffix decides how the same byte is treated: in a ".m3u" E9 is read as Latin-1, in a
    // ".m3u8" it makes the text undecodable and the add fails.
    EXPECT_FALSE(KDMusicPlayerPlaylists::addItem(song("file:///b.mp3"), "Broken.m3u8"));
    EXPECT_EQ(read("Broken.m3u8"), QByteArray("#EXTINF:1,Caf\xE9\nfile:///a.mp3\n"));
    // A playlist that does not exist yet is created.
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(song("file:///c.mp3"), "Fresh.m3u8"));
    EXPECT_EQ(read("Fresh.m3u8"), QByteArray("#EXTM3U\nfile:///c.mp3\n\n"));
}

TEST_F(PlaylistStoreTest, NoPasswordReachesDocumentsWhenServerRecordsAreSaved)
{
    const QString password = QStringLiteral("s3cret-Pa55");
    QList<KDMediaInfoPtr> items;
    // The same SMB address is saved under two locations, and an FTP record follows, so the list
    // mixes kinds of server records.
    for (qint32 location : {300, 301}) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setLocation(location);
        media->setUrl(KNSMBURL::initWithHost("nas:445", "bob", password, "share", "a.mp3"));
        items.append(media);
    }
    auto ftp = std::make_shared<KDMediaInfo>();
    ftp->setType(KDMediaTypeMusic);
    ftp->setLocation(400);
    ftp->setUrl(KNFTPURL::initWithHost("ftp.box", "carol", password, "dir", "b.mp3"));
    items.append(ftp);
    // Create, rename and add each write the records by their own call, so all three are run before
    // the folder is searched.
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("Servers", items));
    EXPECT_EQ(KDMusicPlayerPlaylists::savePlaylistWithName("Servers.m3u8", "Renamed", items), "Renamed.m3u8");
    EXPECT_TRUE(KDMusicPlayerPlaylists::addItem(items.first(), "Renamed.m3u8"));
    // Three records plus the first one added again make four: duplicates are kept. The count also
    // shows that the records were really written, without which finding no password would mean
    // little.
    EXPECT_EQ(KDMusicPlayerPlaylists::loadPlaylistWithName("Renamed.m3u8").size(), 4);

    // Hidden files and subfolders are included so that a leftover temporary file would be searched
    // as well.
    QDirIterator it(home.documents(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        ++files;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8())) << file.toStdString();
        EXPECT_FALSE(bytes.contains("bob")) << file.toStdString();
    }
    // Exactly one file means the loop did run and that "Servers.m3u8" was gone after the rename.
    EXPECT_EQ(files, 1);
}
