/*
 * Addresses a Photos library video, built either from its local identifier or from an address
 * text. Both factories return null when KDLibraryURLForms gives no address, and otherwise store
 * the text and the host. The host is the key getAsset uses to find the asset, whose file URL
 * generateURLWithCompletion then reports.
 */
#include "sources/local/KDiPhotoVideoURL.h"

#include "platform/photos/PhotoLibrary.h"
#include "sources/local/KDLibraryURLForms.h"

namespace {
const QString kScheme = QStringLiteral("iPhotoVideo");
}

std::shared_ptr<KDiPhotoVideoURL> KDiPhotoVideoURL::initWithIPhotoID(const QString& localIdentifier)
{
    const auto address = KDLibraryURLForms::fromID(kScheme, localIdentifier);
    if (!address)
        return nullptr;
    std::shared_ptr<KDiPhotoVideoURL> url(new KDiPhotoVideoURL);
    url->m_string = address->string;
    url->m_host = address->host;
    return url;
}

std::shared_ptr<KDiPhotoVideoURL> KDiPhotoVideoURL::initWithString(const QString& string)
{
    const auto address = KDLibraryURLForms::fromString(string, kScheme, {"iphoto-videos://"});
    if (!address)
        return nullptr;
    std::shared_ptr<KDiPhotoVideoURL> url(new KDiPhotoVideoURL);
    url->m_string = address->string;
    url->m_host = address->host;
    return url;
}

std::shared_ptr<photos::Asset> KDiPhotoVideoURL::getAsset() const
{
    if (m_host.isEmpty())
        return nullptr;
    return photos::PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(m_host);
}

void KDiPhotoVideoURL::generateURLWithCompletion(URLCompletion completion)
{
    const std::shared_ptr<photos::Asset> asset = getAsset();
    // Called before this method returns; an asset that was not found is reported as an empty QUrl.
    if (completion)
        completion(asset ? asset->fileURL() : QUrl(), QString());
}
