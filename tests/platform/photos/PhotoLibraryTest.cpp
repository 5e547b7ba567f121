/*
 * Checks how PhotoLibrary finds single assets and what images they deliver. Identifiers come from
 * a static function of the path relative to the root, so a test can compute the expected one
 * itself and compare it with what a lookup by identifier or by file path returns. The fixture
 * supplies an empty Pictures folder, which writePicture fills with decodable images and writeBytes
 * with arbitrary content. The remaining tests cover files that come and go during a library's
 * life, the scaling and size limit of requested images, and the shared library.
 */
#include "platform/photos/PhotoLibrary.h"

#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using photos::AssetPtr;
using photos::PhotoLibrary;

namespace {

// The suffix of the path picks the format. Tests that compare pixels use .png, which is lossless;
// JPEG may shift the colour.
bool writePicture(const QString& path, const QSize& size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image.save(path);
}

// For files whose content is not meant to decode; a short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.filePath("Pictures");
        QDir().mkpath(root);
    }

    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString root;
};

TEST_F(PhotoLibraryTest, IdentifiersAreAStableFunctionOfTheRelativePath)
{
    const QString id = PhotoLibrary::localIdentifierForRelativePath("Holidays/beach.jpg");
    EXPECT_EQ(id, PhotoLibrary::localIdentifierForRelativePath("Holidays/beach.jpg"));
    // The shape is a UUID in capitals followed by a fixed tail, which contains slashes itself.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}/L0/001$")
                    .match(id)
                    .hasMatch())
        << id.toStdString();
    // Case and folder both go into the identifier, so neither a change of case nor the same name
    // in another folder gives the same one.
    EXPECT_NE(id, PhotoLibrary::localIdentifierForRelativePath("Holidays/Beach.jpg"));
    EXPECT_NE(id, PhotoLibrary::localIdentifierForRelativePath("beach.jpg"));
}

TEST_F(PhotoLibraryTest, FindsPicturesAndVideosOfRootAndAlbumsByIdentifier)
{
    ASSERT_TRUE(writePicture(root + "/top.png", QSize(10, 10)));
    ASSERT_TRUE(writePicture(root + "/Holidays/Day 1/beach.jpg", QSize(10, 10)));
    ASSERT_TRUE(writeBytes(root + "/Holidays/clip.mp4", "not decoded here"));
    ASSERT_TRUE(writeBytes(root + "/Holidays/notes.txt", "text"));

    struct Case {
        const char* relative;
        photos::AssetMediaType type; // Unknown: not an asset
    };
    // The two rows of unknown type fail for different reasons: notes.txt exists but is no asset,
    // missing.png would be one but does not exist. An identifier can be computed for either, as
    // that needs no file.
    const Case cases[] = {
        {"top.png", photos::AssetMediaTypeImage},
        {"Holidays/Day 1/beach.jpg", photos::AssetMediaTypeImage},
        {"Holidays/clip.mp4", photos::AssetMediaTypeVideo},
        {"Holidays/notes.txt", photos::AssetMediaTypeUnknown},
        {"missing.png", photos::AssetMediaTypeUnknown},
    };
    PhotoLibrary lib(root);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.relative);
        const QString id = PhotoLibrary::localIdentifierForRelativePath(QString::fromUtf8(c.relative));
        const AssetPtr asset = lib.fetchAssetWithLocalIdentifier(id);
        if (c.type == photos::AssetMediaTypeUnknown) {
            EXPECT_FALSE(asset);
            continue;
        }
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->localIdentifier(), id);
        EXPECT_EQ(asset->mediaType(), c.type);
        // The library reports the path with symbolic links resolved, so the expected one must be
        // resolved too, or the test would fail where the temporary folder is reached through a
        // link.
        EXPECT_EQ(asset->filePath(), QFileInfo(root + "/" + c.relative).canonicalFilePath());
        EXPECT_EQ(asset->originalFilename(), QFileInfo(c.relative).fileName());
        ASSERT_TRUE(lib.assetWithFilePath(root + "/" + c.relative));
        EXPECT_EQ(lib.assetWithFilePath(root + "/" + c.relative)->localIdentifier(), id);
    }
    EXPECT_FALSE(lib.fetchAssetWithLocalIdentifier(QString()));
    // An identifier is matched against known assets and not used as a path.
    EXPECT_FALSE(lib.fetchAssetWithLocalIdentifier("../top.png"));
    EXPECT_FALSE(lib.assetWithFilePath(m_dir.filePath("outside.png")));
}

TEST_F(PhotoLibraryTest, IdentifiersSurviveANewLibraryObject)
{
    ASSERT_TRUE(writePicture(root + "/Album/p.png", QSize(10, 10)));
    QString id;
    {
        // Gone before the second library is built, so the identifier alone has to lead to the
        // file.
        PhotoLibrary first(root);
        const AssetPtr asset = first.assetWithFilePath(root + "/Album/p.png");
        ASSERT_TRUE(asset);
        id = asset->localIdentifier();
    }
    PhotoLibrary second(root);
    const AssetPtr again = second.fetchAssetWithLocalIdentifier(id);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->filePath(), QFileInfo(root + "/Album/p.png").canonicalFilePath());
}

TEST_F(PhotoLibraryTest, FollowsFilesAddedAndRemovedAfterTheFirstScan)
{
    ASSERT_TRUE(writePicture(root + "/a.png", QSize(10, 10)));
    PhotoLibrary lib(root);
    const QString idA = PhotoLibrary::localIdentifierForRelativePath("a.png");
    const QString idB = PhotoLibrary::localIdentifierForRelativePath("Album/b.png");
    ASSERT_TRUE(lib.fetchAssetWithLocalIdentifier(idA));
    // Asking before the file exists makes sure that a miss is not remembered once the file
    // appears.
    EXPECT_FALSE(lib.fetchAssetWithLocalIdentifier(idB));

    ASSERT_TRUE(writePicture(root + "/Album/b.png", QSize(10, 10)));
    // There is no wait in between: the very next lookup has to see the new file, and below the
    // removal.
    EXPECT_TRUE(lib.fetchAssetWithLocalIdentifier(idB));

    ASSERT_TRUE(QFile::remove(root + "/a.png"));
    EXPECT_FALSE(lib.fetchAssetWithLocalIdentifier(idA));
}

TEST_F(PhotoLibraryTest, RequestedImagesFitTheTargetWithoutEnlarging)
{
    struct Case {
        QSize picture;
        QSize expected;
    };
    // The target is 256 by 256 and the proportions stay. 1000x500 shrinks by 256/1000 to 256x128;
    // 300x900 shrinks by 256/900, which makes the width 85.3 and so 85; 100x50 already fits and
    // stays as it is.
    const Case cases[] = {
        {QSize(1000, 500), QSize(256, 128)},
        {QSize(300, 900), QSize(85, 256)},
        {QSize(100, 50), QSize(100, 50)},
    };
    PhotoLibrary lib(root);
    int n = 0;
    for (const Case& c : cases) {
        const QString path = root + QStringLiteral("/p%1.png").arg(n++);
        ASSERT_TRUE(writePicture(path, c.picture));
        const AssetPtr asset = lib.assetWithFilePath(path);
        ASSERT_TRUE(asset);
        const QImage image = asset->requestImage(QSize(256, 256));
        EXPECT_EQ(image.size(), c.expected);
        // The right size alone would also be met by a blank image, so one pixel is checked for the
        // colour painted.
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::blue));
    }

    // Both files are assets by their names, yet neither gives a picture: the result is a null
    // image, while the asset itself is still found.
    ASSERT_TRUE(writeBytes(root + "/broken.jpg", QByteArray(512, '\x11')));
    ASSERT_TRUE(writeBytes(root + "/clip.mp4", "x"));
    for (const char* name : {"broken.jpg", "clip.mp4"}) {
        const AssetPtr asset = lib.assetWithFilePath(root + "/" + name);
        ASSERT_TRUE(asset) << name;
        EXPECT_TRUE(asset->requestImage(QSize(256, 256)).isNull()) << name;
    }
}

// A picture whose header says it is above 64 megapixels is not decoded, not
// even scaled down while decoding (which would stay far below Qt's own
// allocation limit).
TEST_F(PhotoLibraryTest, PicturesAboveThePixelCapAreNotDecoded)
{
    const QString huge = root + "/huge.jpg";
    {
        // 8200 x 8000 is 65.6 million pixels, just above the cap. Grey at one byte a pixel keeps
        // the test at about 66 MB, where RGB32 would take four times that.
        QImage grey(QSize(8200, 8000), QImage::Format_Grayscale8);
        grey.fill(128);
        ASSERT_TRUE(grey.save(huge, "jpg"));
    }
    // Shows that the header can be read and gives the full size, so the null image below is not
    // due to a damaged file.
    ASSERT_EQ(QImageReader(huge).size(), QSize(8200, 8000));
    ASSERT_TRUE(writePicture(root + "/fine.jpg", QSize(1000, 500)));

    PhotoLibrary lib(root);
    const AssetPtr over = lib.assetWithFilePath(huge);
    ASSERT_TRUE(over);
    EXPECT_TRUE(over->requestImage(QSize(256, 256)).isNull());
    const AssetPtr fine = lib.assetWithFilePath(root + "/fine.jpg");
    ASSERT_TRUE(fine);
    // The counterpart in the same format: a JPEG below the cap is still decoded and scaled.
    EXPECT_EQ(fine->requestImage(QSize(256, 256)).size(), QSize(256, 128));
}

TEST_F(PhotoLibraryTest, SharedLibraryUsesTheRootSet)
{
    ASSERT_TRUE(writePicture(root + "/a.png", QSize(4, 4)));
    PhotoLibrary::setSharedRoot(root);
    const auto shared = PhotoLibrary::shared();
    EXPECT_EQ(shared, PhotoLibrary::shared());
    EXPECT_EQ(shared->root(), QFileInfo(root).canonicalFilePath());
    EXPECT_TRUE(shared->fetchAssetWithLocalIdentifier(PhotoLibrary::localIdentifierForRelativePath("a.png")));
    // Later tests in this process must not meet a shared library on this temporary folder.
    PhotoLibrary::resetShared();
}

} // namespace
