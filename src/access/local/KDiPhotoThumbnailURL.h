#pragma once

#include "access/local/KDiPhotoURL.h"

// The thumbnail of a Photos asset, named like the picture itself.
class KDiPhotoThumbnailURL : public KDiPhotoURL, public KNThumbnailURL {
public:
    static std::shared_ptr<KDiPhotoThumbnailURL> initWithIPhotoID(const QString& localIdentifier);
    static std::shared_ptr<KDiPhotoThumbnailURL> initWithString(const QString& string);

    // Calls the block once with the asset's image fitted into 256 by 256, or
    // with no image. The look-up and decoding run on the global pool and the
    // block is called there.
    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

protected:
    KDiPhotoThumbnailURL() = default;
};
