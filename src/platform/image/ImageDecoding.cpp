/*
 * Decodes pictures with QImageReader, whole or scaled down, and turns them upright. Each read goes
 * through checkedSize() first, so a picture whose size is unknown or above the pixel cap is
 * refused before its pixels are decoded. Sizes and regions come in two orientations, stored and
 * upright: the reader clips and scales in the stored one, while callers of readScaled() give and
 * get upright ones. Failure shows as a null image, not as an error code.
 */
#include "platform/image/ImageDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace imagedecoding {

bool isWithinPixelCap(const QSize& size)
{
    if (!size.isValid() || size.isEmpty())
        return false;
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    return qint64(size.width()) * qint64(size.height()) <= kMaxImagePixels;
}

QSize checkedSize(QImageReader& reader, const QString& what)
{
    if (!reader.canRead()) {
        qDebug().noquote() << "[ImageDecoding] not a readable picture:" << what;
        return {};
    }
    const QSize size = reader.size();
    // Some formats do not tell their size before decoding; the cap cannot be checked for them, so
    // they are refused.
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
    // The reader keeps only a pointer to the buffer, so the buffer is declared first and outlives
    // it.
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
    // With maxSide 256, 4000 x 3000 becomes 256 x 192. A 5000 x 3 strip would round to a height of
    // 0, hence the minimum of 1.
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

namespace {

// Where the upright rectangle `r` lies in the stored picture of size `stored`,
// undoing the reader's orientation: mirror/flip first, then a quarter turn
// clockwise (the order the reader applies them in).
QRect storedRegion(const QRect& r, const QSize& stored, QImageIOHandler::Transformations t)
{
    QRect s = r;
    // The turn is applied last, so it is undone first. For a stored 400 x 300 picture, the upright
    // region (0, 0, 100 x 50) comes from (0, 200, 50 x 100), the bottom left corner; with mirror
    // and flip set as well it moves to (350, 0), the top right.
    if (t & QImageIOHandler::TransformationRotate90)
        s = QRect(r.y(), stored.height() - (r.x() + r.width()), r.height(), r.width());
    if (t & QImageIOHandler::TransformationMirror)
        s.moveLeft(stored.width() - s.x() - s.width());
    if (t & QImageIOHandler::TransformationFlip)
        s.moveTop(stored.height() - s.y() - s.height());
    return s;
}

QSize fitInside(const QSize& size, const QSize& bounds)
{
    // Empty bounds mean no limit, and a picture that already fits is not enlarged.
    if (bounds.isEmpty() || (size.width() <= bounds.width() && size.height() <= bounds.height()))
        return size;
    return size.scaled(bounds, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

ScaledPicture readScaled(QIODevice* device, const QString& what, const QSize& maxSize, const QRect& region)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize stored = checkedSize(reader, what);
    if (!stored.isValid())
        return {};
    const QImageIOHandler::Transformations t = reader.transformation();
    const bool quarter = t & QImageIOHandler::TransformationRotate90;
    ScaledPicture result;
    result.fullSize = quarter ? stored.transposed() : stored;
    QRect upright(QPoint(0, 0), result.fullSize);
    if (!region.isEmpty())
        upright = region.intersected(upright);
    // A region wholly outside the picture gives a null image, but fullSize is still filled in.
    if (upright.isEmpty())
        return result;
    const QSize target = fitInside(upright.size(), maxSize);
    const QRect clip = storedRegion(upright, stored, t);
    if (clip.size() != stored)
        reader.setClipRect(clip);
    // The reader scales before it turns the picture.
    const QSize storedTarget = quarter ? target.transposed() : target;
    if (storedTarget != clip.size())
        reader.setScaledSize(storedTarget);
    result.image = reader.read();
    if (result.image.isNull())
        qDebug().noquote() << "[ImageDecoding] cannot decode" << what << ":" << reader.errorString();
    return result;
}

ScaledPicture readScaledFile(const QString& path, const QSize& maxSize, const QRect& region)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readScaled(&file, path, maxSize, region);
}

} // namespace imagedecoding
