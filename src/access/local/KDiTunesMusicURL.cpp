/*
 * Keeps a music-library id as a stored address and resolves it to a library item on request.
 * Creation checks only the form of the text; whether the host is a usable number is decided at
 * look-up, in mediaItemWithHost.
 */
#include "access/local/KDiTunesMusicURL.h"

#include "access/local/KDLibraryURLForms.h"
#include "platform/library/MediaLibrary.h"

namespace {
const QString kScheme = QStringLiteral("iTunes");
}

std::shared_ptr<KDiTunesMusicURL> KDiTunesMusicURL::initWithITunesID(quint64 persistentID)
{
    std::shared_ptr<KDiTunesMusicURL> url(new KDiTunesMusicURL);
    return url->setUpWithITunesID(persistentID) ? url : nullptr;
}

std::shared_ptr<KDiTunesMusicURL> KDiTunesMusicURL::initWithString(const QString& string)
{
    std::shared_ptr<KDiTunesMusicURL> url(new KDiTunesMusicURL);
    return url->setUpWithString(string) ? url : nullptr;
}

bool KDiTunesMusicURL::setUpWithITunesID(quint64 persistentID)
{
    const auto address = KDLibraryURLForms::fromID(kScheme, QString::number(persistentID));
    if (!address)
        return false;
    m_string = address->string;
    m_host = address->host;
    return true;
}

bool KDiTunesMusicURL::setUpWithString(const QString& string)
{
    const auto address = KDLibraryURLForms::fromString(string, kScheme, {"%iTunes%/", "Vantroc-iTunes://"});
    if (!address)
        return false;
    m_string = address->string;
    m_host = address->host;
    return true;
}

std::shared_ptr<library::MediaItem> KDiTunesMusicURL::getMediaItem() const
{
    return mediaItemWithHost(m_host);
}

// Static, so a caller that has only the host text can look an item up without an object.
std::shared_ptr<library::MediaItem> KDiTunesMusicURL::mediaItemWithHost(const QString& host)
{
    // The host must be the id exactly as written in decimal ("042" names nothing).
    bool ok = false;
    const quint64 id = host.toULongLong(&ok);
    // ok is false for text that is not a number or exceeds 64 bits; comparing the number written
    // back also refuses forms the parser tolerates, such as "+42".
    if (!ok || QString::number(id) != host)
        return nullptr;
    return library::MediaLibrary::shared()->itemWithPersistentID(id);
}

void KDiTunesMusicURL::generateURLWithCompletion(URLCompletion completion)
{
    const std::shared_ptr<library::MediaItem> item = getMediaItem();
    if (completion)
        completion(item ? item->fileURL() : QUrl(), QString());
}
