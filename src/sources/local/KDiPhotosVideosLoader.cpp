/*
 * Lists the videos of the library's videos smart album. start() does all the reading and row
 * building on the calling thread through load(), then registers for library changes. A change,
 * reported on the library's thread, is passed to the main thread, where a fresh loader takes over
 * the list. File names are derived by KDiPhotosLoader's static helpers, so pictures and videos are
 * named alike.
 */
#include "sources/local/KDiPhotosVideosLoader.h"

#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoVideoURL.h"
#include "browser/KDRowActions.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "sources/local/KDiPhotosLoader.h"

namespace {

// Builds the row of one video. Thumbnail, play address and played-time identity all derive from
// the asset's local identifier, so they still work when the asset has no file name and the row's
// name stays empty.
KDListViewElementPtr videoElement(const photos::AssetPtr& asset)
{
    const QString identifier = asset->localIdentifier();
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeVideo);
    media->setLocation(KDMediaLocationLibrary);
    const QString fileName = KDiPhotosLoader::fileNameOfAsset(asset);
    QString name;
    if (!fileName.isNull()) {
        name = KDiPhotosLoader::nameWithoutExtension(fileName);
        media->setFilename(name);
        media->setTitle(name);
    }
    media->setAlbumArtURL(KDiPhotoThumbnailURL::initWithIPhotoID(identifier));
    // The played-time identity does not depend on the list the video was
    // reached from.
    media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("PhotosVideos/") + identifier));
    media->setUrl(KDiPhotoVideoURL::initWithIPhotoID(identifier));
    media->setNative(true);
    media->setPath(QStringLiteral("PhotosVideos"));
    // Needs the thumbnail address set above, as it reads it back from the record.
    KNCoverArtPtr cover = KNCoverArt::coverWithUrl(media->albumArtURL());
    return KDListViewElement::elementWithName(
        name, QStringLiteral("%icons%/video.png"), true, std::move(cover), media, QStringLiteral("KDDefaultCell"),
        KDCommand::command<KDVideoPlayerCommand>(),
        QList<KDCommandPtr>{KDCommand::command<KDVideoPlayerShuffleCommand>()}
            + KDRowActions::present({KDRowActions::addToFavorites()}));
}

} // namespace

KDiPhotosVideosLoader::KDiPhotosVideosLoader()
    : m_library(photos::PhotoLibrary::shared())
{
    setAllowSorting(false);
}

KDiPhotosVideosLoader::~KDiPhotosVideosLoader()
{
    // The library was given a bare `this`, so it has to be dropped before the loader's memory
    // goes; load() may never have registered it.
    m_library->unregisterChangeObserver(this);
}

void KDiPhotosVideosLoader::start()
{
    load();
}

void KDiPhotosVideosLoader::load()
{
    QList<KDListViewElementPtr> rows;
    const QList<photos::AssetCollectionPtr> albums = m_library->fetchAssetCollectionsWithType(
        photos::AssetCollectionTypeSmartAlbum, photos::AssetCollectionSubtypeSmartAlbumVideos);
    // Without a videos album the list ends up empty but finished, and nothing is observed.
    if (!albums.isEmpty()) {
        const QList<photos::AssetPtr> assets =
            m_library->fetchAssetsInAssetCollection(albums.first(), photos::AssetMediaTypeVideo);
        // Each video goes in front of the earlier ones, so the last asset the library returns
        // becomes the first row.
        for (const photos::AssetPtr& asset : assets)
            rows.prepend(videoElement(asset));
        m_library->registerChangeObserver(this);
    }
    addItems(rows);
    updateResult(KDLoaderResultDone);
}

void KDiPhotosVideosLoader::photoLibraryDidChange()
{
    // On the library's thread, possibly while this loader is being destroyed
    // (then the weak reference is already empty).
    std::weak_ptr<KDPlainLoader> weak = weak_from_this();
    foundation::Dispatch::mainAsync([weak]() {
        // The lock fails when the loader was destroyed before the block ran, and the change is
        // then dropped. While it holds, `self` keeps the loader alive through the handover.
        if (std::shared_ptr<KDPlainLoader> self = weak.lock())
            static_cast<KDiPhotosVideosLoader*>(self.get())
                ->reinitWithLoader(KDPlainLoader::loader<KDiPhotosVideosLoader>());
    });
}
