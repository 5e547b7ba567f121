#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

class QIODevice;
class QImageReader;

// Every picture the program decodes from a file or from bytes goes through
// here, so that no picture larger than the pixel cap is ever decoded: its size
// is read from the header first and an image above the cap, or one whose size
// the header does not tell, is refused.
namespace imagedecoding {

// The largest picture decoded, in pixels (64 megapixels).
constexpr qint64 kMaxImagePixels = 64LL * 1000 * 1000;

// True when `size` is known and holds at most kMaxImagePixels pixels.
bool isWithinPixelCap(const QSize& size);

// Checks the header of an opened reader: readable, size known and within the
// cap. Returns the stored size (before any orientation is applied), or an
// invalid size when the picture is refused. `what` names it in log lines.
QSize checkedSize(QImageReader& reader, const QString& what);

// Decodes the picture file at `path` with its orientation applied; a null
// image when it cannot be read or is refused.
QImage readImage(const QString& path);

// Decodes the picture held in `data` (a whole encoded picture, such as album
// art embedded in a media file) with its orientation applied; a null image
// when it cannot be read or is refused. `what` names it in log lines.
QImage readImageData(const QByteArray& data, const QString& what);

// Decodes the picture file at `path` scaled so that its longer side is at most
// `maxSide` pixels (never enlarged), with its orientation applied; a null image
// when it cannot be read or is refused.
QImage readThumbnail(const QString& path, int maxSide);

// A picture decoded for display: at most `maxSize` (device pixels, in the
// picture's upright orientation; proportions kept, never enlarged), optionally
// only the part `region` of it (upright full-size coordinates).
struct ScaledPicture {
    QImage image;   // null when the picture cannot be read or is refused
    QSize fullSize; // the upright size of the whole picture, from its header
};
ScaledPicture readScaled(QIODevice* device, const QString& what, const QSize& maxSize, const QRect& region = {});
ScaledPicture readScaledFile(const QString& path, const QSize& maxSize, const QRect& region = {});

// `size` reduced so that its longer side is `maxSide`, keeping its proportions
// (each side at least 1); unchanged when it is already within `maxSide`.
QSize fitWithin(const QSize& size, int maxSide);

} // namespace imagedecoding
