/*
 * Loads a Photos asset's image on a pool thread and hands it to the completion block. The
 * factories reuse the address set-up of KDiPhotoURL, so the accepted strings are the same.
 */
#include "access/local/KDiPhotoThumbnailURL.h"

#include "platform/foundation/Dispatch.h"
#include "platform/photos/PhotoLibrary.h"

#include <QImage>
#include <QThreadPool>

std::shared_ptr<KDiPhotoThumbnailURL> KDiPhotoThumbnailURL::initWithIPhotoID(const QString& localIdentifier)
{
    // The constructor is protected, so std::make_shared could not reach it.
    std::shared_ptr<KDiPhotoThumbnailURL> url(new KDiPhotoThumbnailURL);
    return url->setUpWithIPhotoID(localIdentifier) ? url : nullptr;
}

std::shared_ptr<KDiPhotoThumbnailURL> KDiPhotoThumbnailURL::initWithString(const QString& string)
{
    std::shared_ptr<KDiPhotoThumbnailURL> url(new KDiPhotoThumbnailURL);
    return url->setUpWithString(string) ? url : nullptr;
}

void KDiPhotoThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    // Without an identifier the block is called at once on the caller's thread, not on the pool.
    if (host().isEmpty()) {
        if (completion)
            completion(QUrl(), QImage());
        return;
    }
    // Only the identifier travels with the work, so the object may go away meanwhile.
    foundation::Dispatch::pool()->start([identifier = host(), completion = std::move(completion)] {
        // Stays null when the asset is not found; the block is still called.
        QImage image;
        if (const photos::AssetPtr asset = photos::PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(identifier))
            image = asset->requestImage(QSize(256, 256));
        if (completion)
            completion(QUrl(), image);
    });
}
