/*
 * Lists the Photos albums, or the pictures of one album, as rows for a plain list. start() picks
 * the mode from the album identifier: albums are read on the calling thread, pictures on the
 * global pool. An album row carries a command that opens the same kind of list with that album's
 * identifier. Once a picture list is read it observes the library, and a change replaces the whole
 * loader through the main thread instead of patching rows.
 */
#include "sources/local/KDiPhotosLoader.h"

#include "access/dlna/KNContentAnalyzer.h"
#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoURL.h"
#include "browser/KDRowActions.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "platform/foundation/Dispatch.h"
#include "sources/local/KDiPhotosCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDebug>

namespace {

const QString kCellClass = QStringLiteral("KDDefaultCell");

// Builds the row of one picture. The record carries the asset itself as well as URLs made from its
// identifier, and its path names the album the picture was listed from.
KDListViewElementPtr pictureElement(const photos::AssetPtr& asset, const QString& albumID)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeImage);
    media->setLocation(KDMediaLocationLibrary);
    const QString fileName = KDiPhotosLoader::fileNameOfAsset(asset);
    QString name;
    // Without a file name the row is still made, with an empty name and no filename, title or MIME
    // type set on its record.
    if (!fileName.isNull()) {
        name = KDiPhotosLoader::nameWithoutExtension(fileName);
        media->setFilename(name);
        media->setTitle(name);
        // Taken from the full file name, since `name` has already lost its extension: in
        // "IMG_1.JPG" the dot is at 5, so mid(6) gives "JPG". Without a dot an empty extension is
        // looked up.
        const qsizetype dot = fileName.lastIndexOf(u'.');
        media->setMime(KNContentAnalyzer::imageMimeFromExtension(dot < 0 ? QString() : fileName.mid(dot + 1)));
    }
    media->setUrl(KDiPhotoURL::initWithIPhotoID(asset->localIdentifier()));
    media->setAlbumArtURL(KDiPhotoThumbnailURL::initWithIPhotoID(asset->localIdentifier()));
    media->setPhotoAsset(asset);
    media->setPath(QStringLiteral("Photos/") + albumID);
    // Reads back the thumbnail address, so setAlbumArtURL has to come first.
    KNCoverArtPtr cover = KNCoverArt::coverWithUrl(media->albumArtURL());
    return KDListViewElement::elementWithName(name, QStringLiteral("%icons%/image.png"), true, std::move(cover),
                                              media, kCellClass, KDCommand::command<KDImagePlayerCommand>(),
                                              KDRowActions::present({KDRowActions::addToFavorites()}));
}

} // namespace

KDiPhotosLoader::KDiPhotosLoader()
    : m_library(photos::PhotoLibrary::shared())
{
    setAllowSorting(false);
}

KDiPhotosLoader::~KDiPhotosLoader()
{
    // Runs for album lists too, although only loadPhotos registers. The library must not keep a
    // pointer to a destroyed loader.
    m_library->unregisterChangeObserver(this);
}

void KDiPhotosLoader::start()
{
    // isNull rather than isEmpty: an empty but non-null identifier goes to loadPhotos instead of
    // showing the album list.
    if (m_albumID.isNull())
        loadAlbums();
    else
        loadPhotos();
}

void KDiPhotosLoader::loadAlbums()
{
    using namespace photos;
    // The order of this table is the order of the groups on screen, as the rows are appended group
    // by group and sorting is off.
    const struct {
        AssetCollectionType type;
        AssetCollectionSubtype subtype;
    } groups[] = {
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumUserLibrary},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumFavorites},
        {AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumRegular},
        {AssetCollectionTypeAlbum, AssetCollectionSubtypeAlbumCloudShared},
        {AssetCollectionTypeSmartAlbum, AssetCollectionSubtypeSmartAlbumAllHidden},
    };
    QList<KDListViewElementPtr> rows;
    for (const auto& group : groups)
        addAlbums(m_library->fetchAssetCollectionsWithType(group.type, group.subtype), rows);
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDiPhotosLoader::addAlbums(const QList<photos::AssetCollectionPtr>& collections,
                                QList<KDListViewElementPtr>& array)
{
    for (const photos::AssetCollectionPtr& collection : collections) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeFolder);
        media->setLocation(KDMediaLocationLibrary);
        media->setFilename(collection->localizedTitle());
        media->setPath(QStringLiteral("Photos/") + collection->localIdentifier());
        array.append(KDListViewElement::elementWithName(
            collection->localizedTitle(), QStringLiteral("%icons%/folder.png"), false, KNCoverArtPtr(), media,
            kCellClass, KDiPhotosCommand::commandWithAlbumID(collection->localIdentifier()),
            KDRowActions::present({KDRowActions::addToFavorites()})));
    }
}

void KDiPhotosLoader::loadPhotos()
{
    // The background job needs shared ownership of the loader. One not held by a shared_ptr
    // reports an empty, finished list instead of leaving its list waiting.
    const std::shared_ptr<KDPlainLoader> shared = weak_from_this().lock();
    if (!shared) {
        qWarning("[KDiPhotosLoader] a loader that is not shared cannot read in the background");
        updateResult(KDLoaderResultDone);
        return;
    }
    std::shared_ptr<KDiPhotosLoader> self = std::static_pointer_cast<KDiPhotosLoader>(shared);
    // The captured `self` keeps the loader alive until the job ends, even if its list is closed
    // meanwhile.
    foundation::Dispatch::globalAsync([self]() {
        QList<KDListViewElementPtr> rows;
        // The identifier is looked up whole: it holds "/" itself.
        const QList<photos::AssetCollectionPtr> albums =
            self->m_library->fetchAssetCollectionsWithLocalIdentifiers({self->m_albumID});
        if (!albums.isEmpty()) {
            const QList<photos::AssetPtr> assets =
                self->m_library->fetchAssetsInAssetCollection(albums.first(), photos::AssetMediaTypeImage);
            // Prepending reverses the library's order: assets a, b, c become rows c, b, a.
            for (const photos::AssetPtr& asset : assets)
                rows.prepend(pictureElement(asset, self->m_albumID));
            // Reached only when the album was found, so a list for an unknown album never reloads
            // itself.
            self->m_library->registerChangeObserver(self.get());
        } else {
            qDebug().noquote() << "[KDiPhotosLoader] no album" << self->m_albumID;
        }
        // Also runs for a missing album, with no rows, so the load still finishes.
        self->addItems(rows);
        self->updateResult(KDLoaderResultDone);
    });
}

void KDiPhotosLoader::photoLibraryDidChange()
{
    // On the library's thread, possibly while this loader is being destroyed
    // (then the weak reference is already empty).
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    // Copied now, because by the time the main thread runs the block this loader may be gone.
    const QString albumID = m_albumID;
    foundation::Dispatch::mainAsync([weak, albumID]() {
        std::shared_ptr<KDPlainLoader> self = weak.lock();
        if (!self)
            return;
        // A new loader reads everything again with the same album, so added, removed and reordered
        // pictures need no separate handling.
        auto fresh = KDPlainLoader::loader<KDiPhotosLoader>();
        fresh->setAlbumID(albumID);
        static_cast<KDiPhotosLoader*>(self.get())->reinitWithLoader(fresh);
    });
}

// A null result means that no name was found, which pictureElement tests for. An empty original
// name counts as missing and falls through to the first resource.
QString KDiPhotosLoader::fileNameOfAsset(const photos::AssetPtr& asset)
{
    if (!asset)
        return {};
    const QString original = asset->originalFilename();
    if (!original.isEmpty())
        return original;
    const QList<photos::AssetResource> resources = photos::AssetResource::assetResourcesForAsset(asset);
    if (resources.isEmpty())
        return {};
    return resources.first().originalFilename();
}

// Cuts at the last dot only: "a.b.jpg" gives "a.b", and a name without a dot comes back unchanged.
QString KDiPhotosLoader::nameWithoutExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? fileName : fileName.left(dot);
}
