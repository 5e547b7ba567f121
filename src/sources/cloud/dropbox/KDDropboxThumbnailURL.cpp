/*
 * Builds thumbnail addresses for Dropbox files, either from a finished string or from an account
 * and path. Both ways end in the same accept() check, so callers must be ready for null.
 */
#include "sources/cloud/dropbox/KDDropboxThumbnailURL.h"

#include <QImage>

std::shared_ptr<KDDropboxThumbnailURL> KDDropboxThumbnailURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KDDropboxThumbnailURL>(new KDDropboxThumbnailURL(string, *parts));
}

std::shared_ptr<KDDropboxThumbnailURL>
KDDropboxThumbnailURL::initWithDropboxTokenUid(const QString& tokenUid, const QString& path)
{
    // The assembled string is parsed again instead of trusting its pieces, so both factories keep
    // one rule.
    return initWithString(makeString(tokenUid, path));
}

void KDDropboxThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    // The thumbnail is fetched by the Dropbox source's own access code.
    if (completion)
        completion(QUrl(), QImage());
}
