/*
 * Keeps a Photos identifier both as a stored address and in decoded form, and resolves it to an
 * asset when asked. Look-ups go by m_host alone, so replacing the text with setString does not
 * change which asset is found.
 */
#include "access/local/KDiPhotoURL.h"

#include "access/local/KDLibraryURLForms.h"
#include "platform/photos/PhotoLibrary.h"

namespace {
const QString kScheme = QStringLiteral("iPhoto");
}

std::shared_ptr<KDiPhotoURL> KDiPhotoURL::initWithIPhotoID(const QString& localIdentifier)
{
    std::shared_ptr<KDiPhotoURL> url(new KDiPhotoURL);
    return url->setUpWithIPhotoID(localIdentifier) ? url : nullptr;
}

std::shared_ptr<KDiPhotoURL> KDiPhotoURL::initWithString(const QString& string)
{
    std::shared_ptr<KDiPhotoURL> url(new KDiPhotoURL);
    return url->setUpWithString(string) ? url : nullptr;
}

// Kept apart from the factories so that a derived class can create its own type and fill it the
// same way.
bool KDiPhotoURL::setUpWithIPhotoID(const QString& localIdentifier)
{
    const auto address = KDLibraryURLForms::fromID(kScheme, localIdentifier);
    if (!address)
        return false;
    m_string = address->string;
    m_host = address->host;
    return true;
}

bool KDiPhotoURL::setUpWithString(const QString& string)
{
    const auto address = KDLibraryURLForms::fromString(string, kScheme, {"%iPhoto%/", "iphoto-library://"});
    if (!address)
        return false;
    m_string = address->string;
    m_host = address->host;
    return true;
}

std::shared_ptr<photos::Asset> KDiPhotoURL::getAsset() const
{
    if (m_host.isEmpty())
        return nullptr;
    return photos::PhotoLibrary::shared()->fetchAssetWithLocalIdentifier(m_host);
}

void KDiPhotoURL::generateURLWithCompletion(URLCompletion completion)
{
    // The look-up runs on the caller's thread, before the block is called.
    const std::shared_ptr<photos::Asset> asset = getAsset();
    if (completion)
        completion(asset ? asset->fileURL() : QUrl(), QString());
}
