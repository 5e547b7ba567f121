/*
 * Addresses a Photos video by identifier and finds its file through the photo library. Both
 * factories pass their parsed result to fromAddress, the one place where an object is made; the
 * asset is looked up afresh on each request.
 */
#include "access/local/KDiPhotoVideoURL.h"

#include "access/local/KDLibraryURLForms.h"
#include "platform/photos/PhotoLibrary.h"

namespace {
const QString kScheme = QStringLiteral("iPhotoVideo");
}

// Being a template keeps the address type out of the class header; the definition must stand in
// this file, where it is instantiated.
template <class Address>
std::shared_ptr<KDiPhotoVideoURL> KDiPhotoVideoURL::fromAddress(const Address& address)
{
    if (!address)
        return nullptr;
    std::shared_ptr<KDiPhotoVideoURL> url(new KDiPhotoVideoURL);
    url->m_string = address->string;
    url->m_host = address->host;
    return url;
}

std::shared_ptr<KDiPhotoVideoURL> KDiPhotoVideoURL::initWithIPhotoID(const QString& localIdentifier)
{
    return fromAddress(KDLibraryURLForms::fromID(kScheme, localIdentifier));
}

std::shared_ptr<KDiPhotoVideoURL> KDiPhotoVideoURL::initWithString(const QString& string)
{
    return fromAddress(KDLibraryURLForms::fromString(string, kScheme, {"iphoto-videos://"}));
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
    if (completion)
        completion(asset ? asset->fileURL() : QUrl(), QString());
}
