#pragma once

// Pictures for tests of the 64-megapixel decoding cap.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QSize>

namespace testsupport {

// Just above 64 megapixels.
inline const QSize kOverCapSize(8200, 8000);

// A real 1-bit PNG of kOverCapSize: about 24 KB on disk, about 8 MB decoded.
inline QByteArray overCapPng()
{
    QImage mono(kOverCapSize, QImage::Format_Mono);
    mono.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    mono.save(&buffer, "png");
    return bytes;
}

// Qt refuses on its own to decode any picture whose pixels might need more
// than its allocation limit (128 MB by default, counted at 32 bits a pixel),
// which would hide a missing cap. This lifts that limit for its lifetime, so
// that only the cap can refuse an over-cap picture.
class QtAllocationLimitLifted {
public:
    QtAllocationLimitLifted()
        : m_previous(QImageReader::allocationLimit())
    {
        QImageReader::setAllocationLimit(0);
    }
    ~QtAllocationLimitLifted() { QImageReader::setAllocationLimit(m_previous); }
    QtAllocationLimitLifted(const QtAllocationLimitLifted&) = delete;
    QtAllocationLimitLifted& operator=(const QtAllocationLimitLifted&) = delete;

private:
    int m_previous;
};

} // namespace testsupport
