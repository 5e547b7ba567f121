#pragma once

// Pictures made by the tests: plain JPEG/PNG bytes, a JPEG whose EXIF
// orientation says "turn a quarter clockwise", and large JPEGs made by ffmpeg.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace testsupport {

// A picture of `size`: left half red, right half blue, a white square at the
// top left corner (so orientation can be checked).
QImage markedPicture(const QSize& size);
QByteArray encoded(const QImage& image, const char* format = "jpg", int quality = 90);
// JPEG bytes of markedPicture(stored) with an EXIF orientation of 6.
QByteArray exifRotatedJpeg(const QSize& stored);
// Writes `bytes` to `path`; false on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
// A JPEG of `size` made by ffmpeg from its testsrc2 pattern at `path`.
bool ffmpegJpeg(const QString& path, const QSize& size);

} // namespace testsupport
