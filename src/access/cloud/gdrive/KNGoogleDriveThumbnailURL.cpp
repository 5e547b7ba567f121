/*
 * Gets a Drive thumbnail by asking the linked account for the file's link and passing that link to
 * the shared cloud download.
 */
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"

#include "access/cloud/CloudThumbnailDownload.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"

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
    // Without a server id makeString gives a null string, so the result is nullptr, just as for a
    // string that cannot be parsed.
    return initWithString(makeString(serverId, fileId));
}

void KNGoogleDriveThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    if (!completion)
        return;
    const KDGoogleDriveServerPtr server = KNGoogleDriveManager::shared().serverWithId(serverId());
    // An account no longer in the list still gets an answer: empty, and before this method
    // returns.
    if (!server) {
        completion(QUrl(), QImage());
        return;
    }
    // A fresh link every time: Drive's thumbnail links are short-lived.
    server->fetchThumbnailLink(fileId(), [completion](const QString& link) { downloadCloudThumbnail(link, completion); });
}
