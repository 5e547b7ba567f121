/*
 * Holds a library video's address and turns it into a playable URL on request. Text must carry the
 * library scheme, while a QUrl may have any scheme; generateURLWithCompletion tells the two cases
 * apart.
 */
#include "access/local/KDiTunesVideoURL.h"

#include "model/KNURLParts.h"
#include "platform/library/MediaLibrary.h"

namespace {
const QString kScheme = QStringLiteral("ipod-library");
}

std::shared_ptr<KDiTunesVideoURL> KDiTunesVideoURL::initWithUrl(const QUrl& url)
{
    if (url.isEmpty() || !url.isValid())
        return nullptr;
    std::shared_ptr<KDiTunesVideoURL> result(new KDiTunesVideoURL);
    result->m_url = url;
    result->m_string = url.toString(QUrl::FullyEncoded);
    return result;
}

std::shared_ptr<KDiTunesVideoURL> KDiTunesVideoURL::initWithString(const QString& string)
{
    const std::optional<KNURLParts> parts = KNURLParts::parse(string);
    if (!parts || parts->scheme != kScheme)
        return nullptr;
    const QUrl url(string, QUrl::StrictMode);
    if (!url.isValid())
        return nullptr;
    std::shared_ptr<KDiTunesVideoURL> result(new KDiTunesVideoURL);
    result->m_url = url;
    // Kept as given, not re-encoded from the QUrl, so the stored text stays the same.
    result->m_string = string;
    return result;
}

void KDiTunesVideoURL::generateURLWithCompletion(URLCompletion completion)
{
    QUrl playable = m_url;
    if (m_url.scheme() == kScheme) {
        const library::MediaItemPtr item = library::MediaLibrary::shared()->itemWithAssetURL(m_url);
        // A missing item yields an empty URL, never the library address itself.
        playable = item ? item->fileURL() : QUrl();
    }
    if (completion)
        completion(playable, QString());
}
