// The byte source of the platform player for addresses with header fields,
// against real servers on loopback: the "Authorization" field follows a
// redirect only to the address's own scheme, host and port (never to another
// port or host); a redirect from https to http, to another scheme, or one
// that never ends fails the open.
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

} // namespace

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
