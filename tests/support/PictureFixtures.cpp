/*
 * Makes test pictures in memory and on disk. exifRotatedJpeg() builds on its neighbours: it has a
 * marked picture drawn and encoded, then splices an orientation segment into the finished bytes.
 * ffmpegJpeg() leaves the work to an external program, so its result depends on ffmpeg being
 * installed.
 */
#include "support/PictureFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>

namespace testsupport {

QImage markedPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height(), Qt::red);
    p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), Qt::blue);
    // A fifth of the shorter side, but at least 2 pixels: 100x50 gives 10, while 8x6 gives 2
    // instead of 1.
    const int mark = std::max(2, std::min(size.width(), size.height()) / 5);
    p.fillRect(0, 0, mark, mark, Qt::white);
    return image;
}

QByteArray encoded(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QByteArray exifRotatedJpeg(const QSize& stored)
{
    QByteArray jpeg = encoded(markedPicture(stored));
    // Big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 1, 6.
    QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100060000" "00000000");
    QByteArray app1 = "Exif" + QByteArray(2, '\0') + tiff;
    // A segment's length counts its own two bytes but not the marker: 6 bytes of "Exif" header and
    // 26 of TIFF give 34, stored high byte first as 00 22.
    const int length = int(app1.size()) + 2;
    QByteArray segment = QByteArray::fromHex("ffe1");
    segment.append(char(length >> 8)).append(char(length & 0xff)).append(app1);
    jpeg.insert(2, segment); // right after the start-of-image marker
    return jpeg;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool ffmpegJpeg(const QString& path, const QSize& size)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=size=%1x%2:rate=1").arg(size.width()).arg(size.height()),
                  QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("4"), path});
    // waitForFinished() also returns false when the program could not be started.
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

} // namespace testsupport
