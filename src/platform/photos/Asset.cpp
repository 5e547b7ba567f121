/*
 * Decodes a picture file to an upright image that fits a given box, and names the file an asset
 * consists of. requestImage has the header's size checked first, then works out the scaled size,
 * and only then decodes, so the reader can deliver the small picture directly. Videos and failures
 * come back as a null image, and nothing is kept between calls.
 */
#include "platform/photos/Asset.h"

#include "platform/image/ImageDecoding.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace photos {

Asset::Asset(QString localIdentifier, AssetMediaType mediaType, QString filePath)
    : m_localIdentifier(std::move(localIdentifier))
    , m_mediaType(mediaType)
    , m_filePath(std::move(filePath))
{
}

QString Asset::originalFilename() const
{
    return QFileInfo(m_filePath).fileName();
}

QImage Asset::requestImage(const QSize& targetSize) const
{
    if (m_mediaType != AssetMediaTypeImage || targetSize.isEmpty())
        return {};
    QImageReader reader(m_filePath);
    reader.setAutoTransform(true);
    // Refused unless the header tells a size within the pixel cap.
    QSize size = imagedecoding::checkedSize(reader, m_filePath);
    if (!size.isValid())
        return {};
    // The reader reports the stored size; a quarter turn swaps the sides.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    if (size.width() > targetSize.width() || size.height() > targetSize.height()) {
        // A 4000x3000 file with a quarter turn counts as 3000x4000 here; for a 300x300 target it
        // fits as 225x300, and the reader is given 300x225.
        const QSize fitted = size.scaled(targetSize, Qt::KeepAspectRatio);
        // The scaled size is applied before the orientation turn.
        reader.setScaledSize((reader.transformation() & QImageIOHandler::TransformationRotate90) ? fitted.transposed()
                                                                                               : fitted);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Checked on the decoded image itself, so the result fits the target whatever size the decoder
    // delivered.
    if (image.width() > targetSize.width() || image.height() > targetSize.height())
        image = image.scaled(targetSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

AssetResource::AssetResource(QString originalFilename)
    : m_originalFilename(std::move(originalFilename))
{
}

QList<AssetResource> AssetResource::assetResourcesForAsset(const AssetPtr& asset)
{
    if (!asset)
        return {};
    return {AssetResource(QFileInfo(asset->filePath()).fileName())};
}

} // namespace photos
