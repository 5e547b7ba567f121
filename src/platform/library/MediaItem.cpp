#include "platform/library/MediaItem.h"

#include "platform/image/ImageDecoding.h"
#include "platform/library/TagReader.h"

#include <QFileInfo>
#include <QImage>
#include <QUrlQuery>

namespace library {

QUrl MediaItem::assetURL() const
{
    if (!readable)
        return {};
    QString ext = QFileInfo(filePath).suffix().toLower();
    if (ext.isEmpty())
        ext = isVideo() ? QStringLiteral("mp4") : QStringLiteral("mp3");
    QUrl url;
    url.setScheme(QStringLiteral("ipod-library"));
    url.setHost(QStringLiteral("item"));
    url.setPath(QStringLiteral("/item.") + ext);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), QString::number(persistentID));
    url.setQuery(query);
    return url;
}

QImage MediaItem::artworkImage(const QSize& size) const
{
    if (!hasArtwork || size.isEmpty())
        return {};
    const QByteArray data = readAttachedPicture(filePath);
    if (data.isEmpty())
        return {};
    // An embedded picture is outside input like any picture file: the size
    // its header tells is checked against the pixel cap before decoding.
    const QImage image = imagedecoding::readImageData(data, filePath + QStringLiteral(" (album art)"));
    if (image.isNull())
        return {};
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

quint64 persistentIDFromAssetURL(const QUrl& assetURL)
{
    if (assetURL.scheme() != QLatin1String("ipod-library"))
        return 0;
    const QString text = QUrlQuery(assetURL).queryItemValue(QStringLiteral("id"));
    bool ok = false;
    const quint64 id = text.toULongLong(&ok);
    // Only the plain decimal form names an item.
    if (!ok || QString::number(id) != text)
        return 0;
    return id;
}

} // namespace library
