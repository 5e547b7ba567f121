/*
 * Exercises cover loading from outside: a picture comes from a file, a thumbnail source or a small
 * local HTTP server, is reduced to fit 256 pixels and is written to the temporary folder. Most
 * tests attach a recorder to a cover, call load(), run the event loop until the loading state
 * ends, then compare the recorded states and inspect the resulting file. Results may be delivered
 * from other threads while states are reported on the main thread, so waiting has to process
 * events. The fixture keeps source pictures in a directory of their own, which lets tests tell
 * sources from results.
 */
#include "platform/image/ImageDecoding.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "platform/foundation/AppHome.h"

#include "support/TestHome.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMetaProperty>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

// Runs the event loop until `done` holds or a generous limit has passed.
template <typename Pred>
bool waitUntil(Pred done)
{
    QDeadlineTimer deadline(15000);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running any events.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // State changes made for the main thread arrive as events; sleeping alone would never let
        // them through and the wait would run into its limit.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

QImage solid(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too. The file is flushed and closed when it goes out of
    // scope.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // An unreadable file and an empty one both give an empty array, so callers compare against
    // bytes known not to be empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG whose stored picture is `image` and whose EXIF orientation says
// "rotate 90 degrees clockwise to show" (orientation 6).
QByteArray jpegRotatedClockwise(const QImage& image)
{
    const QByteArray jpeg = encode(image, "jpg");
    // The lengths are passed explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8); // big-endian, first directory at 8
    tiff += QByteArray("\x00\x01", 2);                // one entry
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12); // Orientation = 6
    tiff += QByteArray("\x00\x00\x00\x00", 4);        // no next directory
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    // The length field counts its own two bytes but not the marker before it. Here the payload is
    // 6 + 8 + 2 + 12 + 4 = 32 bytes, so 34 is written, high byte first.
    const int length = payload.size() + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char((length >> 8) & 0xff);
    app1 += char(length & 0xff);
    app1 += payload;
    // The segment goes in directly after the two-byte start marker, ahead of everything the
    // encoder wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QStringList temporaryFiles()
{
    // QDir sorts by name, so equal lists before and after a load mean that no file name was added
    // or lost. A folder that does not exist gives an empty list.
    return QDir(foundation::AppHome::tmpPath()).entryList(QDir::Files);
}

// A thumbnail source that keeps the completion until the test delivers.
class DeferredThumbnailURL : public KNThumbnailURL {
public:
    QString string() const override { return QStringLiteral("test://thumbnail"); }
    void generateURLWithCompletion(URLCompletion completion) override { completion(QUrl(), QString()); }
    void getThumbnailWithCompletion(ThumbnailCompletion completion) override
    {
        // Counted because a second request would silently replace the pending completion; the
        // count is what shows that load() did not ask twice.
        ++requests;
        pending = std::move(completion);
    }
    int requests = 0;
    ThumbnailCompletion pending;
};

// Every value the "state" property takes, seen through its notify signal.
class StateRecorder {
public:
    explicit StateRecorder(KNCoverArt* cover)
        : m_cover(cover)
    {
        // Goes through the meta-object to prove that "state" is a declared property with a notify
        // signal, as a binding would need.
        const QMetaObject* meta = cover->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty("state"));
        EXPECT_TRUE(property.hasNotifySignal());
        // With the cover as context object the handler runs in the cover's thread and the
        // connection ends with the cover. It reads the value when the signal arrives. The lambda
        // holds the recorder's address, so no state change may follow once the recorder is gone.
        QObject::connect(cover, &KNCoverArt::stateChanged, cover,
                         [this]() { states.push_back(m_cover->property("state").toInt()); });
    }
    std::vector<int> states;

private:
    KNCoverArt* m_cover;
};

class CoverArtTest : public ::testing::Test {
protected:
    // Only builds the path, so it also serves for a file that is meant to be missing.
    QString sourcePath(const QString& name) const { return m_sources.filePath(name); }

    QString writeSource(const QString& name, const QByteArray& bytes) const
    {
        const QString path = sourcePath(name);
        // A failed write marks the test as failed but does not stop it; the path is returned
        // either way.
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Loads `cover` and waits for it to leave the loading state.
    static void loadAndWait(const KNCoverArtPtr& cover)
    {
        cover->load();
        // Relies on load() having entered the loading state before it returns; otherwise the wait
        // would end at once. The assertion leaves only this helper, so the calling test carries on
        // after a timeout and has to check the state itself.
        ASSERT_TRUE(waitUntil([&] { return cover->state() != KNCoverArt::StateLoading; }));
    }

    testsupport::TestHome m_home;
    QTemporaryDir m_sourceDir;
    // Must stay below m_sourceDir: members are initialised in order of declaration, and this one
    // reads that one's path.
    QDir m_sources {m_sourceDir.path()};
};

} // namespace

TEST_F(CoverArtTest, FactoriesRefuseMissingSources)
{
    // A null source gives no cover, with or without a mini icon.
    EXPECT_EQ(KNCoverArt::coverWithUrl(nullptr), nullptr);
    EXPECT_EQ(KNCoverArt::coverWithUrl(nullptr, QStringLiteral("%icons%/folderSmall.png")), nullptr);
    EXPECT_EQ(KNCoverArt::coverWithPath(QString()), nullptr);
    EXPECT_EQ(KNCoverArt::coverWithPath(QStringLiteral("")), nullptr);

    auto url = std::make_shared<DeferredThumbnailURL>();
    const KNCoverArtPtr folder = KNCoverArt::coverWithUrl(url, QStringLiteral("%icons%/folderSmall.png"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->url(), url);
    EXPECT_EQ(folder->miniIcon(), QStringLiteral("%icons%/folderSmall.png"));
    // Making a cover asks its source for nothing; work begins with load().
    EXPECT_EQ(folder->state(), KNCoverArt::StateNotLoaded);

    // The factory takes the path although no picture was written there. A missing file shows only
    // when the cover is loaded, as UnusablePicturesFail checks.
    const KNCoverArtPtr art = KNCoverArt::coverWithPath(QStringLiteral("/music/cover.jpg"));
    ASSERT_NE(art, nullptr);
    EXPECT_EQ(art->albumArtFile(), QStringLiteral("/music/cover.jpg"));
    EXPECT_EQ(art->url(), nullptr);
    EXPECT_TRUE(art->file().isNull());
}

// The album art file belongs to the item's record: other lists and the music
// player read it after the cover is made, so it must stay where it is.
TEST_F(CoverArtTest, AlbumArtFileLoadsAndStaysInPlace)
{
    struct Case {
        const char* name;
        QSize size;
    };
    // One size is above the 256 limit and one below it. The small one is the delicate case:
    // needing no reduction, it could be handed out as the source itself, which the checks on path
    // and bytes rule out.
    for (const Case& c : {Case {"reduced", QSize(1000, 600)}, Case {"kept as it is", QSize(200, 120)}}) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encode(solid(c.size.width(), c.size.height()), "png");
        const QString source = writeSource(QStringLiteral("%1.png").arg(c.name), bytes);
        const KNCoverArtPtr cover = KNCoverArt::coverWithPath(source);
        // Attached before load(), since a recorder sees changes only and would miss the step to
        // the loading state.
        StateRecorder recorder(cover.get());

        loadAndWait(cover);

        EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateLoading, KNCoverArt::StateLoaded}));
        ASSERT_FALSE(cover->file().isEmpty());
        EXPECT_TRUE(cover->file().startsWith(foundation::AppHome::tmpPath() + QLatin1Char('/')));
        EXPECT_NE(cover->file(), source);
        EXPECT_EQ(QImage(cover->file()).size(), imagedecoding::fitWithin(c.size, 256));
        EXPECT_EQ(readFile(source), bytes) << "the source must be left untouched";
    }
}

TEST_F(CoverArtTest, CoversAreReducedToTheLongerSide)
{
    struct Case {
        const char* name;
        QSize size;
        const char* format;
        QSize expected;
    };
    // The longer side becomes 256 and the other is rounded: 600 * 256 / 1000 = 153.6 gives 154,
    // and 200 * 256 / 300 = 170.7 gives 171. For the strip 2 * 256 / 3000 is about 0.17, which
    // would round to an image without height, so a side never drops below 1.
    const std::vector<Case> cases {
        {"landscape", QSize(1000, 600), "png", QSize(256, 154)},
        {"portrait, only the height is above", QSize(200, 300), "png", QSize(171, 256)},
        {"portrait jpeg", QSize(600, 1000), "jpg", QSize(154, 256)},
        {"thin strip", QSize(3000, 2), "png", QSize(256, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString source = writeSource(QStringLiteral("%1.%2").arg(c.name, c.format),
                                           encode(solid(c.size.width(), c.size.height()), c.format));
        const QString result = KNCoverArt::resizeAndCopyImageAtPath(source);
        ASSERT_FALSE(result.isEmpty());
        QImageReader reader(result);
        // The result is PNG whatever the source was; the JPEG case shows that the format is
        // converted and not carried over.
        EXPECT_EQ(reader.format(), QByteArray("png"));
        EXPECT_EQ(reader.size(), c.expected);
        // The copying form leaves its source alone, unlike resizeAndMoveImageAtPath, which takes
        // it away.
        EXPECT_TRUE(QFile::exists(source));
    }
}

TEST_F(CoverArtTest, ReductionAppliesTheStoredOrientation)
{
    // Stored 400x200: left half red, right half blue; shown turned clockwise,
    // the left half becomes the top.
    QImage stored = solid(400, 200, Qt::blue);
    // The temporary painter is destroyed at the end of this statement, so painting has finished
    // before the image is encoded.
    QPainter(&stored).fillRect(0, 0, 200, 200, Qt::red);
    const QString source = writeSource(QStringLiteral("rotated.jpg"), jpegRotatedClockwise(stored));
    const KNCoverArtPtr cover = KNCoverArt::coverWithPath(source);

    loadAndWait(cover);

    ASSERT_EQ(cover->state(), KNCoverArt::StateLoaded);
    const QImage shown(cover->file());
    // Turned, 400x200 becomes 200x400, and halving by the longer side leaves 128x256 (200 * 256 /
    // 400 = 128). Without the turn it would be 256x128.
    ASSERT_EQ(shown.size(), QSize(128, 256));
    // The colours meet at row 128. Rows 32 and 224 lie well inside the two halves, away from the
    // blur that scaling and JPEG leave at the border.
    const QColor top = shown.pixelColor(64, 32);
    const QColor bottom = shown.pixelColor(64, 224);
    // Limits instead of exact values, because JPEG is lossy and shifts pure red and blue slightly.
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 60);
}

TEST_F(CoverArtTest, SmallDeliveredFileIsMovedUnchanged)
{
    const QByteArray bytes = encode(solid(256, 256), "jpg");
    // Exactly 256 on both sides still counts as small, so this also pins the edge of the limit.
    const QString delivered = writeSource(QStringLiteral("delivered.jpg"), bytes);

    const QString result = KNCoverArt::resizeAndMoveImageAtPath(delivered);

    ASSERT_FALSE(result.isEmpty());
    // Equal bytes prove that the file was moved as it was: decoding and saving again would have
    // produced a PNG.
    EXPECT_EQ(readFile(result), bytes);
    EXPECT_FALSE(QFile::exists(delivered));
}

TEST_F(CoverArtTest, UnusablePicturesFail)
{
    // A real grey JPEG just above the pixel cap. The reader would decode it
    // at a fraction of its size, far below Qt's own allocation limit, so only
    // the cap refuses it.
    const QSize overCap(8200, 8000);
    // 8200 * 8000 is 65.6 million pixels. If the cap is ever raised beyond that, this stops the
    // test instead of letting the huge case check nothing.
    ASSERT_GT(qint64(overCap.width()) * overCap.height(), imagedecoding::kMaxImagePixels);
    QImage grey(overCap, QImage::Format_Grayscale8);
    grey.fill(128);
    const QByteArray huge = encode(grey, "jpg");
    // Frees the raw picture, about 65.6 MB at one byte per pixel, before the covers are loaded.
    grey = QImage();
    struct Case {
        const char* name;
        QByteArray bytes; // empty: no file at all
    };
    // The cases fail at different stages: no file, no recognisable format, a PNG whose header
    // survives in the first 80 bytes while its picture data is cut off, and a valid picture that
    // is too large.
    const std::vector<Case> cases {
        {"missing.png", QByteArray()},
        {"garbage.png", QByteArray("this is not a picture at all")},
        {"truncated.png", encode(solid(400, 400), "png").left(80)},
        {"huge.jpg", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.bytes.isEmpty() ? sourcePath(QString::fromLatin1(c.name))
                                               : writeSource(QString::fromLatin1(c.name), c.bytes);
        if (c.bytes == huge) {
            // Shows that the file is a readable JPEG of the intended size, so its failure comes
            // from the cap and not from a bad encoding.
            ASSERT_EQ(QImageReader(path).size(), overCap) << "the header must tell the size";
        }
        // Taken before the load, so that a partly written result left behind by a failure would
        // show up.
        const QStringList before = temporaryFiles();
        const KNCoverArtPtr cover = KNCoverArt::coverWithPath(path);
        StateRecorder recorder(cover.get());

        loadAndWait(cover);

        EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateLoading, KNCoverArt::StateFailed}));
        EXPECT_TRUE(cover->file().isEmpty());
        EXPECT_EQ(temporaryFiles(), before);
        // A failed cover is not tried again.
        cover->load();
        // Another attempt would have reported the loading state as a third entry.
        EXPECT_EQ(recorder.states.size(), 2u);
    }
}

// Rows and their covers may be made on pool threads; the state must still be
// reported on the main thread, where lists watch it.
TEST_F(CoverArtTest, CoverMadeOnAPoolThreadReportsOnTheMainThread)
{
    const QString source = writeSource(QStringLiteral("art.png"), encode(solid(300, 300), "png"));
    KNCoverArtPtr cover;
    QThread* madeOn = nullptr;
    // Set last on the pool thread and read first on the main thread, so once it is seen as true,
    // cover and madeOn are visible as well.
    std::atomic<bool> made {false};
    // The task writes to locals of this test by reference, so they may be read only after the wait
    // below has succeeded.
    QThreadPool::globalInstance()->start([&] {
        cover = KNCoverArt::coverWithPath(source);
        madeOn = QThread::currentThread();
        made = true;
    });
    ASSERT_TRUE(waitUntil([&] { return made.load(); }));
    ASSERT_NE(cover, nullptr);
    // Makes sure that the factory really ran elsewhere; otherwise the thread check after it would
    // prove nothing.
    ASSERT_NE(madeOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(cover->thread(), QCoreApplication::instance()->thread());

    // The recorder's connection runs in the cover's thread, so it only sees
    // the changes when that thread is the main thread.
    StateRecorder recorder(cover.get());
    loadAndWait(cover);
    // One more turn of the loop, so that a surplus state change still in the queue would be
    // recorded too.
    QCoreApplication::processEvents();

    EXPECT_EQ(cover->state(), KNCoverArt::StateLoaded);
    EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateLoading, KNCoverArt::StateLoaded}));
}

TEST_F(CoverArtTest, LoadWhileLoadingDoesNothing)
{
    auto url = std::make_shared<DeferredThumbnailURL>();
    const KNCoverArtPtr cover = KNCoverArt::coverWithUrl(url);
    StateRecorder recorder(cover.get());

    cover->load();
    cover->load();
    // The second load() found the cover loading and did not reach the source.
    EXPECT_EQ(url->requests, 1);
    EXPECT_EQ(cover->state(), KNCoverArt::StateLoading);

    // Delivered as an image from another thread, as the library sources do.
    QThread* deliverer = QThread::create([&] { url->pending(QUrl(), solid(600, 300)); });
    deliverer->start();
    deliverer->wait();
    delete deliverer;
    ASSERT_TRUE(waitUntil([&] { return cover->state() != KNCoverArt::StateLoading; }));

    EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateLoading, KNCoverArt::StateLoaded}));
    EXPECT_EQ(QImage(cover->file()).size(), QSize(256, 128));
    cover->load();
    EXPECT_EQ(url->requests, 1) << "a loaded cover is not fetched again";
}

TEST_F(CoverArtTest, LoadAgainWhenTheFileWasDeleted)
{
    const QString source = writeSource(QStringLiteral("art.png"), encode(solid(300, 300), "png"));
    const KNCoverArtPtr cover = KNCoverArt::coverWithPath(source);
    loadAndWait(cover);
    const QString first = cover->file();
    ASSERT_TRUE(QFile::exists(first));
    // Attached after the first load, so that it records the second one alone.
    StateRecorder recorder(cover.get());

    // The folder goes along with its files, so the second load also depends on it being made
    // again.
    QDir(foundation::AppHome::tmpPath()).removeRecursively(); // the temporary folder was emptied
    loadAndWait(cover);

    // The cover notices that its file is gone and first falls back to not loaded, which gives
    // three states where a first load gives two. While the file exists, a loaded cover ignores
    // load().
    EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateNotLoaded, KNCoverArt::StateLoading,
                                                  KNCoverArt::StateLoaded}));
    EXPECT_TRUE(QFile::exists(cover->file()));
}

TEST_F(CoverArtTest, DescriptorOwnsItsFile)
{
    const QString source = writeSource(QStringLiteral("art.png"), encode(solid(500, 500), "png"));
    KNCoverArtPtr cover = KNCoverArt::coverWithPath(source);
    loadAndWait(cover);
    const QString file = cover->file();
    ASSERT_TRUE(QFile::exists(file));

    // Drops the last reference. The file must be gone as soon as this returns, since no events run
    // before the check; the source is not the cover's to delete.
    cover.reset();

    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QFile::exists(source));
}

TEST_F(CoverArtTest, DescriptorGoneBeforeTheResultLeavesNoFile)
{
    auto url = std::make_shared<DeferredThumbnailURL>();
    KNCoverArtPtr cover = KNCoverArt::coverWithUrl(url);
    cover->load();
    // Taken while the request is still open, so the list holds nothing from this cover.
    const QStringList before = temporaryFiles();

    cover.reset();
    // The completion lives in the source, which outlives the cover here. It must therefore cope
    // with a cover that no longer exists and leave no result that nobody would delete.
    url->pending(QUrl(), solid(400, 400));
    QCoreApplication::processEvents();

    EXPECT_EQ(temporaryFiles(), before);
}

TEST_F(CoverArtTest, ResultsAreWrittenAsPNG)
{
    // A null image gives a null path instead of an empty picture file.
    EXPECT_TRUE(KNCoverArt::resizeAndSaveImage(QImage()).isNull());

    const QString large = KNCoverArt::resizeAndSaveImage(solid(512, 1024));
    ASSERT_FALSE(large.isEmpty());
    EXPECT_EQ(QImageReader(large).format(), QByteArray("png"));
    EXPECT_EQ(QImage(large).size(), QSize(128, 256));

    const QString small = KNCoverArt::resizeAndSaveImage(solid(40, 30, Qt::red));
    ASSERT_FALSE(small.isEmpty());
    const QImage kept(small);
    EXPECT_EQ(kept.size(), QSize(40, 30));
    // An exact colour match is possible because PNG is lossless; compare the limits used for the
    // JPEG above.
    EXPECT_EQ(kept.pixelColor(5, 5), QColor(Qt::red));
    // Each result has its own name, so one cover's file cannot overwrite another's.
    EXPECT_NE(large, small);
}

namespace {

// Serves one PNG at "/cover.png" and 404 elsewhere, on 127.0.0.1 only.
class PictureServer {
public:
    explicit PictureServer(QByteArray body)
        : m_body(std::move(body))
    {
        // The server lives on the test's own thread, so it accepts and answers only while the
        // event loop runs, which loadAndWait sees to.
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer per connection, kept alive by the readyRead lambda and released with
                // the socket.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request]() {
                    request->append(socket->readAll());
                    // A request may arrive in pieces; the blank line marks the end of its headers,
                    // and nothing is answered before that.
                    if (!request->contains("\r\n\r\n"))
                        return;
                    // The space after the path is part of the match, so a longer path that merely
                    // begins with /cover.png gets the 404.
                    const bool found = request->startsWith("GET /cover.png ");
                    const QByteArray body = found ? m_body : QByteArray("not here");
                    socket->write((found ? "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n"
                                         : "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n")
                                  + QByteArray("Content-Length: ") + QByteArray::number(body.size())
                                  + "\r\nConnection: close\r\n\r\n" + body);
                    // Closes only after the queued bytes have been written. The disconnected
                    // signal then deletes the socket.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // Port 0 lets the system pick a free port, so parallel runs do not collide; address() asks
        // for the number afterwards.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString address(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    QTcpServer m_server;
    QByteArray m_body;
};

} // namespace

TEST_F(CoverArtTest, HttpThumbnailsAreFetchedAndReduced)
{
    PictureServer server(encode(solid(512, 384), "png"));
    struct Case {
        const char* path;
        int state;
    };
    // The first picture halves from 512x384 to 256x192. The second case gets a 404 with a text
    // body, which must end as a failure without a file.
    for (const Case& c : {Case {"/cover.png", KNCoverArt::StateLoaded}, Case {"/gone.png", KNCoverArt::StateFailed}}) {
        SCOPED_TRACE(c.path);
        const KNCoverArtPtr cover = KNCoverArt::coverWithUrl(KNHTTPThumbnailURL::initWithString(server.address(c.path)));
        ASSERT_NE(cover, nullptr);
        StateRecorder recorder(cover.get());

        loadAndWait(cover);

        EXPECT_EQ(recorder.states, (std::vector<int> {KNCoverArt::StateLoading, c.state}));
        if (c.state == KNCoverArt::StateLoaded) {
            EXPECT_EQ(QImage(cover->file()).size(), QSize(256, 192));
        } else {
            EXPECT_TRUE(cover->file().isEmpty());
        }
    }
}
