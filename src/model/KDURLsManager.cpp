#include "model/KDURLsManager.h"

#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "sources/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "sources/cloud/dropbox/KNDropboxURL.h"
#include "sources/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "sources/cloud/gdrive/KNGoogleDriveURL.h"
#include "sources/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "sources/cloud/onedrive/KNOneDriveURL.h"
#include "sources/local/KDLocalURL.h"
#include "sources/local/KDiPhotoThumbnailURL.h"
#include "sources/local/KDiPhotoURL.h"
#include "sources/local/KDiPhotoVideoURL.h"
#include "sources/local/KDiTunesMusicURL.h"
#include "sources/local/KDiTunesThumbnailURL.h"
#include "sources/local/KDiTunesVideoURL.h"
#include "sources/network/ftp/KNFTPURL.h"
#include "sources/network/smb/KNSMBURL.h"

namespace {

template <class Class>
KNURLPtr createURL(const QString& string)
{
    return Class::initWithString(string);
}

template <class Class>
KNThumbnailURLPtr createThumbnailURL(const QString& string)
{
    return Class::initWithString(string);
}

} // namespace

const std::vector<KDURLsManager::PlayableClass>& KDURLsManager::urlClasses()
{
    static const std::vector<PlayableClass> classes = {
        {"KNHTTPURL", &createURL<KNHTTPURL>},
        {"KNDropboxURL", &createURL<KNDropboxURL>},
        {"KNGoogleDriveURL", &createURL<KNGoogleDriveURL>},
        {"KNOneDriveURL", &createURL<KNOneDriveURL>},
        {"KNSMBURL", &createURL<KNSMBURL>},
        {"KNFTPURL", &createURL<KNFTPURL>},
        {"KDLocalURL", &createURL<KDLocalURL>},
        {"KDiTunesMusicURL", &createURL<KDiTunesMusicURL>},
        {"KDiTunesVideoURL", &createURL<KDiTunesVideoURL>},
        {"KDiPhotoURL", &createURL<KDiPhotoURL>},
        {"KDiPhotoVideoURL", &createURL<KDiPhotoVideoURL>},
    };
    return classes;
}

const std::vector<KDURLsManager::ThumbnailClass>& KDURLsManager::thumbnailURLClasses()
{
    static const std::vector<ThumbnailClass> classes = {
        {"KNHTTPThumbnailURL", &createThumbnailURL<KNHTTPThumbnailURL>},
        {"KDDropboxThumbnailURL", &createThumbnailURL<KDDropboxThumbnailURL>},
        {"KNGoogleDriveThumbnailURL", &createThumbnailURL<KNGoogleDriveThumbnailURL>},
        {"KNOneDriveThumbnailURL", &createThumbnailURL<KNOneDriveThumbnailURL>},
        {"KDiTunesThumbnailURL", &createThumbnailURL<KDiTunesThumbnailURL>},
        {"KDiPhotoThumbnailURL", &createThumbnailURL<KDiPhotoThumbnailURL>},
    };
    return classes;
}

KNURLPtr KDURLsManager::createURLWithString(const QString& string)
{
    return firstAccepting(urlClasses(), string);
}

KNThumbnailURLPtr KDURLsManager::createThumbnailURLWithString(const QString& string)
{
    return firstAccepting(thumbnailURLClasses(), string);
}

std::optional<QStringList> KDURLsManager::convertToStringArray(const std::optional<QVector<KNURLPtr>>& urls)
{
    if (!urls)
        return std::nullopt;
    QStringList strings;
    strings.reserve(urls->size());
    for (const KNURLPtr& url : *urls) {
        const QString string = url ? url->string() : QString();
        strings.append(string.isNull() ? QStringLiteral("") : string);
    }
    return strings;
}

std::optional<QVector<KNURLPtr>> KDURLsManager::convertToURLsArray(const std::optional<QStringList>& strings)
{
    if (!strings)
        return std::nullopt;
    QVector<KNURLPtr> urls;
    urls.reserve(strings->size());
    for (const QString& string : *strings) {
        if (KNURLPtr url = createURLWithString(string))
            urls.append(std::move(url));
    }
    return urls;
}

KNThumbnailURLPtr createThumbnailURLWithString(const QString& string)
{
    return KDURLsManager::createThumbnailURLWithString(string);
}
