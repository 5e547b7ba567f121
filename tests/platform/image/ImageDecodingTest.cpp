/*
 * Checks the picture decoding helpers with tables of sizes, with encoded bytes and with files in a
 * temporary folder. The size tests call the pixel cap and the fitting arithmetic directly. The
 * decoding tests write a picture to disk for the file readers and hand the same bytes to the
 * in-memory reader, so both ways in are held to the same outcome. A refusal or a failure is
 * expected as a null image, or as an invalid size from the header check.
 */
#include "platform/image/ImageDecoding.h"

#include "support/OverCapPicture.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage solid(const QSize& size, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

class ImageDecodingTest : public ::testing::Test {
protected:
    // Fails the test with EXPECT rather than ASSERT, since gtest's ASSERT macros need a function
    // returning void; the path is returned even when writing failed.
    QString write(const QString& name, const QByteArray& bytes) const
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(ImageDecodingCap, PixelCapBoundary)
{
    struct Case {
        QSize size;
        bool within;
    };
    // The cap is inclusive and counts pixels, not sides: 8000 x 8000 is 64,000,000 and passes,
    // 8001 x 8000 is 64,008,000 and does not. 100000 x 100000 is 10,000,000,000, which does not
    // fit a 32-bit int, so the product needs a wider type.
    const std::vector<Case> cases {
        {QSize(8000, 8000), true},  // exactly 64 megapixels
        {QSize(8001, 8000), false},
        {QSize(64000000, 1), true},
        {QSize(64000001, 1), false},
        {QSize(1, 1), true},
        {QSize(0, 100), false},
        {QSize(), false},
        {QSize(-5, -5), false},
        {QSize(100000, 100000), false}, // the product does not overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()));
        EXPECT_EQ(imagedecoding::isWithinPixelCap(c.size), c.within);
    }
}

TEST_F(ImageDecodingTest, OverCapPictureIsRefusedBeforeDecodingWhateverTheSource)
{
    // Must live to the end of the test: with Qt's own allocation limit in force, a null image
    // below would not show that the cap refused it.
    const testsupport::QtAllocationLimitLifted noQtLimit;
    const QByteArray png = testsupport::overCapPng();
    const QString path = write(QStringLiteral("huge.png"), png);
    ASSERT_EQ(QImageReader(path).size(), testsupport::kOverCapSize) << "the header must tell the size";
    ASSERT_FALSE(QImage::fromData(png).isNull()) << "without the cap it would decode";

    QImageReader reader(path);
    EXPECT_FALSE(imagedecoding::checkedSize(reader, path).isValid());
    EXPECT_TRUE(imagedecoding::readImage(path).isNull());
    EXPECT_TRUE(imagedecoding::readThumbnail(path, 256).isNull()) << "scaling while decoding is no way round the cap";
    EXPECT_TRUE(imagedecoding::readImageData(png, QStringLiteral("embedded")).isNull());
}

TEST_F(ImageDecodingTest, UnreadablePicturesGiveNullImages)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The 40 bytes kept of the PNG hold its 8-byte signature and the 25-byte header chunk, so the
    // size of 400 x 400 can still be read and the failure comes later, when the pixels are
    // missing.
    const std::vector<Case> cases {
        {"empty", QByteArray()},
        {"garbage", QByteArray("this is not a picture at all")},
        {"truncated png", encode(solid(QSize(400, 400)), "png").left(40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        EXPECT_TRUE(imagedecoding::readImage(path).isNull());
        EXPECT_TRUE(imagedecoding::readThumbnail(path, 64).isNull());
        EXPECT_TRUE(imagedecoding::readImageData(c.bytes, QString::fromLatin1(c.name)).isNull());
    }
    EXPECT_TRUE(imagedecoding::readImage(m_dir.filePath(QStringLiteral("missing.png"))).isNull());
}

TEST_F(ImageDecodingTest, PicturesWithinTheCapDecode)
{
    const QByteArray png = encode(solid(QSize(300, 120), Qt::red), "png");
    const QString path = write(QStringLiteral("small.png"), png);

    QImageReader reader(path);
    EXPECT_EQ(imagedecoding::checkedSize(reader, path), QSize(300, 120));
    const QImage fromFile = imagedecoding::readImage(path);
    EXPECT_EQ(fromFile.size(), QSize(300, 120));
    const QImage fromData = imagedecoding::readImageData(png, QStringLiteral("small"));
    ASSERT_EQ(fromData.size(), QSize(300, 120));
    EXPECT_EQ(fromData.pixelColor(10, 10), QColor(Qt::red));
    // The longer side goes from 300 to 100, so the other becomes 120 * 100 / 300 = 40.
    EXPECT_EQ(imagedecoding::readThumbnail(path, 100).size(), QSize(100, 40));
    EXPECT_EQ(imagedecoding::readThumbnail(path, 1000).size(), QSize(300, 120)) << "never enlarged";
}

TEST(ImageDecodingFit, LongerSideIsReducedKeepingProportions)
{
    struct Case {
        QSize size;
        int maxSide;
        QSize expected;
    };
    // The shorter side is rounded: 600 * 256 / 1000 = 153.6 gives 154. For 3000 x 2 it would be
    // 0.17, which rounds to 0 and has to be raised to 1, as a size with a zero side is empty.
    const std::vector<Case> cases {
        {QSize(1000, 600), 256, QSize(256, 154)},
        {QSize(600, 1000), 256, QSize(154, 256)},
        {QSize(3000, 2), 256, QSize(256, 1)}, // never below one pixel
        {QSize(200, 100), 256, QSize(200, 100)},
        {QSize(256, 256), 256, QSize(256, 256)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imagedecoding::fitWithin(c.size, c.maxSide), c.expected);
}
