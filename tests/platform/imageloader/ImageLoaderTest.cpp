// The shared picture loader: scaled and region decoding with the picture's
// orientation, the header cap; downloads from a loopback HTTP server with the
// Accept header, the bearer token taken out of the address (and kept from
// other origins on redirects, and from caches and logs), lasting failures
// answered without a request (the last 1024 of them), passing ones tried
// again, the time-out, the largest download, at most six downloads at once,
// the memory cache and cancelling.

#include "platform/imageloader/ImageLoader.h"
#include "platform/imageloader/TokenAddress.h"
#include "support/OverCapPicture.h"
#include "support/PictureFixtures.h"
#include "support/PictureHttpServer.h"
#include "support/ProcessMemory.h"

#include "servers/FakeHttpsService.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using imageloader::ImageLoader;
using imageloader::LoadResult;

namespace {

// The loader is one shared object, so its caches, failure list and settings such as the time-out
// would leak from one test into the next; it is reset both before and after each.
class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { ImageLoader::resetShared(); }
    void TearDown() override { ImageLoader::resetShared(); }

    // Loads and waits for the completion.
    LoadResult load(const QUrl& url, const QSize& maxSize = {}, const QRect& region = {})
    {
        // Stays empty until the callback has run, which tells "not completed yet" from a
        // completion that carries a null image.
        std::optional<LoadResult> result;
        ImageLoader::shared().load(url, maxSize, {}, [&](const LoadResult& r) { result = r; }, region);
        // qWaitFor keeps the event loop running, which the asynchronous load needs to make
        // progress. After 20 seconds without a completion the test is marked failed and an empty
        // result is returned, so callers still get a value to check.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000)) << url.toString().toStdString();
        return result.value_or(LoadResult{});
    }

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        testsupport::writeFile(path, bytes);
        return path;
    }

    QTemporaryDir dir;
};

// Takes the position as fractions of the picture, 0 for the first and 1 for the last pixel, so the
// same check works at differing sizes. In an image 200 wide, 0.95 gives int(0.95 * 199) = 189.
QRgb pixelAt(const QImage& image, double fx, double fy)
{
    return image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

} // namespace

TEST_F(ImageLoaderTest, FilesDecodeScaledUprightAndOnlyTheAskedRegion)
{
    const QString plain = file("plain.jpg", testsupport::encoded(testsupport::markedPicture({400, 300})));
    const QString rotated = file("rotated.jpg", testsupport::exifRotatedJpeg({300, 200}));
    const QString png = file("small.png", testsupport::encoded(testsupport::markedPicture({200, 200}), "png"));

    // Regions and expected sizes are in upright coordinates: the rotated file is stored as 300 x
    // 200 but counts as 200 x 300. Scaling fits the region into maxSize, so 200 x 150 within 50 x
    // 50 becomes 50 x 37.5, rounded to 38, and 200 x 300 within 100 x 100 becomes 67 x 100. The
    // last column is the size of the whole picture, whatever region or scale was asked for.
    struct Case {
        const char* name;
        QString path;
        QSize maxSize;
        QRect region;
        QSize image;
        QSize full;
    } cases[] = {
        {"whole", plain, {}, {}, {400, 300}, {400, 300}},
        {"scaled to fit", plain, {100, 100}, {}, {100, 75}, {400, 300}},
        {"never enlarged", png, {800, 800}, {}, {200, 200}, {200, 200}},
        {"region", plain, {}, {QRect(200, 0, 200, 150)}, {200, 150}, {400, 300}},
        {"region scaled", plain, {50, 50}, {QRect(0, 0, 200, 150)}, {50, 38}, {400, 300}},
        {"exif upright", rotated, {}, {}, {200, 300}, {200, 300}},
        {"exif scaled", rotated, {100, 100}, {}, {67, 100}, {200, 300}},
        {"exif region", rotated, {}, {QRect(0, 0, 200, 150)}, {200, 150}, {200, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadResult r = load(QUrl::fromLocalFile(c.path), c.maxSize, c.region);
        ASSERT_FALSE(r.image.isNull());
        // One pixel of difference is allowed because a decoder may round a scaled side up or down.
        EXPECT_LE(std::abs(r.image.width() - c.image.width()), 1);
        EXPECT_LE(std::abs(r.image.height() - c.image.height()), 1);
        EXPECT_EQ(r.fullSize, c.full);
    }
    // Stored 300 x 200 with the white mark at the top left, red left half:
    // turned a quarter clockwise, the mark is at the top right and red on top.
    const QImage upright = load(QUrl::fromLocalFile(rotated)).image;
    // In the 200 x 300 upright image this reads pixel (189, 14), which lies inside the white mark
    // only if the quarter turn went clockwise.
    EXPECT_EQ(QColor(pixelAt(upright, 0.95, 0.05)).lightness(), 255 - 0) << "mark at the top right";
    EXPECT_GT(qRed(pixelAt(upright, 0.5, 0.3)), 200) << "red half on top";
    EXPECT_GT(qBlue(pixelAt(upright, 0.5, 0.8)), 200) << "blue half below";
    // The right half of the plain picture is blue.
    const QImage right = load(QUrl::fromLocalFile(plain), {}, QRect(200, 0, 200, 300)).image;
    EXPECT_GT(qBlue(pixelAt(right, 0.5, 0.5)), 200);
}

TEST_F(ImageLoaderTest, UnreadableAndOverCapPicturesFail)
{
    // Kept for the whole test so that Qt's allocation limit cannot be what refuses the over-cap
    // picture.
    testsupport::QtAllocationLimitLifted lifted;
    QByteArray truncated = testsupport::encoded(testsupport::markedPicture({300, 300}));
    truncated.truncate(40);
    // Four different reasons to fail: too many pixels, content that is not a picture despite its
    // name, a JPEG cut after 40 bytes, and a file that does not exist. Each has to give an error
    // text along with the null image.
    const QString paths[] = {file("overcap.png", testsupport::overCapPng()), file("html.jpg", "<html></html>"),
                             file("cut.jpg", truncated), dir.filePath("missing.jpg")};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const LoadResult r = load(QUrl::fromLocalFile(path), {1000, 1000});
        EXPECT_TRUE(r.image.isNull());
        EXPECT_FALSE(r.error.isEmpty());
    }
}

TEST_F(ImageLoaderTest, TheTokenGoesOnlyInTheHeaderAndOnlyToItsOrigin)
{
    // Two servers running at once stand for two origins; each records the requests it gets, which
    // shows where the token went.
    PictureHttpServer server;
    PictureHttpServer other;
    const QByteArray jpeg = testsupport::encoded(testsupport::markedPicture({64, 48}));
    server.serve("/a.jpg", jpeg);
    server.serve("/b.jpg", jpeg);
    server.serve("/same.jpg", jpeg);
    other.serve("/c.jpg", jpeg);
    // This redirect carries a full address on the other server, while the next one is a bare path
    // that is resolved against the server that sent it.
    server.redirect("/moved.jpg", other.url("/c.jpg").toEncoded());
    server.redirect("/here.jpg", "/same.jpg");

    const QUrl plain = server.url("/a.jpg");
    // An empty token leaves the address as it is, without an empty parameter at its end.
    EXPECT_EQ(imageloader::addressWithToken(plain, {}), plain);
    ASSERT_FALSE(load(plain).image.isNull());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].headers.value("accept"), QByteArray("image/*;q=0.8"));
    EXPECT_FALSE(server.requests()[0].headers.contains("authorization"));

    // The token holds "/", "+" and "=", which must reach the header exactly as given; escaping
    // them on the way into the address or decoding "+" as a space would send a different token.
    const QUrl marked = imageloader::addressWithToken(server.url("/b.jpg?size=2&v=x"), QStringLiteral("s3cr/t+T=="));
    EXPECT_EQ(marked.toString(QUrl::FullyEncoded),
              server.url("/b.jpg?size=2&v=x").toString(QUrl::FullyEncoded) + "&custom_zgphoto_access_token=s3cr/t+T==");
    // The token is joined with "&" even where the address has no "?", so here it belongs to the
    // path until the loader takes it off.
    const QUrl noQuery = imageloader::addressWithToken(server.url("/b.jpg"), QStringLiteral("x"));
    EXPECT_TRUE(noQuery.toString().endsWith(QStringLiteral("/b.jpg&custom_zgphoto_access_token=x")));

    ASSERT_FALSE(load(marked, {32, 32}).image.isNull());
    // The server sees the address as it was before the token was added, with its own query intact.
    EXPECT_EQ(server.requests().last().path, QByteArray("/b.jpg?size=2&v=x"));
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Bearer s3cr/t+T=="));

    // This load makes two requests to the same server, and last() is the one that followed the
    // redirect.
    ASSERT_FALSE(load(imageloader::addressWithToken(server.url("/here.jpg"), QStringLiteral("tok"))).image.isNull());
    EXPECT_EQ(server.requests().last().path, QByteArray("/same.jpg"));
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Bearer tok"))
        << "a redirect to the same origin keeps the header";

    ASSERT_FALSE(load(imageloader::addressWithToken(server.url("/moved.jpg"), QStringLiteral("tok"))).image.isNull());
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_FALSE(other.requests()[0].headers.contains("authorization")) << "another origin never gets the token";
    EXPECT_FALSE(other.requests()[0].path.contains("tok"));

    // A failing marked address is logged without its token.
    static QStringList logged;
    // The list is static because a lambda has to be free of captures to serve as a Qt message
    // handler. It therefore outlives the test and is emptied here in case the test is repeated in
    // the same process.
    logged.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        logged.append(m);
    });
    // EXPECT lets the test run on to the next line after a failure; an ASSERT would return at once
    // and leave the handler installed for the tests that follow.
    EXPECT_TRUE(load(imageloader::addressWithToken(server.url("/none.jpg"), QStringLiteral("SECRET-TOKEN"))).image.isNull());
    qInstallMessageHandler(previous);
    // Without a logged line the loop below would have nothing to check and would pass.
    ASSERT_FALSE(logged.isEmpty());
    for (const QString& line : logged)
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
}

TEST_F(ImageLoaderTest, RedirectsGoToHttpAndHttpsOnlyAndNeverFromHttpsToHttp)
{
    const QByteArray jpeg = testsupport::encoded(testsupport::markedPicture({64, 48}));
    PictureHttpServer plain;
    plain.serve("/c.jpg", jpeg);
    const QByteArray toHttp = plain.url("/c.jpg").toEncoded();
    const QByteArray toFile = QUrl::fromLocalFile(file("local.jpg", jpeg)).toEncoded();
    // Answers on the service's own thread, from values made before it starts.
    FakeHttpsService secure([toHttp, toFile, jpeg](const FakeHttpRequest& request) -> FakeHttpAnswer {
        // Builds a 302 answer whose Location header is the given address, either a full one or a
        // path on the same service.
        auto moved = [](const QByteArray& location) { return FakeHttpAnswer{302, QByteArray(), {"Location: " + location}}; };
        if (request.path == u"/down.jpg")
            return moved(toHttp);
        if (request.path == u"/file.jpg")
            return moved(toFile);
        if (request.path == u"/up.jpg")
            return moved("/pic.jpg");
        if (request.path == u"/pic.jpg")
            return FakeHttpAnswer{200, jpeg, {"Content-Type: image/jpeg"}};
        return FakeHttpAnswer{404, QByteArray(), {}};
    });
    ASSERT_TRUE(secure.start());
    auto at = [&](const char* path) { return QUrl(secure.baseUrl().toString() + QLatin1String(path)); };

    // Comes first as the control: it shows that the loader accepts this https service and follows
    // its redirects, so the failures below are due to the target's scheme.
    EXPECT_FALSE(load(at("/up.jpg")).image.isNull()) << "https to https is followed";
    for (const char* path : {"/down.jpg", "/file.jpg"}) {
        const LoadResult result = load(imageloader::addressWithToken(at(path), QStringLiteral("tok")));
        EXPECT_TRUE(result.image.isNull()) << path;
        EXPECT_FALSE(result.error.isEmpty()) << path;
    }
    // Counting requests on the http server shows that the redirect was refused before anything was
    // sent, not merely that its answer was dropped.
    EXPECT_EQ(plain.requestCount("/c.jpg"), 0) << "an https picture never goes on to http";
}

TEST_F(ImageLoaderTest, CachesAreKeyedWithoutTheTokenAndHoldNone)
{
    PictureHttpServer server;
    server.serve("/p.jpg", testsupport::encoded(testsupport::markedPicture({64, 48})));
    const QString cacheDir = dir.filePath("cache");
    // Set before the first load so that the one download goes through the disk cache that is
    // searched below.
    ImageLoader::shared().setDiskCacheDirectory(cacheDir);

    // Two tokens for one address share one entry. If the token were part of the cache key, the
    // second load would make a second request.
    ASSERT_FALSE(load(imageloader::addressWithToken(server.url("/p.jpg"), QStringLiteral("TOKEN-ONE"))).image.isNull());
    ASSERT_FALSE(load(imageloader::addressWithToken(server.url("/p.jpg"), QStringLiteral("TOKEN-TWO"))).image.isNull());
    EXPECT_EQ(server.requestCount("/p.jpg"), 1) << "the second token reads the same memory-cache entry";
    EXPECT_GT(ImageLoader::shared().memoryCacheBytes(), 0);

    // With the memory cache emptied, the load that follows cannot be answered from it; it carries
    // no token at all and still has to give the picture.
    ImageLoader::shared().clearMemoryCache();
    EXPECT_EQ(ImageLoader::shared().memoryCacheBytes(), 0);
    ASSERT_FALSE(load(server.url("/p.jpg")).image.isNull());

    int files = 0;
    QDirIterator it(cacheDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ++files;
        // "TOKEN-" is the part both tokens have in common, so one search of the raw file bytes
        // covers both, in stored headers as well as in the address.
        EXPECT_FALSE(bytes.contains("TOKEN-")) << f.fileName().toStdString();
        EXPECT_FALSE(bytes.contains("custom_zgphoto"));
    }
    // Guards the loop above, which would pass on an empty folder.
    EXPECT_GT(files, 0) << "the download went to the disk cache";
}

TEST_F(ImageLoaderTest, LastingFailuresAreNotFetchedAgainPassingOnesAre)
{
    PictureHttpServer server;
    // Two kinds of lasting failure: an error status, and a successful answer labelled as a JPEG
    // whose body cannot be decoded.
    server.serve("/gone.jpg", "<html>no</html>", "text/html", 404);
    server.serve("/page.jpg", "<html><body>not a picture</body></html>", "image/jpeg");
    server.serve("/slow.jpg", testsupport::encoded(testsupport::markedPicture({64, 48})));
    // A held request arrives and is counted but gets no answer, so the load runs into the 300 ms
    // time-out set next.
    server.hold("/slow.jpg");
    ImageLoader::shared().setDownloadTimeout(300);

    for (const char* path : {"/gone.jpg", "/page.jpg"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(load(server.url(path)).image.isNull());
        EXPECT_TRUE(ImageLoader::shared().hasFailed(server.url(path)));
        EXPECT_TRUE(load(server.url(path)).image.isNull());
        // Two loads and one request: the second load was completed without asking the server.
        EXPECT_EQ(server.requestCount(path), 1) << "answered from the failure list";
    }

    const LoadResult timedOut = load(server.url("/slow.jpg"));
    EXPECT_TRUE(timedOut.image.isNull());
    EXPECT_EQ(timedOut.error, QStringLiteral("timed out"));
    EXPECT_FALSE(ImageLoader::shared().hasFailed(server.url("/slow.jpg")));
    EXPECT_TRUE(load(server.url("/slow.jpg")).image.isNull());
    // Each of the two loads made its own request, since a time-out is not put on the failure list.
    EXPECT_EQ(server.requestCount("/slow.jpg"), 2) << "a time-out is tried again";
}

TEST_F(ImageLoaderTest, RemembersTheLastLastingFailuresTheOldestTriedAgain)
{
    // Ever new addresses that fail for good, as icons of servers a host keeps announcing.
    PictureHttpServer server;
    // None of these addresses is served, so each load fails and adds its address to the list.
    const auto address = [&](int n) { return server.url("/icon-" + QByteArray::number(n) + ".png"); };
    int completed = 0;
    // The bound is inclusive and gives one address more than the list holds: with room for 1024,
    // addresses 0 to 1024 are 1025, and the last one pushes out address 0.
    for (int n = 0; n <= ImageLoader::kMaxFailedAddresses; ++n)
        ImageLoader::shared().load(address(n), {}, {}, [&](const LoadResult&) { ++completed; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed == ImageLoader::kMaxFailedAddresses + 1; }, 120000));
    EXPECT_FALSE(ImageLoader::shared().hasFailed(address(0)));
    EXPECT_TRUE(ImageLoader::shared().hasFailed(address(1)));
    EXPECT_TRUE(ImageLoader::shared().hasFailed(address(ImageLoader::kMaxFailedAddresses)));
    // Address 1 has to be checked before address 0 is loaded again. That second load fails too and
    // is entered anew, which in a full list pushes out the oldest entry, by then address 1.
    EXPECT_TRUE(load(address(1)).image.isNull());
    EXPECT_EQ(server.requestCount("/icon-1.png"), 1) << "a later one is still answered from the list";
    EXPECT_TRUE(load(address(0)).image.isNull());
    EXPECT_EQ(server.requestCount("/icon-0.png"), 2) << "the oldest is tried again";
}

TEST_F(ImageLoaderTest, ADownloadPastTheLargestSizeFailsForGoodAndASmallerOneLoads)
{
    // 1024 * 1024 is the 1048576 named in the error text below.
    ImageLoader::shared().setMaximumDownloadBytes(1024 * 1024);
    const QByteArray picture = testsupport::encoded(testsupport::markedPicture({64, 48}));
    PictureHttpServer server;
    server.serve("/small.jpg", picture);
    // The same picture followed by bytes a decoder ignores, past the limit.
    server.serve("/big.jpg", picture + QByteArray(2 * 1024 * 1024, '\0'));

    EXPECT_FALSE(load(server.url("/small.jpg")).image.isNull());
    // The body starts with a complete picture, so a loader that stopped at the limit and decoded
    // what it had would succeed; the null image shows that the size alone makes it fail.
    const LoadResult big = load(server.url("/big.jpg"));
    EXPECT_TRUE(big.image.isNull());
    EXPECT_EQ(big.error, QStringLiteral("more than 1048576 bytes"));
    EXPECT_TRUE(ImageLoader::shared().hasFailed(server.url("/big.jpg")));
}

TEST_F(ImageLoaderTest, AtMostSixDownloadsRunAndCancelledLoadsNeverComplete)
{
    PictureHttpServer server;
    const QByteArray jpeg = testsupport::encoded(testsupport::markedPicture({32, 32}));
    // Counts completions that carry a picture; a null image adds nothing.
    int done = 0;
    std::vector<imageloader::LoadOperationPtr> operations;
    for (int i = 0; i < 10; ++i) {
        const QByteArray path = "/p" + QByteArray::number(i) + ".jpg";
        server.serve(path, jpeg);
        // Held answers keep the downloads running, so those over the limit pile up in the queue
        // and can be counted.
        server.hold(path);
        operations.push_back(ImageLoader::shared().load(server.url(path), {}, {}, [&](const LoadResult& r) {
            done += r.image.isNull() ? 0 : 1;
        }));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.heldNow() == 6; }, 5000));
    // Gives a seventh download time to show up before the count is taken again.
    QTest::qWait(200);
    EXPECT_EQ(server.heldNow(), 6);
    EXPECT_EQ(ImageLoader::shared().runningDownloads(), 6);

    // One load is cancelled in each state, running and queued, which leaves 10 - 2 = 8 to
    // complete.
    operations[0]->cancel(); // a running one
    operations[9]->cancel(); // a waiting one
    // Releasing has to be repeated: as slots become free, queued loads start and their answers are
    // held in turn. The short wait runs the event loop so that they can start.
    while (server.heldNow() > 0 || ImageLoader::shared().runningDownloads() > 0) {
        server.release();
        QTest::qWait(20);
        if (done >= 8)
            break;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == 8; }, 5000));
    // Leaves time for a stray completion of a cancelled load, which would raise the count above 8.
    QTest::qWait(100);
    EXPECT_EQ(done, 8);
    EXPECT_EQ(server.mostHeldAtOnce(), 6);
    // The queued load was cancelled before its turn, so its request was never sent.
    EXPECT_EQ(server.requestCount("/p9.jpg"), 0);
    EXPECT_EQ(ImageLoader::shared().runningDownloads(), 0);
}

TEST_F(ImageLoaderTest, AFiftyMegapixelJpegDecodesAtScreenSizeInLittleMemory)
{
    const QString path = dir.filePath("big.jpg");
    // 8660 x 5774 is about 50 million pixels, so a full decode at four bytes a pixel would take
    // some 200 MB. The limit of 60 MB below can therefore hold only if the picture is reduced or
    // cut while decoding.
    ASSERT_TRUE(testsupport::ffmpegJpeg(path, {8660, 5774}));
    // Taken after the picture is made, so that only the two loads count towards the growth.
    const qint64 before = processmemory::peakResident();
    ASSERT_GT(before, 0);
    const LoadResult r = load(QUrl::fromLocalFile(path), {2048, 2048});
    ASSERT_FALSE(r.image.isNull()) << r.error.toStdString();
    EXPECT_EQ(r.fullSize, QSize(8660, 5774));
    EXPECT_EQ(r.image.width(), 2048);
    // The region is as large as the size asked for, so it comes back unscaled, which tests cutting
    // out without reduction.
    const LoadResult region = load(QUrl::fromLocalFile(path), {1920, 1080}, QRect(4000, 2000, 1920, 1080));
    ASSERT_FALSE(region.image.isNull());
    EXPECT_EQ(region.image.size(), QSize(1920, 1080));
    const qint64 growth = processmemory::peakResident() - before;
    EXPECT_LT(growth, 60LL * 1024 * 1024) << "peak grew by " << growth / (1024 * 1024) << " MB";
}
