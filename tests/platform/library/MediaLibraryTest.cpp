/*
 * Runs MediaLibrary over real songs and videos that fixtures write into a temporary folder, with
 * an SQLite index kept beside the two media roots. Most tests write files, build a library, let a
 * scan fill the index, then fetch items by path, id or asset address and compare them with what
 * was written. An explicit scan is needed only after files change, because the first look-up on a
 * new library scans by itself. The fixture holds nothing but paths, so a test can drop one library
 * and open another over the same index.
 */
#include "platform/library/MediaLibrary.h"

#include "platform/library/MediaFixtures.h"
#include "support/OverCapPicture.h"
#include "support/TestHome.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using library::MediaItemPtr;
using library::MediaLibrary;

namespace {

class MediaLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below hangs off this folder, so a failure here has to end the test before
        // anything is written.
        ASSERT_TRUE(m_dir.isValid());
        music = m_dir.filePath("Music");
        movies = m_dir.filePath("Videos");
        // The "index" folder is not made here, unlike the two roots: a successful scan therefore
        // also shows that the library creates the folder its database goes in.
        database = m_dir.filePath("index/library.sqlite");
        QDir().mkpath(music);
        QDir().mkpath(movies);
    }

    // Each call gives a separate object over the same roots and index, which is how a test stands
    // in for a restart of the program.
    std::unique_ptr<MediaLibrary> makeLibrary() const
    {
        return std::make_unique<MediaLibrary>(music, movies, database);
    }

    // The picture is made on the first call and reused afterwards, so `size` counts only in the
    // first call of a test.
    QString cover(const QSize& size = QSize(64, 32)) const
    {
        const QString path = m_dir.filePath("cover.png");
        if (!QFile::exists(path)) {
            EXPECT_TRUE(fixtures::makePicture(path, size));
        }
        return path;
    }

    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString music;
    QString movies;
    QString database;
};

TEST_F(MediaLibraryTest, ReadsTagsDurationArtworkAndKind)
{
    const QString tagged = music + "/Artist/Album/01 song.mp3";
    const QString plain = music + "/plain tune.mp3";
    const QString clip = movies + "/clip.mp4";
    // The track tag "3/12" means track 3 of 12; only the 3 is expected as the track number below.
    ASSERT_TRUE(fixtures::makeSong(tagged, {"Song A", "The Artist", "The Album", "3/12"}, cover()));
    ASSERT_TRUE(fixtures::makeSong(plain));
    ASSERT_TRUE(fixtures::makeVideo(clip));

    auto lib = makeLibrary();
    ASSERT_TRUE(lib->scan());

    const MediaItemPtr song = lib->itemWithFilePath(tagged);
    ASSERT_TRUE(song);
    EXPECT_EQ(song->title, "Song A");
    EXPECT_EQ(song->artist, "The Artist");
    EXPECT_EQ(song->albumTitle, "The Album");
    EXPECT_EQ(song->albumTrackNumber, 3);
    // An encoded song is not exactly as long as asked for, so the duration is only held between
    // half a second and two seconds.
    EXPECT_GT(song->playbackDuration, 0.5);
    EXPECT_LT(song->playbackDuration, 2.0);
    EXPECT_EQ(song->mediaType, library::MediaTypeMusic);
    EXPECT_FALSE(song->isVideo());
    EXPECT_TRUE(song->hasArtwork);
    EXPECT_EQ(song->fileURL(), QUrl::fromLocalFile(tagged));

    // The 64x32 cover drawn to fit 256x256 keeps its shape.
    const QImage art = song->artworkImage(QSize(256, 256));
    ASSERT_FALSE(art.isNull());
    // The scale is the smaller of 256/64 = 4 and 256/32 = 8, so the picture becomes 64*4 by 32*4.
    EXPECT_EQ(art.size(), QSize(256, 128));
    EXPECT_EQ(QColor(art.pixel(128, 64)), QColor(Qt::red));

    const MediaItemPtr untagged = lib->itemWithFilePath(plain);
    ASSERT_TRUE(untagged);
    EXPECT_EQ(untagged->title, "plain tune"); // the file name stands in for a missing title
    EXPECT_FALSE(untagged->hasArtwork);
    EXPECT_TRUE(untagged->artworkImage(QSize(256, 256)).isNull());

    const MediaItemPtr video = lib->itemWithFilePath(clip);
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isVideo());
    EXPECT_FALSE(video->hasArtwork);
}

// Album art embedded in a file is decoded under the same pixel cap as any
// picture file. The picture is carried over unchanged.
TEST_F(MediaLibraryTest, AlbumArtAboveThePixelCapIsNotDecoded)
{
    // Qt refuses very large images by itself. With that limit lifted for the length of this test,
    // a null image has to come from the library's own cap.
    const testsupport::QtAllocationLimitLifted noQtLimit;
    QImage small(64, 32, QImage::Format_Mono);
    small.fill(1);
    QByteArray smallPng;
    QBuffer buffer(&smallPng);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "png"));
    // The small picture is the control: it takes the same path into an mp3, so a null image for
    // the other one cannot be blamed on how the song was put together.
    struct Case {
        const char* name;
        QByteArray png;
        bool decoded;
    };
    for (const Case& c : {Case {"small", smallPng, true}, Case {"over cap", testsupport::overCapPng(), false}}) {
        SCOPED_TRACE(c.name);
        const QString picture = m_dir.filePath(QStringLiteral("%1.png").arg(QLatin1String(c.name)));
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.png) == c.png.size());
        file.close();
        const QString song = music + QStringLiteral("/%1.mp3").arg(QLatin1String(c.name));
        // Both inputs are mapped, the tone and the picture. Copying the video stream keeps FFmpeg
        // from encoding the picture again, and the attached_pic disposition marks it as cover art
        // and not as a moving track.
        ASSERT_TRUE(fixtures::runFFmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-i", picture, "-map",
                                         "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic", song}));

        // The item is filled in by hand, with no scan or index, so the result depends only on how
        // artworkImage reads the song file.
        library::MediaItem item;
        item.filePath = song;
        item.hasArtwork = true;
        const QImage art = item.artworkImage(QSize(256, 256));
        EXPECT_EQ(art.isNull(), !c.decoded);
        if (c.decoded) {
            EXPECT_EQ(art.size(), QSize(256, 128));
        }
    }
}

TEST_F(MediaLibraryTest, IdsAreStableAcrossRescansLibrariesAndRebuiltIndexes)
{
    const QString a = music + "/a.mp3";
    const QString b = music + "/sub/b.mp3";
    const QString v = movies + "/v.mp4";
    ASSERT_TRUE(fixtures::makeSong(a, {"A"}));
    ASSERT_TRUE(fixtures::makeSong(b, {"B"}));
    ASSERT_TRUE(fixtures::makeVideo(v));

    auto first = makeLibrary();
    ASSERT_TRUE(first->scan());
    const quint64 idA = first->itemWithFilePath(a)->persistentID;
    const quint64 idB = first->itemWithFilePath(b)->persistentID;
    const quint64 idV = first->itemWithFilePath(v)->persistentID;
    // Zero is kept free to mean "no item"; a look-up by 0 finds nothing.
    EXPECT_NE(idA, 0u);
    EXPECT_NE(idA, idB);
    EXPECT_NE(idA, idV);
    EXPECT_NE(idB, idV);

    ASSERT_TRUE(first->scan());
    EXPECT_EQ(first->itemWithFilePath(a)->persistentID, idA);

    // A new library object over the same folders and index; the first look-up
    // scans by itself.
    first.reset();
    auto second = makeLibrary();
    // Asserted before the pointer is used below, since a look-up that finds nothing returns null.
    ASSERT_TRUE(second->itemWithPersistentID(idB));
    // Items carry the canonical path, so the comparison holds even when the temporary folder is
    // reached through a symbolic link.
    EXPECT_EQ(second->itemWithPersistentID(idB)->filePath, QFileInfo(b).canonicalFilePath());
    EXPECT_EQ(second->itemWithFilePath(v)->persistentID, idV);
    // The library goes first, so that no open connection still holds the database file when it is
    // deleted.
    second.reset();

    // Even an index built from scratch gives the same ids.
    ASSERT_TRUE(QFile::remove(database));
    auto rebuilt = makeLibrary();
    EXPECT_EQ(rebuilt->itemWithFilePath(a)->persistentID, idA);
    EXPECT_EQ(rebuilt->itemWithFilePath(b)->persistentID, idB);
    EXPECT_EQ(rebuilt->itemWithFilePath(v)->persistentID, idV);
}

TEST_F(MediaLibraryTest, LooksItemsUpByIdAndAssetAddress)
{
    const QString clip = movies + "/clip.mp4";
    ASSERT_TRUE(fixtures::makeVideo(clip));
    auto lib = makeLibrary();
    const MediaItemPtr item = lib->itemWithFilePath(clip);
    ASSERT_TRUE(item);

    const QUrl asset = item->assetURL();
    EXPECT_EQ(asset.scheme(), "ipod-library");
    // The address carries the file's own suffix and the id in decimal; the item's name in it is
    // the same fixed word whatever the title.
    EXPECT_EQ(asset.toString(), QStringLiteral("ipod-library://item/item.mp4?id=%1").arg(item->persistentID));
    EXPECT_EQ(library::persistentIDFromAssetURL(asset), item->persistentID);

    const MediaItemPtr byAsset = lib->itemWithAssetURL(asset);
    ASSERT_TRUE(byAsset);
    EXPECT_EQ(byAsset->filePath, item->filePath);
    ASSERT_TRUE(lib->itemWithPersistentID(item->persistentID));

    EXPECT_FALSE(lib->itemWithPersistentID(0));
    // Flipping the lowest bit always gives a different number, and with a single item in the
    // library no other id can match.
    EXPECT_FALSE(lib->itemWithPersistentID(item->persistentID ^ 1));
    EXPECT_FALSE(lib->itemWithAssetURL(QUrl("ipod-library://item/item.mp4?id=abc")));
    // The id is right and only the scheme is wrong, so the scheme alone must be enough to turn the
    // address down.
    EXPECT_FALSE(lib->itemWithAssetURL(QUrl(QStringLiteral("https://item/item.mp4?id=%1").arg(item->persistentID))));
    EXPECT_FALSE(lib->itemWithFilePath(m_dir.filePath("elsewhere.mp4")));
}

TEST_F(MediaLibraryTest, RemovedFilesLeaveAndReturnWithTheirId)
{
    const QString a = music + "/a.mp3";
    ASSERT_TRUE(fixtures::makeSong(a, {"A"}));
    // The copy lies outside both roots, so no scan picks it up while the original is gone.
    const QString kept = m_dir.filePath("a.keep");
    ASSERT_TRUE(QFile::copy(a, kept));
    auto lib = makeLibrary();
    const quint64 id = lib->itemWithFilePath(a)->persistentID;

    ASSERT_TRUE(QFile::remove(a));
    EXPECT_FALSE(lib->itemWithPersistentID(id)); // gone before any rescan
    ASSERT_TRUE(lib->scan());
    EXPECT_FALSE(lib->itemWithPersistentID(id));

    // The file comes back at the same path with the same bytes but as a new file on disk, and must
    // still get its former id.
    ASSERT_TRUE(QFile::copy(kept, a));
    ASSERT_TRUE(lib->scan());
    ASSERT_TRUE(lib->itemWithPersistentID(id));
}

TEST_F(MediaLibraryTest, ChangedFileIsReadAgainUnderTheSameId)
{
    const QString a = music + "/a.mp3";
    ASSERT_TRUE(fixtures::makeSong(a, {"Old"}));
    auto lib = makeLibrary();
    const quint64 id = lib->itemWithFilePath(a)->persistentID;
    EXPECT_EQ(lib->itemWithPersistentID(id)->title, "Old");

    ASSERT_TRUE(fixtures::makeSong(a, {"New"}));
    QFile f(a);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // "Old" and "New" are equally long, so the file may keep its size, and both writes may fall
    // close together in time. Moving the modification time a minute ahead makes the change certain
    // to show.
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    ASSERT_TRUE(lib->scan());
    const MediaItemPtr item = lib->itemWithPersistentID(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, "New");
}

TEST_F(MediaLibraryTest, SkipsFilesThatAreNotMedia)
{
    const QString song = music + "/song.mp3";
    ASSERT_TRUE(fixtures::makeSong(song));
    const QString broken = music + "/broken.mp3";
    const QString notes = music + "/notes.txt";
    const QString playlist = music + "/list.m3u8";
    // Three kinds of non-media: filler bytes under a song's suffix, plain text, and a playlist,
    // which is readable but only points at media elsewhere.
    const std::pair<QString, QByteArray> files[] = {
        {broken, QByteArray(4096, '\x5a')},
        {notes, "just text\n"},
        {playlist, "#EXTM3U\n#EXTINF:1,x\nhttp://127.0.0.1:9/x.mp3\n"},
    };
    // Each QFile closes at the end of its pass, so the contents are on disk before the scan.
    for (const auto& [path, data] : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    auto lib = makeLibrary();
    ASSERT_TRUE(lib->scan());
    // The real song is still found, so one unreadable file does not spoil the scan for its
    // neighbours.
    EXPECT_TRUE(lib->itemWithFilePath(song));
    for (const auto& [path, data] : files)
        EXPECT_FALSE(lib->itemWithFilePath(path)) << path.toStdString();
}

TEST_F(MediaLibraryTest, OneFolderServingAsBothRootsIndexesFilesOnce)
{
    const QString a = music + "/a.mp3";
    ASSERT_TRUE(fixtures::makeSong(a));
    // Both roots name the same folder, so a.mp3 belongs to each of them; its id must still lead
    // back to that one path.
    MediaLibrary lib(music, music, database);
    const MediaItemPtr item = lib.itemWithFilePath(a);
    ASSERT_TRUE(item);
    EXPECT_EQ(lib.itemWithPersistentID(item->persistentID)->filePath, item->filePath);
}

TEST_F(MediaLibraryTest, AnIndexThatCannotBeOpenedFindsNothing)
{
    ASSERT_TRUE(fixtures::makeSong(music + "/a.mp3"));
    const QString blocker = m_dir.filePath("file");
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // A regular file stands where the index's folder would have to be, so the folder cannot be
    // created whatever rights the test runs with.
    MediaLibrary lib(music, movies, blocker + "/library.sqlite");
    EXPECT_FALSE(lib.scan());
    // The song does exist; without an index the look-up must return null instead of failing
    // harder.
    EXPECT_FALSE(lib.itemWithFilePath(music + "/a.mp3"));
}

TEST_F(MediaLibraryTest, SharedLibraryUsesTheRootsSetAndTheHomeIndex)
{
    const QString a = music + "/a.mp3";
    ASSERT_TRUE(fixtures::makeSong(a));
    // The roots are set before the first call to shared(), which builds its library from them.
    MediaLibrary::setSharedRoots(music, movies);
    const auto shared = MediaLibrary::shared();
    EXPECT_EQ(shared, MediaLibrary::shared());
    EXPECT_EQ(shared->musicRoot(), QFileInfo(music).canonicalFilePath());
    EXPECT_TRUE(shared->itemWithFilePath(a));
    // The look-up above has already opened the index, so its file must exist by now.
    EXPECT_TRUE(QFile::exists(MediaLibrary::defaultDatabasePath()));
    EXPECT_TRUE(MediaLibrary::defaultDatabasePath().startsWith(home.path()));
    // The shared library outlives the fixture, so it is dropped here before the temporary folders
    // it points at disappear.
    MediaLibrary::resetShared();
}

} // namespace
