/*
 * Makes thumbnail addresses from a string or from a server and file id; the second way builds the
 * string and takes the first, so one check decides on nullptr. The completion gets empty results
 * before the call returns.
 */
#include "sources/cloud/gdrive/KNGoogleDriveThumbnailURL.h"

#include <QImage>

std::shared_ptr<KNGoogleDriveThumbnailURL>
KNGoogleDriveThumbnailURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNGoogleDriveThumbnailURL>(new KNGoogleDriveThumbnailURL(string, *parts));
}

std::shared_ptr<KNGoogleDriveThumbnailURL>
KNGoogleDriveThumbnailURL::initWithServerId(const QString& serverId, const QString& fileId)
{
    return initWithString(makeString(serverId, fileId));
}

void KNGoogleDriveThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    // The thumbnail is fetched by the Google Drive source's own access code.
    if (completion)
        completion(QUrl(), QImage());
}
