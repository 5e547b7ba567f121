/*
 * Checks how lists of albums, pictures and videos are built from a folder on disk and how they
 * react when that folder changes. The fixture installs a temporary folder as the shared photo
 * library; the tests write files into it, hand a loader to a recording delegate and compare the
 * rows it received with those files. The delegate starts its loader on construction, so the files
 * it should list have to be there first. Album and video lists report before that constructor
 * returns, while pictures of an album are read in the background and need the event loop.
 */
#include "sources/local/KDiPhotosCommand.h"
#include "sources/local/KDiPhotosLoader.h"
#include "sources/local/KDiPhotosVideosCommand.h"
#include "sources/local/KDiPhotosVideosLoader.h"

#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoURL.h"
#include "access/local/KDiPhotoVideoURL.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "library/KDAddToFavoritesCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "platform/foundation/Dispatch.h"
#include "platform/photos/PhotoLibrary.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include "support/TestHome.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using photos::PhotoLibrary;

namespace {

// Creates the parent folders as needed and writes a single byte, as the tests go by names and
// times and not by content. Without a valid time the file keeps the one the write gave it. False
// means that a step on the file failed.
bool writeFile(const QString& path, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1 || !f.flush())
        return false;
    // The flush above has to come before this: a byte still buffered would reach the file on close
    // and stamp it with the current time again.
    return !modified.isValid() || f.setFileTime(modified, QFileDevice::FileModificationTime);
}

template <class T>
bool isA(const KDCommandPtr& command)
{
    // A null command gives false too, since a dynamic_cast of a null pointer is null. A subclass
    // of T counts as a T.
    return dynamic_cast<T*>(command.get()) != nullptr;
}

// Plays the list screen: owns its loader, is its delegate and records what it
// was told. A hand-over is kept, not started, so the test sees it.
class RecordingList : public KDPlainLoaderDelegate {
public:
    explicit RecordingList(KDPlainLoaderPtr l)
        : loader(std::move(l))
    {
        // The delegate is set before the start because some loaders deliver their rows inside
        // start(). The other fields have their initial values by now, so such early calls find
        // them ready.
        loader->setDelegate(this);
        loader->start();
    }

    void loaderAddItems(const QList<KDListViewElementPtr>& batch) override
    {
        // Once false, the flag stays false, so a single call on another thread shows at the end of
        // the test.
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        items.append(batch);
    }
    void loaderResultUpdated() override
    {
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        // Other results leave the list waiting; only the loader's own Done ends waitDone().
        done = loader->result() == KDLoaderResultDone;
    }
    void loaderReinitWithLoader(KDPlainLoaderPtr fresh) override
    {
        onMainThread = onMainThread && foundation::Dispatch::isMainThread();
        next = std::move(fresh);
    }

    // Returns at once when the loader finished inside the constructor. Otherwise it runs the event
    // loop for up to 10 seconds, which lets calls posted to the main thread arrive, and gives
    // false if the time runs out.
    bool waitDone() { return done || QTest::qWaitFor([this] { return done; }, 10000); }
    QStringList names() const
    {
        // Names stay in the order of delivery, over batch borders, so a comparison checks the
        // order as well as the content.
        QStringList out;
        for (const auto& item : items)
            out.append(item->name());
        return out;
    }

    KDPlainLoaderPtr loader;
    QList<KDListViewElementPtr> items;
    bool done = false;
    bool onMainThread = true;
    // Stays null until the loader hands over a successor, which makes it the sign that a library
    // change reached this list.
    KDPlainLoaderPtr next;
};

// Told about library changes after every observer registered before it, in
// the same round; its news reach the main thread behind theirs.
class Probe : public photos::PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override
    {
        // Counting happens in the posted block and not here, so a count of one tells that blocks
        // posted earlier in the round have already run.
        foundation::Dispatch::mainAsync([heard = heard] { heard->ref(); });
    }
    // Shared with news still on their way when the probe is gone.
    std::shared_ptr<QAtomicInt> heard = std::make_shared<QAtomicInt>();
};

// Gives the tests a photo library of their own, rooted in a temporary folder, and helpers to fill
// it, to find album identifiers and to wait for change news.
class PhotosBrowsingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.filePath("Pictures");
        QDir().mkpath(root);
        // The folder exists before the library is pointed at it, and both happen before a test
        // creates its first loader.
        PhotoLibrary::setSharedRoot(root);
    }
    // Runs before the members go, so the shared library lets go of the root before QTemporaryDir
    // deletes the folder.
    void TearDown() override { PhotoLibrary::resetShared(); }

    QString path(const QString& relative) const { return root + u'/' + relative; }

    // The album's whole identifier, read back from the album row's virtual
    // path as favourites store it.
    QString albumIDFromList(const QString& title)
    {
        RecordingList albums(KDPlainLoader::loader<KDiPhotosLoader>());
        EXPECT_TRUE(albums.waitDone());
        // Cuts off a prefix of fixed length instead of splitting at a slash, because the
        // identifier has slashes of its own: "Photos/X/Y" gives "X/Y". A title that is not listed
        // gives a null string.
        for (const auto& row : albums.items)
            if (row->name() == title)
                return row->mediaInfo()->path().mid(QStringLiteral("Photos/").size());
        return {};
    }

    std::shared_ptr<KDiPhotosLoader> picturesLoader(const QString& albumID)
    {
        auto loader = KDPlainLoader::loader<KDiPhotosLoader>();
        // The identifier has to be in place before start(), which RecordingList calls; a loader
        // without one lists the albums instead.
        loader->setAlbumID(albumID);
        return loader;
    }

    // Makes a change in the folder and comes back once every observer heard
    // of it and its news reached the main thread.
    void changeAndSettle(const QString& relative)
    {
        Probe probe;
        // Registered last, after the lists under test, which puts the probe at the end of the
        // round.
        PhotoLibrary::shared()->registerChangeObserver(&probe);
        ASSERT_TRUE(writeFile(path(relative)));
        // One write may be reported more than once, so any count from one upwards will do.
        EXPECT_TRUE(QTest::qWaitFor([&] { return probe.heard->loadRelaxed() >= 1; }, 10000));
        // The library was given the address of a local object, so it has to forget it before this
        // function returns.
        PhotoLibrary::shared()->unregisterChangeObserver(&probe);
        // Handles what is still queued, such as a hand-over that follows from the news.
        QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the picture folder is gone.
    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString root;
};

TEST_F(PhotosBrowsingTest, AlbumListShowsLibraryFavoritesThenAlbums)
{
    // Zoo is written before Beach so that the expected order by name cannot come from the order of
    // creation. Empty checks that a folder without pictures still gets its row.
    ASSERT_TRUE(writeFile(path("Zoo/z.jpg")));
    ASSERT_TRUE(writeFile(path("Beach/b.jpg")));
    ASSERT_TRUE(QDir().mkpath(path("Empty")));
    ASSERT_TRUE(writeFile(path("Favorites/f.jpg")));

    auto loader = KDPlainLoader::loader<KDiPhotosLoader>();
    EXPECT_FALSE(loader->allowSorting());
    RecordingList list(loader);
    // Built and reported on the calling thread.
    EXPECT_TRUE(list.done);
    EXPECT_EQ(list.names(), (QStringList{"Library", "Favorites", "Beach", "Empty", "Zoo"}));

    for (const auto& row : list.items) {
        SCOPED_TRACE(row->name().toStdString());
        EXPECT_EQ(row->icon(), "%icons%/folder.png");
        EXPECT_EQ(row->cellClass(), "KDDefaultCell");
        EXPECT_FALSE(row->canBeUnsupported());
        EXPECT_FALSE(row->coverArt());
        const KDMediaInfoPtr media = row->mediaInfo();
        ASSERT_TRUE(media);
        EXPECT_EQ(media->type(), KDMediaTypeFolder);
        EXPECT_EQ(media->location(), KDMediaLocationLibrary);
        EXPECT_EQ(media->filename(), row->name());
        auto command = std::dynamic_pointer_cast<KDiPhotosCommand>(row->command());
        ASSERT_TRUE(command);
        EXPECT_EQ(command->type(), KDCommandTypeOpen);
        EXPECT_FALSE(command->albumID().isEmpty());
        // The virtual path and the command have to name the same album: a stored favourite goes by
        // the path, a tap on the row by the command.
        EXPECT_EQ(media->path(), "Photos/" + command->albumID());
        ASSERT_EQ(row->extraCommands().size(), 1);
        EXPECT_TRUE(isA<KDAddToFavoritesCommand>(row->extraCommands().first()));
    }
    // Row 2 is Beach, behind Library and Favorites. Its identifier must equal the one worked out
    // from the folder's relative path.
    EXPECT_EQ(std::dynamic_pointer_cast<KDiPhotosCommand>(list.items[2]->command())->albumID(),
              PhotoLibrary::localIdentifierForAlbumPath("Beach"));
}

// Pictures only, in the reverse of the library's order, found through the
// whole album identifier (which holds "/" itself).
TEST_F(PhotosBrowsingTest, PicturesOfAnAlbumComeReversed)
{
    // Starting a day back keeps the times in the past, and steps of 10 seconds fix the order
    // whatever the speed of the writes.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    ASSERT_TRUE(writeFile(path("Trip/A.jpg"), t0));
    ASSERT_TRUE(writeFile(path("Trip/B.png"), t0.addSecs(10)));
    ASSERT_TRUE(writeFile(path("Trip/C.jpeg"), t0.addSecs(20)));
    ASSERT_TRUE(writeFile(path("Trip/clip.mp4"), t0.addSecs(30)));
    ASSERT_TRUE(writeFile(path("Trip/notes.txt"), t0.addSecs(40)));
    // The newest picture of the library lies in another album, so it would head the list if the
    // album were ignored.
    ASSERT_TRUE(writeFile(path("Other/o.jpg"), t0.addSecs(50)));

    // Takes the way of the program: from the album row to the identifier, through a command and
    // into the loader.
    const QString albumID = albumIDFromList("Trip");
    ASSERT_TRUE(albumID.contains(u'/'));
    auto command = KDiPhotosCommand::commandWithAlbumID(albumID);
    auto loader = picturesLoader(command->albumID());
    EXPECT_FALSE(loader->allowSorting());
    RecordingList list(loader);
    ASSERT_TRUE(list.waitDone());
    EXPECT_TRUE(list.onMainThread);
    EXPECT_EQ(list.names(), (QStringList{"C", "B", "A"}));

    // The last row is the oldest file, A.jpg, since the order is reversed.
    const KDListViewElementPtr row = list.items.last();
    EXPECT_EQ(row->icon(), "%icons%/image.png");
    EXPECT_EQ(row->cellClass(), "KDDefaultCell");
    EXPECT_TRUE(row->canBeUnsupported());
    EXPECT_TRUE(isA<KDImagePlayerCommand>(row->command()));
    ASSERT_EQ(row->extraCommands().size(), 1);
    EXPECT_TRUE(isA<KDAddToFavoritesCommand>(row->extraCommands().first()));

    const KDMediaInfoPtr media = row->mediaInfo();
    ASSERT_TRUE(media);
    const QString assetID = PhotoLibrary::localIdentifierForRelativePath("Trip/A.jpg");
    EXPECT_EQ(media->type(), KDMediaTypeImage);
    EXPECT_EQ(media->location(), KDMediaLocationLibrary);
    EXPECT_EQ(media->filename(), "A");
    EXPECT_EQ(media->title(), "A");
    EXPECT_EQ(media->mime(), "image/jpeg");
    // The path names the album, while the picture itself is identified by its asset and its URL.
    EXPECT_EQ(media->path(), "Photos/" + albumID);
    ASSERT_TRUE(media->photoAsset());
    EXPECT_EQ(media->photoAsset()->localIdentifier(), assetID);
    auto url = std::dynamic_pointer_cast<KDiPhotoURL>(media->url());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->string(), KDiPhotoURL::initWithIPhotoID(assetID)->string());
    // The URL carries an identifier only; looking it up must lead to the same file as the asset in
    // the record.
    ASSERT_TRUE(url->getAsset());
    EXPECT_EQ(url->getAsset()->filePath(), media->photoAsset()->filePath());
    auto thumbnail = std::dynamic_pointer_cast<KDiPhotoThumbnailURL>(media->albumArtURL());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->host(), assetID);
    ASSERT_TRUE(row->coverArt());
    EXPECT_EQ(row->coverArt()->url(), media->albumArtURL());
}

TEST_F(PhotosBrowsingTest, PictureNamesAndMimeTypesFollowTheExtension)
{
    struct Case {
        const char* file;
        const char* name;
        const char* mime; // null: none
    };
    // Only the last extension is cut, so "holiday.2024.PNG" becomes "holiday.2024", and its letter
    // case does not matter for the type. The webp file shows that a picture without a known type
    // is listed all the same.
    const Case cases[] = {
        {"IMG_1.heic", "IMG_1", "image/heic"},
        {"IMG_2.HEIC", "IMG_2", "image/heic"},
        {"IMG_3.HeIc", "IMG_3", "image/heic"},
        {"holiday.2024.PNG", "holiday.2024", "image/png"},
        {"scan.webp", "scan", nullptr},
    };
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    int n = 0;
    // Each file is one second newer than the one before it in the table, from t0 for the first to
    // t0 + 4 for the fifth.
    for (const Case& c : cases)
        ASSERT_TRUE(writeFile(path(QStringLiteral("Album/") + c.file), t0.addSecs(n++)));

    RecordingList list(picturesLoader(PhotoLibrary::localIdentifierForAlbumPath("Album")));
    ASSERT_TRUE(list.waitDone());
    // Has to hold before the loop, which uses row numbers as indexes into the table.
    ASSERT_EQ(list.items.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < list.items.size(); ++i) {
        // Rows run against the table: with five cases row 0 is cases[4], the webp file, and row 4
        // is cases[0].
        const Case& c = cases[std::size(cases) - 1 - i];
        SCOPED_TRACE(c.file);
        const KDListViewElementPtr row = list.items[i];
        EXPECT_EQ(row->name(), c.name);
        EXPECT_EQ(row->mediaInfo()->filename(), c.name);
        EXPECT_EQ(row->mediaInfo()->title(), c.name);
        if (c.mime)
            EXPECT_EQ(row->mediaInfo()->mime(), c.mime);
        else
            EXPECT_TRUE(row->mediaInfo()->mime().isNull());
    }
}

TEST_F(PhotosBrowsingTest, VideosOfTheWholeLibraryComeReversed)
{
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    // Lies in the root and in no album, so the list has to cover more than the album folders.
    ASSERT_TRUE(writeFile(path("first.mp4"), t0));
    ASSERT_TRUE(writeFile(path("Album/second.mov"), t0.addSecs(10)));
    ASSERT_TRUE(writeFile(path("Album/picture.jpg"), t0.addSecs(20)));
    ASSERT_TRUE(writeFile(path("Other/third.mkv"), t0.addSecs(30)));

    auto loader = KDPlainLoader::loader<KDiPhotosVideosLoader>();
    EXPECT_FALSE(loader->allowSorting());
    RecordingList list(loader);
    EXPECT_TRUE(list.done); // on the calling thread
    EXPECT_EQ(list.names(), (QStringList{"third", "second", "first"}));

    // The middle row, "second", comes from a file inside an album.
    const KDListViewElementPtr row = list.items[1];
    const QString assetID = PhotoLibrary::localIdentifierForRelativePath("Album/second.mov");
    EXPECT_EQ(row->icon(), "%icons%/video.png");
    EXPECT_EQ(row->cellClass(), "KDDefaultCell");
    EXPECT_TRUE(row->canBeUnsupported());
    EXPECT_TRUE(row->coverArt());
    EXPECT_TRUE(isA<KDVideoPlayerCommand>(row->command()));
    ASSERT_EQ(row->extraCommands().size(), 2);
    EXPECT_TRUE(isA<KDVideoPlayerShuffleCommand>(row->extraCommands()[0]));
    EXPECT_TRUE(isA<KDAddToFavoritesCommand>(row->extraCommands()[1]));

    const KDMediaInfoPtr media = row->mediaInfo();
    EXPECT_EQ(media->type(), KDMediaTypeVideo);
    EXPECT_EQ(media->location(), KDMediaLocationLibrary);
    EXPECT_EQ(media->filename(), "second");
    EXPECT_EQ(media->title(), "second");
    ASSERT_TRUE(media->videoID());
    // The asset's identifier sits in the video ID and in the URL host. The path below names the
    // list alone, and there is no photo asset, unlike in a picture's record.
    EXPECT_EQ(media->videoID()->pathID(), "PhotosVideos/" + assetID);
    auto url = std::dynamic_pointer_cast<KDiPhotoVideoURL>(media->url());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->host(), assetID);
    EXPECT_TRUE(url->string().startsWith("iPhotoVideo://"));
    auto thumbnail = std::dynamic_pointer_cast<KDiPhotoThumbnailURL>(media->albumArtURL());
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->host(), assetID);
    EXPECT_TRUE(media->native());
    EXPECT_EQ(media->path(), "PhotosVideos");
    EXPECT_TRUE(media->mime().isNull());
    EXPECT_FALSE(media->photoAsset());
}

// A file added to another album replaces the list's loader by a fresh one of
// the same kind; the old loader is cut off from the list.
TEST_F(PhotosBrowsingTest, AChangeAnywhereHandsTheListAFreshLoader)
{
    ASSERT_TRUE(writeFile(path("Mine/m.jpg")));
    ASSERT_TRUE(writeFile(path("Mine/v.mp4")));
    // Made before the lists start, so the change below is a single new file in a folder the
    // library already has.
    ASSERT_TRUE(QDir().mkpath(path("Elsewhere")));
    const QString albumID = PhotoLibrary::localIdentifierForAlbumPath("Mine");

    RecordingList pictures(picturesLoader(albumID));
    RecordingList videos(KDPlainLoader::loader<KDiPhotosVideosLoader>());
    ASSERT_TRUE(pictures.waitDone());
    ASSERT_TRUE(videos.waitDone());
    // Guards the wait below: a hand-over caused by the preparations would be taken for the answer
    // to the new file.
    ASSERT_FALSE(pictures.next);
    ASSERT_FALSE(videos.next);

    ASSERT_TRUE(writeFile(path("Elsewhere/new.jpg")));
    // Both lists have to be waited for, as their hand-overs are separate calls on the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pictures.next && videos.next; }, 10000));
    EXPECT_TRUE(pictures.onMainThread);
    EXPECT_TRUE(videos.onMainThread);
    EXPECT_FALSE(pictures.loader->delegate());
    EXPECT_FALSE(videos.loader->delegate());

    auto freshPictures = std::dynamic_pointer_cast<KDiPhotosLoader>(pictures.next);
    ASSERT_TRUE(freshPictures);
    EXPECT_NE(freshPictures, pictures.loader);
    EXPECT_EQ(freshPictures->albumID(), albumID);
    // Handed over but not yet started: starting it is the receiver's part, done by the
    // RecordingList below.
    EXPECT_EQ(freshPictures->result(), KDLoaderResultLoading);
    auto freshVideos = std::dynamic_pointer_cast<KDiPhotosVideosLoader>(videos.next);
    ASSERT_TRUE(freshVideos);
    EXPECT_NE(freshVideos, videos.loader);

    // The fresh loaders read from the start.
    RecordingList again(freshPictures);
    ASSERT_TRUE(again.waitDone());
    // The new picture belongs to Elsewhere and must not turn up here, although it caused the
    // reload.
    EXPECT_EQ(again.names(), QStringList{"m"});
    RecordingList againVideos(freshVideos);
    // No wait is needed before this, because the video list is complete when the constructor
    // returns.
    EXPECT_EQ(againVideos.names(), QStringList{"v"});
}

// The album list, an album that no longer exists, an empty identifier and a
// released loader do not follow the library.
TEST_F(PhotosBrowsingTest, ListsThatDoNotFollowTheLibrary)
{
    ASSERT_TRUE(writeFile(path("Gone/g.jpg")));
    // Read while the folder still exists; the identifier then outlives the album it names.
    const QString goneID = albumIDFromList("Gone");
    ASSERT_FALSE(goneID.isEmpty());
    ASSERT_TRUE(QDir(path("Gone")).removeRecursively());

    RecordingList albums(KDPlainLoader::loader<KDiPhotosLoader>());
    RecordingList gone(picturesLoader(goneID));
    RecordingList empty(picturesLoader(QStringLiteral("")));
    ASSERT_TRUE(albums.waitDone());
    ASSERT_TRUE(gone.waitDone());
    ASSERT_TRUE(empty.waitDone());
    EXPECT_TRUE(gone.items.isEmpty());
    EXPECT_TRUE(empty.items.isEmpty());

    ASSERT_TRUE(writeFile(path("Kept/k.jpg")));
    // Held by a pointer so that the list and its loader can be destroyed in the middle of the
    // test.
    auto released = std::make_unique<RecordingList>(picturesLoader(PhotoLibrary::localIdentifierForAlbumPath("Kept")));
    ASSERT_TRUE(released->waitDone());
    std::weak_ptr<KDPlainLoader> releasedLoader = released->loader;
    released.reset();
    // The background read lets go of it once it has finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return releasedLoader.expired(); }, 10000));

    // The change is made in the released loader's own album, the one it would have watched.
    changeAndSettle(QStringLiteral("Kept/later.jpg"));
    EXPECT_FALSE(albums.next);
    EXPECT_FALSE(gone.next);
    EXPECT_FALSE(empty.next);
    // Being left alone also means staying connected: only a hand-over takes the delegate away.
    EXPECT_TRUE(albums.loader->delegate());
}

TEST_F(PhotosBrowsingTest, CommandsOpenPlainListsOverTheirLoaders)
{
    ASSERT_TRUE(writeFile(path("Album/a.jpg")));
    auto albums = KDCommand::command<KDiPhotosCommand>();
    EXPECT_EQ(albums->type(), KDCommandTypeOpen);
    EXPECT_TRUE(albums->albumID().isNull());
    auto videos = KDCommand::command<KDiPhotosVideosCommand>();
    EXPECT_EQ(videos->type(), KDCommandTypeOpen);

    // The three commands have different pointer types, so each is converted to the base pointer
    // that the braced list needs.
    for (const KDCommandPtr& command :
         {KDCommandPtr(albums), KDCommandPtr(KDiPhotosCommand::commandWithAlbumID(
                                    PhotoLibrary::localIdentifierForAlbumPath("Album"))),
          KDCommandPtr(videos)}) {
        // The caller owns the returned view; the smart pointer deletes it at the end of each
        // round.
        std::unique_ptr<QWidget> view(command->controllerWithFrame(QRectF(0, 0, 320, 480)));
        EXPECT_TRUE(dynamic_cast<KDPlainCollectionViewHolder*>(view.get()));
    }
}

} // namespace
