#pragma once

#include "access/cloud/onedrive/KNOneDriveURL.h"

// The thumbnail of a OneDrive item; same string form as KNOneDriveURL.
class KNOneDriveThumbnailURL : public KNOneDriveURL, public KNThumbnailURL {
public:
    static std::shared_ptr<KNOneDriveThumbnailURL> initWithString(const QString& string);
    static std::shared_ptr<KNOneDriveThumbnailURL> initWithServerId(const QString& serverId,
                                                                    const QString& driveId,
                                                                    const QString& identifier);
    // The thumbnail of the item `url` stands for (same string).
    static std::shared_ptr<KNOneDriveThumbnailURL> initWithOneDriveURL(const KNOneDriveURL& url);

    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

protected:
    using KNOneDriveURL::KNOneDriveURL;
};
