/*
 * Joins a bearer token to a picture address as marked text, and takes such text apart again at the
 * first marker.
 */
#include "platform/imageloader/TokenAddress.h"

namespace imageloader {

QUrl addressWithToken(const QUrl& url, const QString& token)
{
    if (token.isEmpty())
        return url;
    const QUrl marked(url.toString(QUrl::FullyEncoded) + QLatin1String(kTokenMarker) + token, QUrl::StrictMode);
    return marked.isValid() ? marked : QUrl();
}

TokenAddress splitTokenAddress(const QUrl& address)
{
    const QString text = address.toString(QUrl::FullyEncoded);
    const qsizetype at = text.indexOf(QLatin1String(kTokenMarker));
    if (at < 0)
        return {address, {}};
    TokenAddress split;
    split.url = QUrl(text.left(at), QUrl::StrictMode);
    // sizeof counts the marker's closing zero byte, hence the minus one.
    split.token = QUrl::fromPercentEncoding(text.mid(at + qsizetype(sizeof(kTokenMarker) - 1)).toUtf8());
    return split;
}

} // namespace imageloader
