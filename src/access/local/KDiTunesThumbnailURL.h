#pragma once

#include "access/local/KDiTunesMusicURL.h"

// The artwork of a music library item, named like the item itself.
class KDiTunesThumbnailURL : public KDiTunesMusicURL, public KNThumbnailURL {
public:
    static std::shared_ptr<KDiTunesThumbnailURL> initWithITunesID(quint64 persistentID);
    static std::shared_ptr<KDiTunesThumbnailURL> initWithString(const QString& string);

    // Looks the item up on the global pool and calls the block there, once,
    // with the item's artwork drawn to fit 256 by 256, or with no image when
    // the item or its artwork is missing.
    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

protected:
    KDiTunesThumbnailURL() = default;
};
