/*
 * Builds the addresses of Dropbox thumbnails and fetches the picture behind one. The factories end
 * in the same constructor and differ in where the parts come from: a parsed string, an encoded
 * token uid and path, or an address that already holds them. A fetch lets the account's client
 * write the picture to a temporary file and gives the caller that file's address.
 */
#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"

#include "platform/cloud/DropboxClient.h"
#include "platform/foundation/AppHome.h"

#include <QDir>
#include <QImage>
#include <QUuid>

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
    const std::optional<KNURLParts> parts = makeParts(tokenUid, path);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KDDropboxThumbnailURL>(new KDDropboxThumbnailURL(parts->toString(), *parts));
}

std::shared_ptr<KDDropboxThumbnailURL> KDDropboxThumbnailURL::initWithDropboxURL(const KNDropboxURL& url)
{
    // The object and its count in one allocation: a listing makes one for
    // every video and picture.
    struct Made : KDDropboxThumbnailURL {
        Made(const QString& string, const KNURLParts& parts) : KDDropboxThumbnailURL(string, parts) {}
    };
    return std::make_shared<Made>(url.string(), url.parts());
}

void KDDropboxThumbnailURL::getThumbnailWithCompletion(ThumbnailCompletion completion)
{
    if (!completion)
        return;
    const auto client = accountClient();
    if (!client) {
        completion(QUrl(), QImage());
        return;
    }
    // A fresh UUID for each call keeps two fetches of one picture from writing to the same file.
    const QString destination =
        QDir(foundation::AppHome::tmpPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    client->getThumbnail(path(), QStringLiteral("w256h256"), QStringLiteral("bestfit"), destination,
                         [completion, destination](bool ok, const cloud::DropboxError&) {
                             // The image stays null on success too; failure shows only as an empty
                             // address.
                             completion(ok ? QUrl::fromLocalFile(destination) : QUrl(), QImage());
                         });
}
