/*
 * Checks what PhotoLibrary makes of a folder tree on disk: which collections it yields, which
 * assets they hold and in what order, how identifiers lead back to them, and how observers hear of
 * changes. The fixture gives a test an empty Pictures folder; the test fills it through writeFile
 * and builds a library on it. The helpers titles and names turn fetched objects into string lists,
 * so one comparison covers both content and order. Modification times are set by hand where order
 * matters, since assets are listed by them.
 */
#include "platform/foundation/Dispatch.h"
#include "platform/photos/PhotoLibrary.h"

#include "support/TestHome.h"

#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace photos;

namespace {

// Makes the parent folders as needed and writes a single byte, so a file named .jpg or .mp4 here
// has no valid picture or video in it; tests that expect an asset from it depend on the name.
// Without a valid time the file keeps the one the file system gave it.
bool writeFile(const QString& path, const QDateTime& modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // The flush has to come before the time is set: a byte still in the buffer would be written at
    // close and move the modification time to now.
    if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1 || !f.flush())
        return false;
    return !modified.isValid() || f.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Keeps the order of the fetch, so comparing the result also checks the sorting.
QStringList titles(const QList<AssetCollectionPtr>& collections)
{
    QStringList out;
    for (const AssetCollectionPtr& c : collections)
        out.append(c->localizedTitle());
    return out;
}

QStringList names(const QList<AssetPtr>& assets)
{
    QStringList out;
    for (const AssetPtr& a : assets)
        out.append(a->originalFilename());
    return out;
}

// Counts the notifications it gets and where it got them.
class CountingObserver : public PhotoLibraryChangeObserver {
public:
    void photoLibraryDidChange() override
    {
        // The thread is noted before the call is counted, so the counter a test waits on is the
        // last to move.
        if (foundation::Dispatch::isMainThread())
            onMainThread.ref();
        calls.ref();
    }
    // Atomic because the library's thread raises it while the test thread polls it.
    QAtomicInt calls;
    QAtomicInt onMainThread;
};

class PhotoLibraryAlbumsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that could not be made.
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.filePath("Pictures");
        QDir().mkpath(root);
    }

    QString path(const QString& relative) const { return root + u'/' + relative; }

    testsupport::TestHome home;
    // Deletes the tree when the fixture goes. The libraries are locals of the test bodies and so
    // are gone before that.
    QTemporaryDir m_dir;
    QString root;
};

TEST_F(PhotoLibraryAlbumsTest, CollectionsOfEachKind)
{
    // The files below get times one second apart, from t0 for top.jpg to t0 + 8 for .h.png, which
    // fixes the order expected of the whole library: top.jpg, a.png, b.png, f.jpg, c.jpg, v.mp4.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    ASSERT_TRUE(writeFile(path("top.jpg"), t0));
    ASSERT_TRUE(writeFile(path("Album 10/a.png"), t0.addSecs(1)));
    ASSERT_TRUE(writeFile(path("Album 2/b.png"), t0.addSecs(2)));
    // An empty folder still counts as an album. Its small first letter also tests the sorting, see
    // the list of albums below.
    ASSERT_TRUE(QDir().mkpath(path("album 3")));
    // The Favorites folder feeds the smart album and is missing from the regular albums, yet its
    // picture still belongs to the whole library.
    ASSERT_TRUE(writeFile(path("Favorites/f.jpg"), t0.addSecs(3)));
    ASSERT_TRUE(writeFile(path("Holidays/Day 1/c.jpg"), t0.addSecs(4)));
    ASSERT_TRUE(writeFile(path("Holidays/v.mp4"), t0.addSecs(5)));
    // This file and the two after it must not turn up anywhere: a text file is no asset, and names
    // with a leading dot are passed over, for folders as well as for files.
    ASSERT_TRUE(writeFile(path("Holidays/notes.txt"), t0.addSecs(6)));
    ASSERT_TRUE(writeFile(path(".hidden/h.jpg"), t0.addSecs(7)));
    ASSERT_TRUE(writeFile(path("Album 2/.h.png"), t0.addSecs(8)));

    PhotoLibrary lib(root);
    struct Case {
        AssetCollectionType type;
        AssetCollectionSubtype subtype;
        QStringList titles;
        QStringList assets; // of the first collection, any media type
    };
    // The regular albums sort without regard to case, or "album 3" would come after "Holidays",
    // and by character rather than by number: "Album 10" precedes "Album 2" because 1 sorts before
    // 2. A nested folder is an album of its own, titled by its path below the root.
    const Case cases[] = {
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumUserLibrary, {"Library"},
         {"top.jpg", "a.png", "b.png", "f.jpg", "c.jpg", "v.mp4"}},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumFavorites, {"Favorites"}, {"f.jpg"}},
        {AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular,
         {"Album 10", "Album 2", "album 3", "Holidays", "Holidays/Day 1"}, {"a.png"}},
        {AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumCloudShared, {}, {}},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumAllHidden, {}, {}},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumVideos, {"Videos"}, {"v.mp4"}},
        // Kinds that do not go together.
        {AssetCollectionTypeAlbum, AssetCollectionSubtypeSmartAlbumVideos, {}, {}},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeAlbumRegular, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.subtype);
        const QList<AssetCollectionPtr> collections = lib.fetchAssetCollectionsWithType(c.type, c.subtype);
        EXPECT_EQ(titles(collections), c.titles);
        for (const AssetCollectionPtr& collection : collections) {
            EXPECT_EQ(collection->assetCollectionType(), c.type);
            EXPECT_EQ(collection->assetCollectionSubtype(), c.subtype);
        }
        // Rows that expect no collection have no first one to look into.
        if (!collections.isEmpty()) {
            EXPECT_EQ(names(lib.fetchAssetsInAssetCollection(collections.first(), AssetMediaTypeUnknown)), c.assets);
        }
    }

    // Media-type filters.
    const AssetCollectionPtr library =
        lib.fetchAssetCollectionsWithType(AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumUserLibrary)
            .first();
    EXPECT_EQ(names(lib.fetchAssetsInAssetCollection(library, AssetMediaTypeVideo)), QStringList{"v.mp4"});
    EXPECT_EQ(names(lib.fetchAssetsInAssetCollection(library, AssetMediaTypeImage)),
              (QStringList{"top.jpg", "a.png", "b.png", "f.jpg", "c.jpg"}));
    const AssetCollectionPtr videos =
        lib.fetchAssetCollectionsWithType(AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumVideos)
            .first();
    // The filter narrows what the collection holds, so asking the videos for images gives nothing
    // instead of the library's images.
    EXPECT_TRUE(lib.fetchAssetsInAssetCollection(videos, AssetMediaTypeImage).isEmpty());
    EXPECT_TRUE(lib.fetchAssetsInAssetCollection(nullptr, AssetMediaTypeUnknown).isEmpty());

    // The assets are the ones the identifiers find.
    for (const AssetPtr& asset : lib.fetchAssetsInAssetCollection(library, AssetMediaTypeUnknown)) {
        // Path and media type are compared, not pointers, so the library is free to hand out a new
        // object for the same file.
        const AssetPtr again = lib.fetchAssetWithLocalIdentifier(asset->localIdentifier());
        ASSERT_TRUE(again) << asset->filePath().toStdString();
        EXPECT_EQ(again->filePath(), asset->filePath());
        EXPECT_EQ(again->mediaType(), asset->mediaType());
    }
}

TEST_F(PhotoLibraryAlbumsTest, FavoritesExistWithoutTheirFolder)
{
    PhotoLibrary lib(root);
    const QList<AssetCollectionPtr> favorites =
        lib.fetchAssetCollectionsWithType(AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumFavorites);
    // The root is empty here, yet the smart album is present, once and without assets, and no
    // regular album appears for it.
    ASSERT_EQ(favorites.size(), 1);
    EXPECT_TRUE(lib.fetchAssetsInAssetCollection(favorites.first(), AssetMediaTypeUnknown).isEmpty());
    EXPECT_TRUE(lib.fetchAssetCollectionsWithType(AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular)
                    .isEmpty());
}

// Oldest file first; files of the same time by path.
TEST_F(PhotoLibraryAlbumsTest, AssetsComeInTheOrderOfTheirFilesTimes)
{
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-2);
    ASSERT_TRUE(writeFile(path("Album/c.jpg"), t0.addSecs(10)));
    ASSERT_TRUE(writeFile(path("Album/a.jpg"), t0.addSecs(30)));
    ASSERT_TRUE(writeFile(path("Album/b.jpg"), t0.addSecs(20)));
    ASSERT_TRUE(writeFile(path("Album/e.jpg"), t0.addSecs(40)));
    // Shares its time with e.jpg but is written after it, so an order by creation would put e
    // before d and fail.
    ASSERT_TRUE(writeFile(path("Album/d.jpg"), t0.addSecs(40)));

    PhotoLibrary lib(root);
    const QList<AssetCollectionPtr> albums =
        lib.fetchAssetCollectionsWithType(AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular);
    ASSERT_EQ(albums.size(), 1);
    // By seconds after t0: c at 10, b at 20, a at 30, then d and e both at 40, decided by path.
    const QStringList expected{"c.jpg", "b.jpg", "a.jpg", "d.jpg", "e.jpg"};
    EXPECT_EQ(names(lib.fetchAssetsInAssetCollection(albums.first(), AssetMediaTypeImage)), expected);
    // A second fetch from the same library must give the same order.
    EXPECT_EQ(names(lib.fetchAssetsInAssetCollection(albums.first(), AssetMediaTypeImage)), expected);
}

TEST_F(PhotoLibraryAlbumsTest, AlbumsAreFoundAgainByTheirWholeIdentifier)
{
    ASSERT_TRUE(writeFile(path("Trips/Rome/r.jpg")));
    ASSERT_TRUE(writeFile(path("Trips/t.jpg")));

    QStringList identifiers;
    {
        // Ends with the block, so whatever the second library finds comes from the disk and the
        // identifiers, not from objects still alive.
        PhotoLibrary first(root);
        for (const AssetCollectionPtr& c :
             first.fetchAssetCollectionsWithType(AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular))
            identifiers.append(c->localIdentifier());
        identifiers.append(
            first.fetchAssetCollectionsWithType(AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumVideos)
                .first()
                ->localIdentifier());
    }
    ASSERT_EQ(identifiers.size(), 3);
    // The expected value is computed from the path relative to the root, without a library.
    EXPECT_EQ(identifiers[0], PhotoLibrary::localIdentifierForAlbumPath("Trips"));
    EXPECT_EQ(identifiers[1], PhotoLibrary::localIdentifierForAlbumPath("Trips/Rome"));
    // The check further down cuts the identifier at its first slash, which proves something only
    // if there is one.
    EXPECT_TRUE(identifiers[0].contains(u'/'));
    EXPECT_EQ(QSet<QString>(identifiers.begin(), identifiers.end()).size(), 3);

    PhotoLibrary second(root);
    // The result follows the order of the request, and an unknown identifier is skipped without
    // leaving a gap: four are asked for, three come back.
    const QList<AssetCollectionPtr> found =
        second.fetchAssetCollectionsWithLocalIdentifiers({identifiers[1], "missing", identifiers[2], identifiers[0]});
    ASSERT_EQ(titles(found), (QStringList{"Trips/Rome", "Videos", "Trips"}));
    EXPECT_EQ(names(second.fetchAssetsInAssetCollection(found[0], AssetMediaTypeImage)), QStringList{"r.jpg"});
    // Only the whole identifier names the album.
    EXPECT_TRUE(second.fetchAssetCollectionsWithLocalIdentifiers({identifiers[0].section(u'/', 0, 0)}).isEmpty());
    EXPECT_TRUE(second.fetchAssetCollectionsWithLocalIdentifiers({QString()}).isEmpty());

    // The same library object must notice that the folder is gone; it is not built anew.
    ASSERT_TRUE(QDir(path("Trips/Rome")).removeRecursively());
    EXPECT_TRUE(second.fetchAssetCollectionsWithLocalIdentifiers({identifiers[1]}).isEmpty());
}

TEST_F(PhotoLibraryAlbumsTest, AnAssetHasItsFileAsOnlyResource)
{
    // The suffix in capitals must still be taken for an image.
    ASSERT_TRUE(writeFile(path("Album/IMG_0001.HEIC")));
    PhotoLibrary lib(root);
    const AssetPtr asset = lib.assetWithFilePath(path("Album/IMG_0001.HEIC"));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->mediaType(), AssetMediaTypeImage);
    const QList<AssetResource> resources = AssetResource::assetResourcesForAsset(asset);
    ASSERT_EQ(resources.size(), 1);
    EXPECT_EQ(resources.first().originalFilename(), "IMG_0001.HEIC");
    EXPECT_TRUE(AssetResource::assetResourcesForAsset(nullptr).isEmpty());
}

// Observers hear of files added anywhere below the folder, also in folders
// made after they registered, on the library's own thread; after
// unregistering they hear nothing more.
TEST_F(PhotoLibraryAlbumsTest, ObserversHearOfChangesOnTheLibrarysThread)
{
    ASSERT_TRUE(writeFile(path("Album/a.jpg")));
    PhotoLibrary lib(root);
    CountingObserver observer;
    lib.registerChangeObserver(&observer);
    // The single unregister call below has to undo both registrations; an entry left over would
    // raise the count compared at the end.
    lib.registerChangeObserver(&observer); // kept once

    ASSERT_TRUE(writeFile(path("Album/b.jpg")));
    // Waits for at least one call, not exactly one, because a single write may be reported more
    // than once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return observer.calls.loadRelaxed() >= 1; }, 10000));
    EXPECT_EQ(observer.onMainThread.loadRelaxed(), 0);

    int before = observer.calls.loadRelaxed();
    // The folder's own notification is awaited before a file goes into it, so the next wait
    // depends on the new folder being watched too.
    ASSERT_TRUE(QDir().mkpath(path("New")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return observer.calls.loadRelaxed() > before; }, 10000));
    before = observer.calls.loadRelaxed();
    ASSERT_TRUE(writeFile(path("New/n.jpg")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return observer.calls.loadRelaxed() > before; }, 10000));

    // A probe registered after the observer is told after it in the same
    // round, so once the probe heard of a change the observer would have too.
    lib.unregisterChangeObserver(&observer);
    CountingObserver probe;
    lib.registerChangeObserver(&probe);
    // Taken after unregistering, so calls that came in before then do not count against the
    // observer.
    before = observer.calls.loadRelaxed();
    ASSERT_TRUE(QFile::remove(path("Album/a.jpg")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.calls.loadRelaxed() >= 1; }, 10000));
    EXPECT_EQ(observer.calls.loadRelaxed(), before);
    // Both observers are declared after lib and are destroyed before it, so neither may still be
    // registered when the test ends.
    lib.unregisterChangeObserver(&probe);
}

} // namespace
