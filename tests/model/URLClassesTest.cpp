// The source-independent URL classes: any address, http(s) addresses and
// thumbnails downloaded over http.
#include "model/KNAnyURL.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/AppHome.h"

#include "support/TestHome.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An address that is valid as it stands is kept byte for byte (stored forms
// do not change); one that is not has only what is invalid where it stands
// encoded, so that what the players are handed is an address they can fetch.
TEST(URLClasses, AddressTable)
{
    const struct {
        const char* text;
        bool any;            // accepted by KNAnyURL
        bool http;           // accepted by KNHTTPURL
        const char* stored;  // the string kept when accepted
        const char* fetched; // url(), encoded, when it differs from `stored`
    } cases[] = {
        {"https://example.com/a.mp4", true, true, "https://example.com/a.mp4", nullptr},
        {"http://example.com:8080/a.mp4?x=1#t", true, true, "http://example.com:8080/a.mp4?x=1#t", nullptr},
        {"HTTP://example.com/a.mp4", true, false, "HTTP://example.com/a.mp4", "http://example.com/a.mp4"}, // scheme compared as written
        {"Https://example.com/a.mp4", true, false, "Https://example.com/a.mp4", "https://example.com/a.mp4"},
        {"rtsp://camera.local:554/live", true, false, "rtsp://camera.local:554/live", nullptr},
        {"mms://media.example/x", true, false, "mms://media.example/x", nullptr},
        // Valid as they stand: kept byte for byte.
        {"http://example.com/caf%C3%A9%20au%20lait.mp4?a=%2F&b=1#t", true, true,
         "http://example.com/caf%C3%A9%20au%20lait.mp4?a=%2F&b=1#t", nullptr},
        {"http://[fe80::1]:8080/live.ts", true, true, "http://[fe80::1]:8080/live.ts", nullptr},
        {"rtsp://user:pa%40ss@10.0.0.2:554/stream?ch=2", true, false, "rtsp://user:pa%40ss@10.0.0.2:554/stream?ch=2", nullptr},
        {"http://example.com/caf\u00e9.mp4", true, true, "http://example.com/caf\u00e9.mp4", "http://example.com/caf%C3%A9.mp4"},
        // Not valid as they stand: only what is invalid where it stands is encoded.
        {"http://example.com/a b.mp4", true, true, "http://example.com/a%20b.mp4", nullptr},
        {"rtsp://h/a b", true, false, "rtsp://h/a%20b", nullptr},
        {"HTTP://example.com/a b.mp4", true, false, "HTTP://example.com/a%20b.mp4", "http://example.com/a%20b.mp4"},
        {"http://example.com/My Films/a b.mp4?q=x y&n=1#at 5", true, true,
         "http://example.com/My%20Films/a%20b.mp4?q=x%20y&n=1#at%205", nullptr},
        {"http://[::1]:8080/live stream.ts", true, true, "http://[::1]:8080/live%20stream.ts", nullptr},
        {"http://user:pass@example.com/My Videos/film.mp4", true, true,
         "http://user:pass@example.com/My%20Videos/film.mp4", nullptr},
        {"http://example.com/100% sure.mp4", true, true, "http://example.com/100%25%20sure.mp4", nullptr},
        {"http://example.com/caf\u00e9 1.mp4", true, true, "http://example.com/caf%C3%A9%201.mp4", nullptr},
        {"http://b\u00fccher.example/x y.mp4", true, true, "http://xn--bcher-kva.example/x%20y.mp4", nullptr},
        {"example.com/a.mp4", false, false, "", nullptr},   // no scheme
        {"not a url", false, false, "", nullptr},           // encoded, still no scheme
        {"", false, false, "", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto any = KNAnyURL::initWithString(text);
        const auto http = KNHTTPURL::initWithString(text);
        const auto thumb = KNHTTPThumbnailURL::initWithString(text);
        EXPECT_EQ(bool(any), c.any) << c.text;
        EXPECT_EQ(bool(http), c.http) << c.text;
        EXPECT_EQ(bool(thumb), c.http) << c.text; // the thumbnail class takes the http rule
        if (any) {
            EXPECT_EQ(any->string().toStdString(), c.stored) << c.text;
            EXPECT_EQ(any->url().toEncoded().toStdString(), c.fetched ? c.fetched : c.stored) << c.text;
            // Every part is where it was typed: a fetchable address.
            EXPECT_TRUE(any->url().isValid()) << c.text;
            EXPECT_FALSE(any->url().host().isEmpty()) << c.text;
        }
        if (http) {
            EXPECT_EQ(http->string().toStdString(), c.stored) << c.text;
            EXPECT_EQ(http->url(), any->url()) << c.text;
            EXPECT_EQ(thumb->string(), http->string()) << c.text;
        }
        // The stored string is accepted again, unchanged.
        if (any) {
            EXPECT_EQ(KNAnyURL::initWithString(any->string())->string(), any->string()) << c.text;
        }
        if (http) {
            EXPECT_EQ(KNHTTPURL::initWithString(http->string())->string(), http->string()) << c.text;
        }
    }
    EXPECT_EQ(KNAnyURL::initWithString(QString()), nullptr);
    EXPECT_EQ(KNHTTPURL::initWithString(QString()), nullptr);
}

TEST(URLClasses, GenerateURLCompletesAtOnceWithoutToken)
{
    const QString address = QStringLiteral("https://example.com/a.mp4");
    std::vector<std::shared_ptr<KNURL>> urls {KNAnyURL::initWithString(address), KNHTTPURL::initWithString(address),
                                              KNHTTPThumbnailURL::initWithString(address)};
    for (const auto& url : urls) {
        ASSERT_TRUE(url);
        bool called = false;
        url->generateURLWithCompletion([&](const QUrl& playable, const QString& token) {
            called = true;
            EXPECT_EQ(playable, QUrl(address));
            EXPECT_TRUE(token.isNull());
        });
        EXPECT_TRUE(called);
    }
}

// A tiny HTTP server on 127.0.0.1: "/image.png" answers with a picture,
// "/missing.png" with 404, "/stall.png" accepts the request and never answers.
class TinyHTTPServer : public QObject {
public:
    QByteArray image;
    int stalledRequests = 0;

    TinyHTTPServer()
    {
        QImage picture(4, 3, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&image);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }

    QString address(const char* path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path));
    }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QByteArray path = request.split(' ').value(1);
        if (path == "/image.png") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(image.size())
                          + "\r\nConnection: close\r\n\r\n" + image);
            socket->disconnectFromHost();
        } else if (path == "/stall.png") {
            ++stalledRequests;
        } else if (path == "/endless.png") {
            // No length, and a body that never ends.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + image);
            auto* more = new QTimer(socket);
            connect(more, &QTimer::timeout, socket, [socket] {
                if (socket->bytesToWrite() < 4 * 1024 * 1024)
                    socket->write(QByteArray(1024 * 1024, 'x'));
            });
            more->start(1);
        } else {
            const QByteArray body = "<html>not found</html>";
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

// What a thumbnail block saw; filled on the download thread.
struct Delivery {
    QMutex mutex;
    bool called = false;
    QString filePath;
    bool fileExistedInBlock = false;
    QByteArray content;
    bool imageNull = true;
    bool onMainThread = true;
};

KNThumbnailURL::ThumbnailCompletion recordInto(const std::shared_ptr<Delivery>& delivery)
{
    return [delivery](const QUrl& fileURL, const QImage& image) {
        QMutexLocker lock(&delivery->mutex);
        delivery->called = true;
        delivery->filePath = fileURL.toLocalFile();
        QFile file(delivery->filePath);
        delivery->fileExistedInBlock = !fileURL.isEmpty() && file.exists();
        if (delivery->fileExistedInBlock && file.open(QIODevice::ReadOnly))
            delivery->content = file.readAll();
        delivery->imageNull = image.isNull();
        delivery->onMainThread = QThread::currentThread() == qApp->thread();
    };
}

bool waitUntil(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 20000);
}

bool called(const std::shared_ptr<Delivery>& delivery)
{
    QMutexLocker lock(&delivery->mutex);
    return delivery->called;
}

TEST(HTTPThumbnailURL, DeliversDownloadAsTemporaryFileOffTheMainThread)
{
    testsupport::TestHome home;
    TinyHTTPServer server;
    const auto thumb = KNHTTPThumbnailURL::initWithString(server.address("/image.png"));
    ASSERT_TRUE(thumb);
    auto delivery = std::make_shared<Delivery>();
    thumb->getThumbnailWithCompletion(recordInto(delivery));
    EXPECT_EQ(thumb->downloadTasksList().size(), 1);

    ASSERT_TRUE(waitUntil([&] { return called(delivery); }));
    QMutexLocker lock(&delivery->mutex);
    EXPECT_TRUE(delivery->fileExistedInBlock);
    EXPECT_EQ(delivery->content, server.image);
    EXPECT_TRUE(delivery->imageNull);
    EXPECT_FALSE(delivery->onMainThread);
    EXPECT_EQ(QFileInfo(delivery->filePath).absolutePath(), QFileInfo(foundation::AppHome::tmpPath()).absoluteFilePath());
    const QString path = delivery->filePath;
    lock.unlock();

    // The file lives only while the block runs; the task leaves the list on
    // the main thread.
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(path); }));
    EXPECT_TRUE(waitUntil([&] { return thumb->downloadTasksList().isEmpty(); }));
}

TEST(HTTPThumbnailURL, ErrorStatusIsAFailure)
{
    testsupport::TestHome home;
    TinyHTTPServer server;
    const auto thumb = KNHTTPThumbnailURL::initWithString(server.address("/missing.png"));
    auto delivery = std::make_shared<Delivery>();
    thumb->getThumbnailWithCompletion(recordInto(delivery));
    ASSERT_TRUE(waitUntil([&] { return called(delivery); }));
    QMutexLocker lock(&delivery->mutex);
    EXPECT_TRUE(delivery->filePath.isEmpty());
    EXPECT_TRUE(delivery->imageNull);
}

TEST(HTTPThumbnailURL, ABodyPastTheLargestSizeIsAFailure)
{
    testsupport::TestHome home;
    TinyHTTPServer server;
    const auto thumb = KNHTTPThumbnailURL::initWithString(server.address("/endless.png"));
    auto delivery = std::make_shared<Delivery>();
    thumb->getThumbnailWithCompletion(recordInto(delivery));
    ASSERT_TRUE(waitUntil([&] { return called(delivery); }));
    QMutexLocker lock(&delivery->mutex);
    EXPECT_TRUE(delivery->filePath.isEmpty());
    EXPECT_TRUE(delivery->imageNull);
}

TEST(HTTPThumbnailURL, UnreachableServerIsAFailure)
{
    testsupport::TestHome home;
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        closedPort = probe.serverPort();
    }
    const auto thumb = KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:%1/x.png").arg(closedPort));
    auto delivery = std::make_shared<Delivery>();
    thumb->getThumbnailWithCompletion(recordInto(delivery));
    ASSERT_TRUE(waitUntil([&] { return called(delivery); }));
    QMutexLocker lock(&delivery->mutex);
    EXPECT_TRUE(delivery->filePath.isEmpty());
}

TEST(HTTPThumbnailURL, DestroyingObjectCancelsDownloadAndStillCallsBlock)
{
    testsupport::TestHome home;
    TinyHTTPServer server;
    auto thumb = KNHTTPThumbnailURL::initWithString(server.address("/stall.png"));
    auto first = std::make_shared<Delivery>();
    auto second = std::make_shared<Delivery>();
    thumb->getThumbnailWithCompletion(recordInto(first));
    thumb->getThumbnailWithCompletion(recordInto(second));
    EXPECT_EQ(thumb->downloadTasksList().size(), 2);
    ASSERT_TRUE(waitUntil([&] { return server.stalledRequests == 2; }));
    EXPECT_FALSE(called(first));

    thumb.reset();
    ASSERT_TRUE(waitUntil([&] { return called(first) && called(second); }));
    for (const auto& delivery : {first, second}) {
        QMutexLocker lock(&delivery->mutex);
        EXPECT_TRUE(delivery->filePath.isEmpty());
        EXPECT_TRUE(delivery->imageNull);
    }
}

TEST(HTTPThumbnailURL, DownloadsOfSeveralObjectsRunSideBySide)
{
    testsupport::TestHome home;
    TinyHTTPServer server;
    auto stalled = KNHTTPThumbnailURL::initWithString(server.address("/stall.png"));
    auto stalledDelivery = std::make_shared<Delivery>();
    stalled->getThumbnailWithCompletion(recordInto(stalledDelivery));

    // Another object's download finishes while the first one hangs, and
    // destroying that other object leaves the hanging one alone.
    auto image = KNHTTPThumbnailURL::initWithString(server.address("/image.png"));
    auto imageDelivery = std::make_shared<Delivery>();
    image->getThumbnailWithCompletion(recordInto(imageDelivery));
    ASSERT_TRUE(waitUntil([&] { return called(imageDelivery); }));
    image.reset();
    {
        QMutexLocker lock(&imageDelivery->mutex);
        EXPECT_EQ(imageDelivery->content, server.image);
    }
    QTest::qWait(50);
    EXPECT_FALSE(called(stalledDelivery));
    EXPECT_EQ(stalled->downloadTasksList().size(), 1);

    stalled.reset();
    EXPECT_TRUE(waitUntil([&] { return called(stalledDelivery); }));
}

} // namespace
