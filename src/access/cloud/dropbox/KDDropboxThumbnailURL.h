#pragma once

#include "access/cloud/dropbox/KNDropboxURL.h"

// The thumbnail of a Dropbox file; same string form as KNDropboxURL.
class KDDropboxThumbnailURL : public KNDropboxURL, public KNThumbnailURL {
public:
    static std::shared_ptr<KDDropboxThumbnailURL> initWithString(const QString& string);
    static std::shared_ptr<KDDropboxThumbnailURL> initWithDropboxTokenUid(const QString& tokenUid,
                                                                          const QString& path);
    // The thumbnail of the file `url` names (same string, nothing parsed again).
    static std::shared_ptr<KDDropboxThumbnailURL> initWithDropboxURL(const KNDropboxURL& url);

    void getThumbnailWithCompletion(ThumbnailCompletion completion) override;

private:
    using KNDropboxURL::KNDropboxURL;
};
