#pragma once

#include "access/cloud/gdrive/KNGoogleDriveURL.h"

// The thumbnail of a Google Drive file; same string form as KNGoogleDriveURL.
class KNGoogleDriveThumbnailURL : public KNGoogleDriveURL, public KNThumbnailURL {
public:
    static std::shared_ptr<KNGoogleDriveThumbnailURL> initWithString(const QString& string);
    static std::shared_ptr<KNGoogleDriveThumbnailURL> initWithServerId(const QString& serverId,
                                                                       const QString& fileId);

    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

private:
    using KNGoogleDriveURL::KNGoogleDriveURL;
};
