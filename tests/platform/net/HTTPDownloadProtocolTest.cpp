// The http(s) protocol of the downloads against servers on loopback that
// send many header lines, or never stop sending them:
// - every line counts against the transfer's header budget; an answer
//   within it lands whole, and one line or byte past it fails the download
//   at once with the reason that says so, an endless stream too (the client
//   closes the connection while the server still sends);
// - an answer's header lines make one response: the last final block,
//   fields given more than once joined (cookies a line each), its length.
#include "platform/curl/CurlHttp.h"
#include "platform/net/BackgroundURLSession.h"
#include "platform/net/HTTPAnswerHeaders.h"
#include "support/HeaderFloodServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkRequest>
#include <QTest>

#include <gtest/gtest.h>

using curlhttp::HeaderBudget;
using net::BackgroundURLSession;
using net::URLSessionConfiguration;
using net::URLSessionError;

namespace {

constexpr int kFloodWait = 30000;

struct FloodCase {
    const char* name;
    int answerLines; // HeaderFloodServer::kEndless: never ends
    int lineBytes;
    bool lands;
};

class HeaderFloodDownloadTest : public ::testing::TestWithParam<FloodCase> {
protected:
    testsupport::TestHome home;
};

TEST_P(HeaderFloodDownloadTest, AnAnswerPastTheHeaderBudgetFailsTheDownloadWithItsReason)
{
    const FloodCase& c = GetParam();
    HeaderFloodServer server(c.answerLines, c.lineBytes);
    ASSERT_TRUE(server.start());
    URLSessionConfiguration configuration =
        URLSessionConfiguration::defaultSessionConfiguration(QStringLiteral("flood"));
    BackgroundURLSession session(configuration, nullptr);
    QMutex mutex;
    bool ended = false;
    QByteArray file;
    URLSessionError error;
    session
        .downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))),
                                 [&](const QString& location, const URLSessionError& failure) {
                                     QFile landed(location);
                                     const QByteArray bytes = landed.open(QIODevice::ReadOnly) ? landed.readAll()
                                                                                                 : QByteArray();
                                     QMutexLocker lock(&mutex);
                                     file = bytes;
                                     error = failure;
                                     ended = true;
                                 })
        ->resume();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QMutexLocker lock(&mutex);
            return ended;
        },
        kFloodWait));
    QMutexLocker lock(&mutex);
    if (c.lands) {
        EXPECT_TRUE(error.isNull()) << error.reason.toStdString();
        EXPECT_EQ(file, QByteArray(HeaderFloodServer::kBody));
        return;
    }
    EXPECT_EQ(error.code, URLSessionError::Network);
    EXPECT_EQ(error.reason.toStdString(), HeaderBudget::reason().toStdString());
    EXPECT_TRUE(file.isEmpty());
    if (c.answerLines == HeaderFloodServer::kEndless) {
        // The client hung up on the flood, which the server saw.
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.abandoned() == 1; }, kFloodWait));
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeaderFloods, HeaderFloodDownloadTest,
    ::testing::Values(FloodCase{"AtTheLineBound", HeaderBudget::kMaxLines, 0, true},
                      FloodCase{"OneLinePastIt", HeaderBudget::kMaxLines + 1, 0, false},
                      FloodCase{"LongLinesWithinTheBytes", 100, int(HeaderBudget::kMaxBytes / 128), true},
                      FloodCase{"LongLinesPastTheBytes", 100, int(HeaderBudget::kMaxBytes / 64), false},
                      FloodCase{"Endless", HeaderFloodServer::kEndless, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The response the header lines of one transfer make.
TEST(HTTPAnswerHeaders, TheLastFinalBlockIsTheAnswerWithRepeatedFieldsJoined)
{
    struct Case {
        const char* name;
        QList<QByteArray> lines;
        bool complete;
        int status;
        QList<QPair<QByteArray, QByteArray>> headers;
        qint64 length;
    };
    const Case cases[] = {
        {"plain",
         {"HTTP/1.1 200 OK\r\n", "Content-Type: video/mp4\r\n", "Content-Length: 42\r\n", "\r\n"},
         true, 200, {{"Content-Type", "video/mp4"}, {"Content-Length", "42"}}, 42},
        {"fields given more than once",
         {"HTTP/1.1 200 OK\r\n", "Vary: a\r\n", "Set-Cookie: x=1\r\n", "vary: b\r\n", "Set-Cookie: y=2\r\n", "\r\n"},
         true, 200, {{"Vary", "a, b"}, {"Set-Cookie", "x=1\ny=2"}}, -1},
        {"interim and challenge blocks before the answer",
         {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 401 Unauthorized\r\n", "WWW-Authenticate: Digest\r\n",
          "Content-Length: 9\r\n", "\r\n", "HTTP/1.1 206 Partial Content\r\n", "Content-Range: bytes 1-2/3\r\n",
          "Content-Length: 2\r\n", "\r\n"},
         true, 206, {{"Content-Range", "bytes 1-2/3"}, {"Content-Length", "2"}}, 2},
        {"chunked: no length",
         {"HTTP/1.1 200 OK\r\n", "Content-Length: 7\r\n", "Transfer-Encoding: chunked\r\n", "\r\n"},
         true, 200, {{"Content-Length", "7"}, {"Transfer-Encoding", "chunked"}}, -1},
        {"only an interim block", {"HTTP/1.1 100 Continue\r\n", "\r\n"}, false, 100, {}, -1},
        {"not ended", {"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"}, false, 200, {{"Content-Length", "5"}}, 5},
        {"lines without a name", {"HTTP/1.1 200 OK\r\n", "no colon\r\n", ": empty\r\n", "\r\n"}, true, 200, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        net::HTTPAnswerHeaders headers(QUrl(QStringLiteral("http://127.0.0.1/x")));
        for (const QByteArray& line : c.lines)
            EXPECT_TRUE(headers.take(line));
        EXPECT_EQ(headers.complete(), c.complete);
        EXPECT_EQ(headers.response().statusCode, c.status);
        EXPECT_EQ(headers.response().headers, c.headers);
        EXPECT_EQ(headers.response().expectedContentLength, c.length);
        EXPECT_FALSE(headers.budgetSpent());
    }

    // Interim blocks count against the one budget too: no line is taken past it.
    net::HTTPAnswerHeaders flooded(QUrl(QStringLiteral("http://127.0.0.1/x")));
    int taken = 0;
    while (taken < 10 * HeaderBudget::kMaxLines && flooded.take(taken % 2 ? "\r\n" : "HTTP/1.1 100 Continue\r\n"))
        ++taken;
    EXPECT_EQ(taken, HeaderBudget::kMaxLines);
    EXPECT_TRUE(flooded.budgetSpent());
    EXPECT_FALSE(flooded.take("HTTP/1.1 200 OK\r\n"));
    EXPECT_FALSE(flooded.complete());
}

} // namespace
