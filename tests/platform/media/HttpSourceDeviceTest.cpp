// The byte source of the platform player for addresses with header fields,
// against real servers on loopback: the "Authorization" field follows a
// redirect only to the address's own scheme, host and port (never to another
// port or host); a redirect from https to http, to another scheme, or one
// that never ends fails the open. Reading ahead stops at a window past the
// read position, fetched in bounded ranges that follow on from each other: a
// large resource nothing reads keeps only the window in memory, even when the
// main thread stalls right after asking; reading it through or seeking in it
// still gives its bytes, and only a seek outside what is held asks anew. A
// server that ignores ranges still gives the right bytes at every seek.
#include "platform/media/HttpSourceDevice.h"

#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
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

    // Serves `bytes` at `path` from a file of the test's own.
    void serve(RangeHttpServer& server, const QString& path, const QByteArray& bytes)
    {
        const QString served = dir.filePath(path.mid(1));
        QFile out(served);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
        out.close();
        server.serveFile(path, served, "video/mp4");
    }

    // Starts `server` serving `bytes` at "/numbered.bin".
    void serveNumbered(RangeHttpServer& server, const QByteArray& bytes)
    {
        ASSERT_TRUE(server.start());
        serve(server, "/numbered.bin", bytes);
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

// Opens `device` and waits for the outcome: true once it opened.
bool openedInTime(HttpSourceDevice& device)
{
    auto opened = std::make_shared<std::optional<bool>>();
    device.openWhenReady([opened](bool ok) { *opened = ok; });
    return QTest::qWaitFor([&] { return opened->has_value(); }, 10000) && opened->value();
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
// the read position and one reply of 2 MiB.
constexpr qint64 kHeldAtMost = HttpSourceDevice::kReadAhead + HttpSourceDevice::kKeepBehind
                               + (2 << 20);

// A range a request asked for, "bytes=FROM-LAST".
struct Asked {
    qint64 from = -1;
    qint64 last = -1;
};

// The ranges of the server's requests from the `first`-th on.
QList<Asked> askedRanges(const RangeHttpServer& server, int first = 0)
{
    QList<Asked> asked;
    for (const QByteArray& header : server.rangeHeaders().mid(first)) {
        const QList<QByteArray> ends = header.mid(header.indexOf('=') + 1).split('-');
        asked.append({ends.value(0, "-1").toLongLong(), ends.value(1, "-1").toLongLong()});
    }
    return asked;
}

// Every range starts where the one before it ended, the first at `from`, and
// none is longer than a request may ask.
void expectEachFollowsOn(const QList<Asked>& asked, qint64 from)
{
    for (const Asked& range : asked) {
        EXPECT_EQ(range.from, from);
        EXPECT_GE(range.last, range.from);
        EXPECT_LE(range.last - range.from + 1, HttpSourceDevice::kRangeSpan);
        from = range.last + 1;
    }
}

// A device whose main thread stalls for `pauseMs` right after each request
// goes out, as when the machine is busy.
class PausingDevice : public HttpSourceDevice {
public:
    PausingDevice(const QUrl& url, unsigned long pauseMs) : HttpSourceDevice(url, {}), m_pauseMs(pauseMs) {}

protected:
    void requestSent() override
    {
        if (m_pauseMs > 0)
            QThread::msleep(m_pauseMs);
    }

private:
    unsigned long m_pauseMs;
};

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

    // A main thread that is slow right after asking (a busy machine) gives the
    // network all the time it wants before the reply is set up.
    for (const unsigned long pauseMs : {0UL, 300UL}) {
        SCOPED_TRACE(testing::Message() << "main thread paused " << pauseMs << " ms after each request");
        const int requestsBefore = server.requestCount();
        PausingDevice device(server.url("/large.bin"), pauseMs);
        ASSERT_TRUE(openedInTime(device));
        EXPECT_EQ(device.size(), qint64(1) << 30);
        // The window fills, and then nothing more is taken while nobody reads.
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.bufferedBytes() >= HttpSourceDevice::kReadAhead; }, 10000));
        EXPECT_FALSE(QTest::qWaitFor([&] { return device.bufferedBytes() > kHeldAtMost; }, 1500))
            << device.bufferedBytes() << " bytes held";
        // The ranges asked follow on up to the window's end; then none is
        // asked while nobody reads.
        const QList<Asked> asked = askedRanges(server, requestsBefore);
        EXPECT_EQ(asked.size(), HttpSourceDevice::kReadAhead / HttpSourceDevice::kRangeSpan);
        expectEachFollowsOn(asked, 0);
        EXPECT_EQ(asked.value(asked.size() - 1).last, HttpSourceDevice::kReadAhead - 1);
    }
}

TEST_F(HttpSourceDeviceTest, ReadingThroughAndSeekingGiveEveryByteWithinTheWindow)
{
    const qint64 size = 40 << 20; // more than twice the window
    const QByteArray bytes = numberedBytes(size);
    RangeHttpServer server;
    ASSERT_NO_FATAL_FAILURE(serveNumbered(server, bytes));

    qint64 mostHeld = 0;
    auto note = [&](const HttpSourceDevice& device) { mostHeld = qMax(mostHeld, device.bufferedBytes()); };
    {
        SCOPED_TRACE("read through");
        HttpSourceDevice device(server.url("/numbered.bin"), {});
        ASSERT_TRUE(openedInTime(device));
        const QByteArray read = readBytes(device, size + 1, [&] { note(device); });
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes) << "every byte, in order";
        EXPECT_TRUE(device.atEnd());
        // Each range once, each going on where the one before it ended.
        const QList<Asked> asked = askedRanges(server);
        EXPECT_EQ(asked.size(), size / HttpSourceDevice::kRangeSpan);
        expectEachFollowsOn(asked, 0);
        EXPECT_EQ(asked.value(asked.size() - 1).last, size - 1);
    }
    {
        SCOPED_TRACE("seeks");
        HttpSourceDevice device(server.url("/numbered.bin"), {});
        ASSERT_TRUE(openedInTime(device));
        // Then no range is on its way, and a seek is judged against what is held.
        auto windowFull = [&] {
            note(device);
            return device.bytesAvailable() >= qMin<qint64>(HttpSourceDevice::kReadAhead, size - device.pos());
        };
        ASSERT_TRUE(QTest::qWaitFor(windowFull, 10000));
        struct Seek {
            qint64 to;
            bool asksAnew; // outside what the device holds: the ranges start again at the seek
        };
        const Seek seeks[] = {
            {30 << 20, true},                // far ahead of the window
            {(30 << 20) + (4 << 20), false}, // ahead, within the window of the new request
            {100, true},                     // back before all that is held
            {(8 << 20) + 3, false},          // ahead, within the window
            {size - 1000, true},             // near the end
        };
        for (const Seek& seek : seeks) {
            SCOPED_TRACE(seek.to);
            const int requestsBefore = server.requestCount();
            const qint64 heldUpTo = askedRanges(server).value(requestsBefore - 1).last + 1;
            ASSERT_TRUE(device.seek(seek.to));
            const QByteArray read = readBytes(device, 1 << 20, [&] { note(device); });
            ASSERT_EQ(read.size(), qMin<qint64>(1 << 20, size - seek.to));
            EXPECT_TRUE(read == bytes.mid(seek.to, read.size()));
            ASSERT_TRUE(QTest::qWaitFor(windowFull, 10000));
            // A seek within the window asks for nothing but the ranges that follow on.
            const QList<Asked> asked = askedRanges(server, requestsBefore);
            if (seek.asksAnew) {
                ASSERT_FALSE(asked.isEmpty());
            }
            expectEachFollowsOn(asked, seek.asksAnew ? seek.to : heldUpTo);
        }
    }
    EXPECT_LE(mostHeld, kHeldAtMost);
}

TEST_F(HttpSourceDeviceTest, AServerThatIgnoresRangesStillGivesEveryByteAtEverySeek)
{
    // Only Qt's read buffer limit holds such a body back, and it comes late to
    // a busy main thread: memory is not judged here.
    const qint64 size = 40 << 20;
    const QByteArray bytes = numberedBytes(size);
    RangeHttpServer server;
    ASSERT_NO_FATAL_FAILURE(serveNumbered(server, bytes));
    server.setIgnoresRanges(true);

    HttpSourceDevice device(server.url("/numbered.bin"), {});
    ASSERT_TRUE(openedInTime(device));
    EXPECT_EQ(device.size(), size);
    // Every answer starts at the resource's first byte, wherever the seek went.
    for (const qint64 to : {qint64(0), qint64(30 << 20), qint64(100), qint64(size - 1000)}) {
        SCOPED_TRACE(to);
        ASSERT_TRUE(device.seek(to));
        const QByteArray read = readBytes(device, 3 << 20);
        ASSERT_EQ(read.size(), qMin<qint64>(3 << 20, size - to));
        EXPECT_TRUE(read == bytes.mid(to, read.size()));
    }
    EXPECT_EQ(server.requestCount(), 4) << "one request, and one for each seek outside what is held";
}

// A range's length is not the resource's size: a server that answers a
// bounded range without the size ("bytes 0-2097151/*", or no Content-Range
// at all) is asked to the end.
TEST_F(HttpSourceDeviceTest, AServerThatDoesNotSayTheSizeIsReadToTheEnd)
{
    const qint64 size = 3 * HttpSourceDevice::kRangeSpan + 5;
    const QByteArray bytes = numberedBytes(size);
    RangeHttpServer::Behaviour unknownTotal;
    unknownTotal.unknownTotal = true;
    RangeHttpServer::Behaviour noContentRange;
    noContentRange.noContentRange = true;
    for (const auto& [name, behaviour] : {std::pair{"total *", unknownTotal}, std::pair{"no Content-Range", noContentRange}}) {
        SCOPED_TRACE(name);
        RangeHttpServer server;
        ASSERT_NO_FATAL_FAILURE(serveNumbered(server, bytes));
        server.setBehaviour("/numbered.bin", behaviour);

        HttpSourceDevice device(server.url("/numbered.bin"), {});
        ASSERT_TRUE(openedInTime(device));
        EXPECT_EQ(device.size(), size);
        const QByteArray read = readBytes(device, size + 1);
        ASSERT_EQ(read.size(), size);
        EXPECT_TRUE(read == bytes);
        EXPECT_EQ(server.rangeHeaders(),
                  (QList<QByteArray>{"bytes=0-" + QByteArray::number(HttpSourceDevice::kRangeSpan - 1), "bytes=0-"}));
    }
}

// A range answered with no bytes ends the device with an error instead of
// being asked again for ever.
TEST_F(HttpSourceDeviceTest, ARangeAnsweredWithNothingFails)
{
    const qint64 size = 3 * HttpSourceDevice::kRangeSpan;
    RangeHttpServer server;
    ASSERT_NO_FATAL_FAILURE(serveNumbered(server, numberedBytes(size)));
    RangeHttpServer::Behaviour empty;
    empty.emptyFrom = HttpSourceDevice::kRangeSpan;
    server.setBehaviour("/numbered.bin", empty);

    HttpSourceDevice device(server.url("/numbered.bin"), {});
    QString error;
    QObject::connect(&device, &HttpSourceDevice::failed, [&](const QString& why) { error = why; });
    ASSERT_TRUE(openedInTime(device));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !error.isEmpty(); }, 5000)) << server.requestCount() << " requests";
    const int requests = server.requestCount();
    EXPECT_LE(requests, 2);
    EXPECT_FALSE(QTest::qWaitFor([&] { return server.requestCount() > requests; }, 500));
}

// A take queued by a read runs after a seek far away has sent a new request,
// before that request is answered: the new reply is not yet an answer, and the
// bytes at the seek come right.
TEST_F(HttpSourceDeviceTest, ATakeQueuedBeforeASeekLeavesTheNewRequestsBytesRight)
{
    const qint64 size = 40 << 20;
    const QByteArray bytes = numberedBytes(size);
    RangeHttpServer server;
    ASSERT_NO_FATAL_FAILURE(serveNumbered(server, bytes));
    struct Case {
        qint64 readFirst; // read up to here, then let the window fill
        qint64 seekTo;    // outside what is held
    };
    for (const Case& c : {Case{0, 30 << 20}, Case{5 << 20, 2 << 20}}) {
        SCOPED_TRACE(c.seekTo);
        HttpSourceDevice device(server.url("/numbered.bin"), {});
        ASSERT_TRUE(openedInTime(device));
        ASSERT_EQ(readBytes(device, c.readFirst).size(), c.readFirst);
        ASSERT_TRUE(QTest::qWaitFor([&] { return device.bytesAvailable() >= HttpSourceDevice::kReadAhead; }, 10000));
        // Two reads with no turn of the loop between them queue a take, then the seek asks anew.
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        ASSERT_EQ(device.read(chunk.data(), chunk.size()), chunk.size());
        ASSERT_EQ(device.read(chunk.data(), chunk.size()), chunk.size());
        ASSERT_TRUE(device.seek(c.seekTo));
        const QByteArray read = readBytes(device, 1 << 20);
        ASSERT_EQ(read.size(), 1 << 20);
        EXPECT_TRUE(read == bytes.mid(c.seekTo, read.size()));
    }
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
