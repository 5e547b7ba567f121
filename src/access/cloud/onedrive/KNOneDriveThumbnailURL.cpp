/*
 * Creates thumbnail addresses for OneDrive files from a string, from separate identifiers or from
 * an existing OneDrive address, and fetches the image through the account's Graph client. The two
 * factories that check their input return null when it yields no parts; the third reuses parts
 * that already exist.
 */
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"

#include "access/cloud/onedrive/KDOneDriveServer.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"

#include <QImage>

std::shared_ptr<KNOneDriveThumbnailURL> KNOneDriveThumbnailURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNOneDriveThumbnailURL>(new KNOneDriveThumbnailURL(string, *parts));
}

std::shared_ptr<KNOneDriveThumbnailURL>
KNOneDriveThumbnailURL::initWithServerId(const QString& serverId, const QString& driveId,
                                         const QString& identifier)
{
    const auto parts = makeParts(serverId, driveId, identifier);
    if (!parts)
        return nullptr;
    // The string is produced from the parts, so the two forms agree.
    return std::shared_ptr<KNOneDriveThumbnailURL>(new KNOneDriveThumbnailURL(parts->toString(), *parts));
}

std::shared_ptr<KNOneDriveThumbnailURL> KNOneDriveThumbnailURL::initWithOneDriveURL(const KNOneDriveURL& url)
{
    // The object and its count in one allocation: a listing makes one for
    // every file.
    struct Made : KNOneDriveThumbnailURL {
        // Gives make_shared a public constructor to call; the type adds no data of its own.
        Made(const QString& string, const KNURLParts& parts) : KNOneDriveThumbnailURL(string, parts) {}
    };
    return std::make_shared<Made>(url.string(), url.parts());
}

void KNOneDriveThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    if (!completion)
        return;
    const auto server = account();
    // Without an account record there is no client to ask, so the caller gets an empty address and
    // image at once instead of waiting for an answer.
    if (!server) {
        completion(QUrl(), QImage());
        return;
    }
    server->graphManager()->getThumbnail(driveId(), identifier(), completion);
}
