// The artwork loader: which records get one, cover files read at once (a
// deleted one still notifies, without a picture), thumbnail objects with a
// picture, their own downloaded file or an address (http read through the
// network from the tests' HTTP server; a file elsewhere on this computer is
// never read), the same-artwork test by strings, and a loader released
// before its thumbnail answers posting nothing.
#include "MusicQueueSupport.h"

#include "model/KDMediaInfo.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int kTimeout = 20000;

using musictest::ManualThumbnail;

bool savePicture(const QString& path, Qt::GlobalColor colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).path());
    return image.save(path, "PNG");
}

// Counts the loader's notifications and keeps the objects they named.
struct Listener {
    Listener()
    {
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            KDMusicPlayerArtworkLoader::artworkLoadCompletedNotification(), nullptr,
            [this](const foundation::Notification& n) { objects.append(n.object); });
    }
    ~Listener() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }
    foundation::NotificationCenter::Token token;
    QList<const void*> objects;
};

KDMediaInfoPtr withFile(const QString& path)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setAlbumArtFile(path);
    return media;
}

KDMediaInfoPtr withURL(KNThumbnailURLPtr url)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setAlbumArtURL(std::move(url));
    return media;
}

class ArtworkLoaderTest : public ::testing::Test {
protected:
    testsupport::TestHome home;
};

} // namespace

TEST_F(ArtworkLoaderTest, CoverFilesAreReadAtOnceAndAMissingOneStillNotifies)
{
    EXPECT_FALSE(KDMusicPlayerArtworkLoader::initWithMedia(nullptr));
    EXPECT_FALSE(KDMusicPlayerArtworkLoader::initWithMedia(std::make_shared<KDMediaInfo>()));

    const QString cover = foundation::AppHome::cachesPath() + "/Artwork/cover";
    ASSERT_TRUE(savePicture(cover, Qt::red));
    auto media = withFile(cover);
    {
        Listener listener;
        auto loader = KDMusicPlayerArtworkLoader::initWithMedia(media);
        ASSERT_TRUE(loader);
        EXPECT_EQ(listener.objects, QList<const void*>{loader.get()}) << "posted before initWithMedia returned";
        EXPECT_FALSE(loader->image().isNull());
        EXPECT_FALSE(loader->loading());
        EXPECT_TRUE(loader->isEqualToMediaArtwork(withFile(cover)));
        EXPECT_FALSE(loader->isEqualToMediaArtwork(withFile(cover + "2")));
        EXPECT_FALSE(loader->isEqualToMediaArtwork(nullptr));
    }
    media->setAlbumArtFile(QString()); // the test removes the file itself
    QFile::remove(cover);
    Listener listener;
    auto deleted = KDMusicPlayerArtworkLoader::initWithMedia(withFile(cover));
    ASSERT_TRUE(deleted);
    EXPECT_EQ(listener.objects.size(), 1);
    EXPECT_TRUE(deleted->image().isNull());
}

TEST_F(ArtworkLoaderTest, ThumbnailsComeAsPicturesOwnDownloadsOrHttpAddressesOnly)
{
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    QTemporaryDir outside;
    const QString picture = outside.filePath("art.png");
    ASSERT_TRUE(savePicture(picture, Qt::blue));
    http.serveFile("/art.png", picture, "image/png");

    // A real http thumbnail: its download arrives as a temporary file.
    {
        Listener listener;
        auto record = withURL(KNHTTPThumbnailURL::initWithString(http.url("/art.png").toString()));
        const QString spare = outside.filePath("spare.png"); // the record deletes it
        ASSERT_TRUE(QFile::copy(picture, spare));
        record->setAlbumArtFile(spare); // ignored: the URL object wins
        auto loader = KDMusicPlayerArtworkLoader::initWithMedia(record);
        ASSERT_TRUE(loader);
        EXPECT_TRUE(loader->loading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.objects.isEmpty(); }, kTimeout));
        EXPECT_EQ(listener.objects, QList<const void*>{loader.get()});
        EXPECT_FALSE(loader->loading());
        ASSERT_FALSE(loader->image().isNull());
        EXPECT_EQ(loader->image().pixelColor(4, 4), QColor(Qt::blue));
        // Another object with the same string has the same artwork; the file
        // path does not matter.
        EXPECT_TRUE(loader->isEqualToMediaArtwork(withURL(KNHTTPThumbnailURL::initWithString(http.url("/art.png").toString()))));
        auto fileOnly = withFile(spare);
        EXPECT_FALSE(loader->isEqualToMediaArtwork(fileOnly));
        fileOnly->setAlbumArtFile(QString());
    }

    struct Case {
        const char* name;
        QUrl address;
        QImage image;
        bool expectPicture;
    };
    QImage given(4, 4, QImage::Format_RGB32);
    given.fill(Qt::green);
    const QList<Case> cases = {
        {"a picture", QUrl(), given, true},
        {"an http address", http.url("/art.png"), QImage(), true},
        {"a file elsewhere", QUrl::fromLocalFile(picture), QImage(), false},
        {"a missing http file", http.url("/missing.png"), QImage(), false},
        {"another scheme", QUrl("ftp://127.0.0.1:1/art.png"), QImage(), false},
        {"nothing", QUrl(), QImage(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Listener listener;
        auto thumbnail = std::make_shared<ManualThumbnail>("manual://x");
        auto loader = KDMusicPlayerArtworkLoader::initWithMedia(withURL(thumbnail));
        ASSERT_TRUE(loader && thumbnail->pending);
        thumbnail->pending(c.address, c.image);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !listener.objects.isEmpty(); }, kTimeout));
        EXPECT_EQ(listener.objects.size(), 1);
        EXPECT_EQ(!loader->image().isNull(), c.expectPicture);
        EXPECT_FALSE(loader->loading());
    }

    // Released before the thumbnail answers: nothing is posted.
    Listener listener;
    auto thumbnail = std::make_shared<ManualThumbnail>("manual://y");
    auto loader = KDMusicPlayerArtworkLoader::initWithMedia(withURL(thumbnail));
    loader.reset();
    thumbnail->pending(http.url("/art.png"), QImage());
    QTest::qWait(500);
    EXPECT_TRUE(listener.objects.isEmpty());
}
