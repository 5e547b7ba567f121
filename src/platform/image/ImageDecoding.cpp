#include "platform/image/ImageDecoding.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace imagedecoding {

bool isWithinPixelCap(const QSize& size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    return qint64(size.width()) * qint64(size.height()) <= kMaxImagePixels;
}

QSize checkedSize(QImageReader& reader, const QString& what)
{
    if (!reader.canRead()) {
        qDebug().noquote() << "[ImageDecoding] not a readable picture:" << what;
        return {};
    }
    const QSize size = reader.size();
    if (!size.isValid()) {
        qWarning().noquote() << "[ImageDecoding] picture size unknown, not decoded:" << what;
        return {};
    }
    if (!isWithinPixelCap(size)) {
        qWarning().noquote() << "[ImageDecoding] picture of" << size.width() << "x" << size.height()
                             << "pixels is above the cap, not decoded:" << what;
        return {};
    }
    return size;
}

QImage readImage(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (!checkedSize(reader, path).isValid())
        return {};
    QImage image = reader.read();
    if (image.isNull())
        qDebug().noquote() << "[ImageDecoding] cannot decode" << path << ":" << reader.errorString();
    return image;
}

QImage readImageData(const QByteArray& data, const QString& what)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (!checkedSize(reader, what).isValid())
        return {};
    QImage image = reader.read();
    if (image.isNull())
        qDebug().noquote() << "[ImageDecoding] cannot decode" << what << ":" << reader.errorString();
    return image;
}

QSize fitWithin(const QSize& size, int maxSide)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxSide || longer <= 0)
        return size;
    const double factor = double(maxSide) / double(longer);
    return QSize(std::max(1, int(std::lround(size.width() * factor))),
                 std::max(1, int(std::lround(size.height() * factor))));
}

QImage readThumbnail(const QString& path, int maxSide)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = checkedSize(reader, path);
    if (!stored.isValid())
        return {};
    // The reader scales before it applies the orientation, so the target is
    // given in the stored orientation; the longer side is the same either way.
    const QSize target = fitWithin(stored, maxSide);
    if (target != stored)
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        qDebug().noquote() << "[ImageDecoding] cannot decode" << path << ":" << reader.errorString();
    return image;
}

} // namespace imagedecoding
