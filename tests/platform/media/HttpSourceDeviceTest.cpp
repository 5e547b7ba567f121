// The byte source of the platform player for addresses with header fields,
// against real servers on loopback: the "Authorization" field follows a
// redirect only to the address's own scheme, host and port (never to another
// port or host); a redirect from https to http, to another scheme, or one
// that never ends fails the open. Reading ahead stops at a window past the
// read position: a large resource nothing reads keeps only the window in
// memory, and reading it through or seeking in it still gives its bytes.
#include "platform/media/HttpSourceDevice.h"

#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using media::HttpSourceDevice;

namespace {

const QMap<QByteArray, QByteArray> kToken = {{"Authorization", "Bearer s3cret"}};

// Opens a device on `url` and waits for the outcome.
bool opens(const QUrl& url, const QMap<QByteArray, QByteArray>& fields = kToken)
{
    HttpSourceDevice device(url, fields);
    std::optional<bool> result;
    device.openWhenReady([&](bool ok) { result = ok; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000)) << url.toString().toStdString();
    return result.value_or(false);
}

class HttpSourceDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath("clip.bin");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(64 * 1024, 'v'));
    }

    QTemporaryDir dir;
    QString file;
};

// Reads `count` bytes from the device's position on, waiting for them to arrive;
// fewer at the end or when nothing comes. `each` sees the device after every read.
QByteArray readBytes(HttpSourceDevice& device, qint64 count, const std::function<void()>& each = {})
{
    QByteArray out;
    while (out.size() < count) {
        if (!QTest::qWaitFor([&] { return device.bytesAvailable() > 0 || device.atEnd(); }, 10000)
            || device.atEnd())
            break;
        out += device.read(qMin<qint64>(count - out.size(), 64 * 1024));
        if (each)
            each();
    }
    return out;
}

// Bytes that tell every offset apart: the little-endian number of each 4-byte word.
QByteArray numberedBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i / 4) >> (8 * (i % 4)));
    return bytes;
}

// What the device may hold at most: the window ahead, what it keeps behind
// the read position, the reply's own buffer and one network read over it.
constexpr qint64 kHeldAtMost = HttpSourceDevice::kReadAhead + HttpSourceDevice::kKeepBehind
                               + HttpSourceDevice::kReplyBuffer + (1 << 20);

} // namespace

TEST_F(HttpSourceDeviceTest, ALargeResourceNothingReadsKeepsOnlyTheWindowInMemory)
{
    // 1 GiB that takes no disk: a file with a hole.
    const QString large = dir.filePath("large.bin");
    QFile out(large);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_TRUE(out.resize(qint64(1) << 30));
    out.close();
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/large.bin", large, "video/mp4");

    HttpSourceDevice device(server.url("/large.bin"), {});
    std::optional<bool> opened;
    device.openWhenReady([&](bool ok) { opened = ok; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, 10000));
    ASSERT_TRUE(*opened);
    EXPECT_EQ(device.size(), qint64(1) << 30);
    // The window fills, and then nothing more is taken while nobody reads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device.bufferedBytes() >= HttpSourceDevice::kReadAhead; }, 10000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return device.bufferedBytes() > kHeldAtMost; }, 1500))
        << device.bufferedBytes() << " bytes held";
    EXPECT_EQ(device.requestCount(), 1);
}

TEST_F(HttpSourceDeviceTest, ReadingThroughAndSeekingGiveEveryByteWithinTheWindow)
{
    const qint64 size = 40 << 20; // more than twice the window
    const QByteArray bytes = numberedBytes(size);
    const QString numbered = dir.filePath("numbered.bin");
    QFile out(numbered);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), size);
    out.close();
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/numbered.bin", numbered, "video/mp4");

    qint64 mostHeld = 0;
    auto note = [&](const HttpSourceDevice& device) { mostHeld = qMax(mostHeld, device.bufferedBytes()); };
    {
        SCOPED_TRACE("read through");
        HttpSourceDevice device(server.url("/numbered.bin"), {});
        std::optional<bool> opened;
        device.openWhenReady([&](bool ok) { opened = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.value_or(false); }, 10000));
        const QByteArray read = readBytes(device, size + 1, [&] { note(device); });
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes) << "every byte, in order";
        EXPECT_TRUE(device.atEnd());
        EXPECT_EQ(device.requestCount(), 1) << "a paused reply goes on, it is not asked again";
    }
    {
        SCOPED_TRACE("seeks");
        HttpSourceDevice device(server.url("/numbered.bin"), {});
        std::optional<bool> opened;
        device.openWhenReady([&](bool ok) { opened = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened.value_or(false); }, 10000));
        struct Seek {
            qint64 to;
            int requestsAfter; // a seek outside what the device holds asks again
        };
        const Seek seeks[] = {
            {30 << 20, 2},       // far ahead of the window
            {(30 << 20) + (4 << 20), 2}, // ahead, within the window of the new request
            {100, 3},            // back before all that is held
            {(8 << 20) + 3, 3},  // ahead, within the window
            {size - 1000, 4},    // near the end
        };
        for (const Seek& seek : seeks) {
            SCOPED_TRACE(seek.to);
            ASSERT_TRUE(device.seek(seek.to));
            // Let the window fill first, so the seek is judged against what it holds.
            const QByteArray read = readBytes(device, 1 << 20, [&] { note(device); });
            ASSERT_EQ(read.size(), qMin<qint64>(1 << 20, size - seek.to));
            EXPECT_TRUE(read == bytes.mid(seek.to, read.size()));
            EXPECT_EQ(device.requestCount(), seek.requestsAfter);
            ASSERT_TRUE(QTest::qWaitFor([&] {
                note(device);
                return device.bufferedBytes() >= qMin<qint64>(HttpSourceDevice::kReadAhead, size - device.pos());
            }, 10000));
        }
    }
    EXPECT_LE(mostHeld, kHeldAtMost);
}

TEST_F(HttpSourceDeviceTest, TheTokenFollowsARedirectOnlyToItsOwnOrigin)
{
    RangeHttpServer own;
    RangeHttpServer otherPort;
    RangeHttpServer otherHost;
    ASSERT_TRUE(own.start());
    ASSERT_TRUE(otherPort.start());
    ASSERT_TRUE(otherHost.start(QStringLiteral("127.0.0.2")));
    for (RangeHttpServer* server : {&own, &otherPort, &otherHost})
        server->serveFile("/clip.bin", file, "application/octet-stream");
    own.setRequiredBearerToken("s3cret");
    own.redirect("/same", "/clip.bin");
    own.redirect("/port", otherPort.url("/clip.bin").toEncoded());
    own.redirect("/host", otherHost.url("/clip.bin").toEncoded());

    for (const char* path : {"/same", "/port", "/host"})
        EXPECT_TRUE(opens(own.url(path))) << path;
    EXPECT_EQ(own.rejectedCount(), 0);
    ASSERT_FALSE(own.authorizationHeaders().isEmpty());
    for (const QByteArray& header : own.authorizationHeaders())
        EXPECT_EQ(header, "Bearer s3cret");
    for (RangeHttpServer* server : {&otherPort, &otherHost}) {
        ASSERT_EQ(server->requestCount(), 1);
        for (const QByteArray& header : server->authorizationHeaders())
            EXPECT_TRUE(header.isEmpty()) << "another origin got " << header.constData();
    }
}

TEST_F(HttpSourceDeviceTest, RedirectsFromHttpsToHttpOrElsewhereOrWithoutEndFail)
{
    RangeHttpServer plain;
    ASSERT_TRUE(plain.start());
    plain.serveFile("/clip.bin", file, "application/octet-stream");
    plain.redirect("/loop", "/loop");
    const QByteArray toHttp = plain.url("/clip.bin").toEncoded();
    const QByteArray toFile = QUrl::fromLocalFile(file).toEncoded();
    const QString served = file;
    // Answers on the service's own thread, from values made before it starts.
    FakeHttpsService secure([toHttp, toFile, served](const FakeHttpRequest& request) -> FakeHttpAnswer {
        auto moved = [](const QByteArray& location) { return FakeHttpAnswer{302, QByteArray(), {"Location: " + location}}; };
        if (request.path == u"/down")
            return moved(toHttp);
        if (request.path == u"/file")
            return moved(toFile);
        if (request.path == u"/up")
            return moved("/clip.bin");
        if (request.path == u"/clip.bin")
            return FakeHttpAnswer::file(request, served);
        return FakeHttpAnswer{404, QByteArray(), {}};
    });
    ASSERT_TRUE(secure.start());
    auto at = [&](const char* path) { return QUrl(secure.baseUrl().toString() + QLatin1String(path)); };

    EXPECT_TRUE(opens(at("/up"))) << "https to https is followed";
    EXPECT_FALSE(opens(at("/down")));
    EXPECT_FALSE(opens(at("/file")));
    EXPECT_EQ(plain.requestCount(), 0) << "an https address never goes on to http";
    EXPECT_FALSE(opens(plain.url("/loop"), {}));
    EXPECT_EQ(plain.requestCount(), HttpSourceDevice::kMaxRedirects + 1);
}
