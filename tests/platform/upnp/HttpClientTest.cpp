// The control point's HTTP client against a real loopback server: kept
// connections reused (counted by the server), a server that closes after each
// answer, a kept connection found closed (sent once more, never twice),
// a peer closing right after each answer (no connection kept for it, a spare
// one opened ahead for its next request, sent once more when the peer closed
// it before answering; the same for a peer whose answers say it closes),
// chunked
// and to-the-end bodies, oversized and malformed answers refused, a
// silent server hitting the time-out, overlapping requests, at most sixteen
// idle connections in all (kept or spare), and header text that would add a
// line refused before anything is sent. The answer reader is
// also fed byte by byte.
#include "platform/upnp/HttpClient.h"
#include "platform/upnp/HttpResponse.h"

#include "support/ScriptedHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using upnp::HttpAnswer;
using upnp::HttpClient;
using upnp::HttpResponseParser;

namespace {

const upnp::HttpHeaders kHeaders = {{"Content-Type", "text/xml; charset=\"utf-8\""}, {"SOAPACTION", "\"urn:x#Get\""}};

// Echoes the request body, keeping the connection open.
ScriptedHttpServer::Reply echo(const ScriptedHttpServer::Request& request)
{
    return {ScriptedHttpServer::answer("echo:" + request.body)};
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_server.start()); }

    HttpAnswer post(const QByteArray& body = "x", int timeoutMs = 5000)
    {
        return m_client.postAndWait(m_server.url(QStringLiteral("/ctl/AVTransport")), kHeaders, body, timeoutMs);
    }

    ScriptedHttpServer m_server;
    HttpClient m_client {"Vantroc/2.0"};
};

} // namespace

TEST_F(HttpClientTest, KeptConnectionCarriesEveryRequest)
{
    m_server.setHandler(echo);
    for (int i = 0; i < 20; ++i) {
        const HttpAnswer answer = post(QByteArray::number(i));
        ASSERT_TRUE(answer.error.isEmpty()) << qPrintable(answer.error);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "echo:" + QByteArray::number(i));
    }
    EXPECT_EQ(m_server.connectionCount(), 1);
    EXPECT_EQ(m_client.openConnections(), 1);

    const ScriptedHttpServer::Request request = m_server.requests().last();
    EXPECT_EQ(request.startLine, "POST /ctl/AVTransport HTTP/1.1");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + QByteArray::number(m_server.port()));
    EXPECT_EQ(request.header("User-Agent"), "Vantroc/2.0");
    EXPECT_EQ(request.header("SOAPACTION"), "\"urn:x#Get\"");
    EXPECT_EQ(request.header("Content-Length"), "2");

    // The asynchronous form shares the same connection.
    int answered = 0;
    int firstAnswers = 0; // the first two of the three ask once more, whatever order answers come in
    for (int i = 0; i < 3; ++i)
        m_client.post(m_server.url(QStringLiteral("/ctl")), kHeaders, "a", 5000, [&](const HttpAnswer& answer) {
            answered += answer.body == "echo:a";
            if (++firstAnswers < 3) {
                m_client.post(m_server.url(QStringLiteral("/ctl")), kHeaders, "a", 5000, [&](const HttpAnswer& more) {
                    answered += more.body == "echo:a";
                });
            }
        });
    QElapsedTimer timer;
    timer.start();
    while (answered < 5 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(answered, 5);
    // Requests at once need connections of their own; one stays kept.
    EXPECT_EQ(m_client.openConnections(), 1);
}

TEST_F(HttpClientTest, ClosedConnectionsAreReplacedAndAFailedRetryIsNotRepeated)
{
    struct Case {
        const char* name;
        ScriptedHttpServer::Handler handler;
        int requests;
        bool ok;    // every answer arrives
        int sends;  // requests that reached the server in all
    };
    const Case cases[] = {
        // Connection: close after each answer: a new connection each time.
        {"server closes each", [](const ScriptedHttpServer::Request& r) {
             return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body, 200, "Connection: close\r\n"), true};
         }, 4, true, 4},
        // HTTP/1.0 without keep-alive: the same.
        {"http/1.0", [](const ScriptedHttpServer::Request& r) {
             return ScriptedHttpServer::Reply {"HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body, true};
         }, 3, true, 3},
        // A kept connection the server drops on its next request, unanswered:
        // sent again on a new one, which answers (and the last request goes on
        // the spare opened with it: the server is now known to close).
        {"kept then dropped", [counts = std::make_shared<QMap<int, int>>()](const ScriptedHttpServer::Request& r) {
             if (++(*counts)[r.connection] == 2)
                 return ScriptedHttpServer::Reply {{}, true};
             return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body)};
         }, 3, true, 4},
        // A new connection closed before any answer is a failure, not retried.
        {"never answers, closes", [](const ScriptedHttpServer::Request&) { return ScriptedHttpServer::Reply {{}, true}; }, 1, false, 1},
        // A kept connection dropped, and the new one dropped too: one retry only.
        {"kept, then every one dropped", [](const ScriptedHttpServer::Request& r) {
             if (r.connection == 1 && r.body == "0")
                 return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body)};
             return ScriptedHttpServer::Reply {{}, true};
         }, 2, false, 3},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server;
        ASSERT_TRUE(server.start());
        server.setHandler(c.handler);
        HttpClient client("Vantroc/2.0");
        bool allOk = true;
        for (int i = 0; i < c.requests; ++i) {
            const HttpAnswer answer = client.postAndWait(server.url(QStringLiteral("/ctl")), kHeaders, QByteArray::number(i), 5000);
            const bool ok = answer.error.isEmpty() && answer.body == QByteArray::number(i);
            EXPECT_EQ(answer.timedOut, false) << c.name;
            if (!ok) {
                EXPECT_FALSE(answer.error.isEmpty()) << c.name;
            }
            allOk = allOk && ok;
        }
        EXPECT_EQ(allOk, c.ok) << c.name;
        EXPECT_EQ(server.requests().size(), c.sends) << c.name;
    }
}

TEST_F(HttpClientTest, IdleConnectionClosedByTheServerIsNotUsed)
{
    m_server.setHandler(echo);
    ASSERT_EQ(post("1").body, "echo:1");
    m_server.closeConnections();
    QElapsedTimer timer;
    timer.start();
    while (m_client.openConnections() > 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(m_client.openConnections(), 0);
    EXPECT_EQ(post("2").body, "echo:2");
    ASSERT_EQ(m_server.requests().size(), 2);
    EXPECT_NE(m_server.requests().last().connection, 1);
}

TEST_F(HttpClientTest, PeerClosingRightAfterItsAnswersGetsAConnectionPerRequest)
{
    // HTTP/1.1 answers that say nothing of closing, and the connection closed
    // after each one, as many renderers do.
    m_server.setHandler([](const ScriptedHttpServer::Request& r) {
        return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body), true};
    });
    ASSERT_EQ(post("0").body, "0");
    QElapsedTimer timer;
    timer.start();
    while (m_client.openConnections() > 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(m_client.openConnections(), 0);

    // A chain of requests, each asked from the answer before it: none is kept
    // a connection the peer is closing, so none is sent on a dead one; each
    // finds the spare opened while the one before it was under way.
    std::vector<QByteArray> bodies;
    std::vector<int> keptAtAnswer;
    std::function<void(const HttpAnswer&)> chain = [&](const HttpAnswer& answer) {
        bodies.push_back(answer.body);
        keptAtAnswer.push_back(m_client.openConnections());
        if (bodies.size() < 5)
            m_client.post(m_server.url(QStringLiteral("/ctl")), kHeaders, QByteArray::number(bodies.size() + 1), 5000, chain);
    };
    m_client.post(m_server.url(QStringLiteral("/ctl")), kHeaders, "1", 5000, chain);
    timer.restart();
    while (bodies.size() < 5 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(bodies, (std::vector<QByteArray> {"1", "2", "3", "4", "5"}));
    EXPECT_EQ(keptAtAnswer, std::vector<int>(5, 1)); // the spare, not the answered one
    const QList<ScriptedHttpServer::Request> requests = m_server.requests();
    ASSERT_EQ(requests.size(), 6); // none sent twice
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].connection, i + 1) << "request " << i;
    // The last spare waits for a next request. The client holds it as soon as
    // it connects; the server's thread accepts it in its own time, and only
    // connections it has accepted can it close below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.connectionCount() == 7; }, 5000)) << m_server.connectionCount();

    // A spare the peer closes while it waits is dropped: the next request goes
    // on a new connection, once. One the peer closes as the request reaches
    // it, unanswered, is sent once more on a new one.
    m_server.closeConnections();
    timer.restart();
    while (m_client.openConnections() > 0 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(m_client.openConnections(), 0);
    EXPECT_EQ(post("6").body, "6");
    EXPECT_EQ(m_server.requests().size(), 7);
    const int spare = m_server.requests().last().connection + 1; // opened with request 6
    timer.restart();
    while (m_server.connectionCount() < spare && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    m_server.setHandler([spare](const ScriptedHttpServer::Request& r) {
        if (r.connection == spare)
            return ScriptedHttpServer::Reply {{}, true};
        return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body), true};
    });
    const HttpAnswer resent = post("7");
    EXPECT_TRUE(resent.error.isEmpty()) << qPrintable(resent.error);
    EXPECT_EQ(resent.body, "7");
    ASSERT_EQ(m_server.requests().size(), 9);
    EXPECT_EQ(m_server.requests()[7].connection, spare);
    EXPECT_GT(m_server.requests()[8].connection, spare);

    // A peer that keeps its connections open keeps them here too (another client).
    ScriptedHttpServer keeping;
    ASSERT_TRUE(keeping.start());
    keeping.setHandler(echo);
    HttpClient client("Vantroc/2.0");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(client.postAndWait(keeping.url(QStringLiteral("/ctl")), kHeaders, "k", 5000).body, "echo:k");
    EXPECT_EQ(client.openConnections(), 1);
    EXPECT_EQ(keeping.connectionCount(), 1);
}

TEST_F(HttpClientTest, PeerSayingItClosesGetsASpareForItsNextRequest)
{
    // Answers that announce the close: from the second request on, each
    // request opens the connection of the one after it while it is under way.
    struct Case {
        const char* name;
        QByteArray (*reply)(const QByteArray& body);
    };
    const Case cases[] = {
        {"Connection: close", [](const QByteArray& body) { return ScriptedHttpServer::answer(body, 200, "Connection: close\r\n"); }},
        {"HTTP/1.0", [](const QByteArray& body) {
             return "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
         }},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server;
        ASSERT_TRUE(server.start());
        const auto reply = c.reply;
        server.setHandler([reply](const ScriptedHttpServer::Request& r) { return ScriptedHttpServer::Reply {reply(r.body), true}; });
        HttpClient client("Vantroc/2.0");
        std::vector<int> openAtAnswer;
        for (int i = 0; i < 4; ++i) {
            const HttpAnswer answer = client.postAndWait(server.url(QStringLiteral("/ctl")), kHeaders, QByteArray::number(i), 5000);
            EXPECT_EQ(answer.body, QByteArray::number(i)) << c.name;
            openAtAnswer.push_back(client.openConnections());
        }
        EXPECT_EQ(openAtAnswer, (std::vector<int> {0, 1, 1, 1})) << c.name; // the answered one never kept
        EXPECT_EQ(server.requests().size(), 4) << c.name; // none sent twice
        EXPECT_TRUE(QTest::qWaitFor([&] { return server.connectionCount() == 5; }, 5000)) << c.name << " " << server.connectionCount();
    }
}

TEST(HttpClientIdleConnections, AtMostSixteenStayIdleInAllTheLongestIdleClosedFirst)
{
    // Devices on ever new ports that leave every connection open, as a host
    // announcing ever new devices can: peers keeping their connections, and
    // peers whose answers say they close but who leave the spare opened for
    // their next request open.
    struct Case {
        const char* name;
        ScriptedHttpServer::Reply (*reply)(const ScriptedHttpServer::Request& request);
        int requestsEach; // the second request to a closing peer opens its spare
    };
    const Case cases[] = {
        {"keeping", echo, 1},
        {"closing", [](const ScriptedHttpServer::Request& r) {
             return ScriptedHttpServer::Reply {ScriptedHttpServer::answer(r.body, 200, "Connection: close\r\n"), true};
         }, 2},
    };
    constexpr int kPeers = HttpClient::kMaxIdleConnections + 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<ScriptedHttpServer>> peers;
        HttpClient client("Vantroc/2.0");
        for (int i = 0; i < kPeers; ++i) {
            peers.push_back(std::make_unique<ScriptedHttpServer>());
            ASSERT_TRUE(peers.back()->start());
            peers.back()->setHandler(c.reply);
            for (int n = 0; n < c.requestsEach; ++n)
                EXPECT_EQ(client.postAndWait(peers.back()->url(QStringLiteral("/ctl")), kHeaders, "x", 5000).status, 200);
            EXPECT_LE(client.openConnections(), HttpClient::kMaxIdleConnections);
        }
        EXPECT_EQ(client.openConnections(), HttpClient::kMaxIdleConnections);
        // The peers see it: the first ones' connections closed, the last ones' open.
        for (int i = 0; i < kPeers; ++i) {
            const int open = i < kPeers - HttpClient::kMaxIdleConnections ? 0 : 1;
            EXPECT_TRUE(QTest::qWaitFor([&] { return peers[size_t(i)]->openConnections() == open; }, 5000))
                << "peer " << i << ": " << peers[size_t(i)]->openConnections() << " open";
        }
    }
}

TEST_F(HttpClientTest, AConnectionThatFailsAsItIsOpenedFailsItsRequestOnly)
{
    // A multicast address takes no connection: the socket fails inside its
    // own connect call, before the client has handed it its request.
    HttpClient client("Vantroc/2.0");
    for (int i = 0; i < 3; ++i) {
        const HttpAnswer answer = client.postAndWait(QUrl(QStringLiteral("http://224.0.0.1:9/ctl")), kHeaders, "x", 5000);
        EXPECT_FALSE(answer.error.isEmpty());
        EXPECT_FALSE(answer.timedOut);
        EXPECT_EQ(answer.status, 0);
        EXPECT_TRUE(answer.body.isEmpty());
    }
    EXPECT_EQ(client.openConnections(), 0);
    m_server.setHandler(echo);
    EXPECT_EQ(client.postAndWait(m_server.url(QStringLiteral("/ctl")), kHeaders, "y", 5000).body, "echo:y");
}

TEST_F(HttpClientTest, ChunkedAndToTheEndBodiesAreRead)
{
    struct Case {
        const char* name;
        QByteArray raw;
        bool close;
        QByteArray body;
        bool kept; // the next request goes over the same connection
    };
    const Case cases[] = {
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n \r\nA\r\n0123456789\r\n0\r\n\r\n", false,
         "hello 0123456789", true},
        {"chunked with trailers", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Checksum: 1\r\n\r\n", false,
         "abc", true},
        {"interim 100 first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, "ok", true},
        {"no length, to the end", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<a/>", true, "<a/>", false},
        {"length and chunked", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n", false,
         "ok", false},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server;
        ASSERT_TRUE(server.start());
        server.setHandler([&c](const ScriptedHttpServer::Request& r) {
            if (r.body == "next")
                return echo(r);
            return ScriptedHttpServer::Reply {c.raw, c.close};
        });
        HttpClient client("Vantroc/2.0");
        const HttpAnswer answer = client.postAndWait(server.url(QStringLiteral("/ctl")), kHeaders, "x", 5000);
        EXPECT_TRUE(answer.error.isEmpty()) << c.name << ": " << qPrintable(answer.error);
        EXPECT_EQ(answer.status, 200) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
        EXPECT_EQ(client.postAndWait(server.url(QStringLiteral("/ctl")), kHeaders, "next", 5000).body, "echo:next") << c.name;
        EXPECT_EQ(server.connectionCount(), c.kept ? 1 : 2) << c.name;
    }
}

TEST_F(HttpClientTest, OversizedAndMalformedAnswersAreRefused)
{
    const QByteArray bigHeader = "X-Pad: " + QByteArray(17 * 1024, 'p') + "\r\n";
    // Short lines one after another, far past the header bytes, without end.
    QByteArray manyLines;
    for (int n = 0; n < 20000; ++n)
        manyLines += "X-Line-" + QByteArray::number(n) + ": v\r\n";
    struct Case {
        const char* name;
        QByteArray raw;
        QString error; // empty: any error
    };
    const Case cases[] = {
        {"length over the limit", "HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n", QStringLiteral("Response too large")},
        {"chunk over the limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n500000\r\n", QStringLiteral("Response too large")},
        {"headers over the limit", "HTTP/1.1 200 OK\r\n" + bigHeader + "Content-Length: 0\r\n\r\n", {}},
        {"header lines without end", "HTTP/1.1 200 OK\r\n" + manyLines, QStringLiteral("HTTP headers too large")},
        {"not http", "HELLO THERE\r\n\r\n", {}},
        {"bad status", "HTTP/1.1 2x0 OK\r\nContent-Length: 0\r\n\r\n", {}},
        {"http/2 status line", "HTTP/2 200\r\nContent-Length: 0\r\n\r\n", {}},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", {}},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -4\r\n\r\n", {}},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", {}},
        {"other coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nabc", {}},
        {"folded header", "HTTP/1.1 200 OK\r\nX-A: 1\r\n  more\r\nContent-Length: 0\r\n\r\n", {}},
    };
    for (const Case& c : cases) {
        m_server.setHandler([&c](const ScriptedHttpServer::Request& r) {
            if (r.body == "next")
                return echo(r);
            // Left open: the client alone decides not to use it again.
            return ScriptedHttpServer::Reply {c.raw, false};
        });
        const HttpAnswer answer = post("x");
        EXPECT_FALSE(answer.error.isEmpty()) << c.name;
        if (!c.error.isEmpty()) {
            EXPECT_EQ(answer.error, c.error) << c.name;
        }
        EXPECT_TRUE(answer.body.isEmpty()) << c.name;
        EXPECT_FALSE(answer.timedOut) << c.name;
        // The refused connection is never used again.
        EXPECT_EQ(post("next").body, "echo:next") << c.name;
        const auto requests = m_server.requests();
        EXPECT_NE(requests.last().connection, requests.at(requests.size() - 2).connection) << c.name;
    }

    // An answer cut short by the peer's close.
    m_server.setHandler([](const ScriptedHttpServer::Request&) {
        return ScriptedHttpServer::Reply {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true};
    });
    const HttpAnswer cut = post("x");
    EXPECT_EQ(cut.error, QStringLiteral("Connection closed before the answer was complete"));
    EXPECT_TRUE(cut.body.isEmpty());
}

TEST_F(HttpClientTest, SilentServerHitsTheTimeOutAndLaterRequestsStillGo)
{
    m_server.setHandler([](const ScriptedHttpServer::Request& r) {
        if (r.body == "silent")
            return ScriptedHttpServer::Reply {{}, false, true};
        if (r.body == "slow")
            return ScriptedHttpServer::Reply {ScriptedHttpServer::answer("late"), false, false, 3000};
        return echo(r);
    });
    for (const QByteArray& body : {QByteArray("silent"), QByteArray("slow")}) {
        QElapsedTimer timer;
        timer.start();
        const HttpAnswer answer = post(body, 300);
        EXPECT_TRUE(answer.timedOut) << body.constData();
        EXPECT_EQ(answer.error, QStringLiteral("Timeout"));
        EXPECT_GE(timer.elapsed(), 250);
        EXPECT_LT(timer.elapsed(), 2500);
    }
    // The timed-out connections are closed; a new request gets its own answer.
    EXPECT_EQ(post("after").body, "echo:after");
    EXPECT_EQ(m_client.openConnections(), 1);
}

TEST_F(HttpClientTest, OverlappingRequestsShareAFewConnections)
{
    m_server.setHandler([](const ScriptedHttpServer::Request& r) {
        ScriptedHttpServer::Reply reply = echo(r);
        reply.delayMs = 100;
        return reply;
    });
    QList<QByteArray> answers;
    for (int i = 0; i < 10; ++i)
        m_client.post(m_server.url(QStringLiteral("/ctl")), kHeaders, QByteArray::number(i), 5000,
                      [&](const HttpAnswer& answer) { answers.append(answer.body); });
    QElapsedTimer timer;
    timer.start();
    while (answers.size() < 10 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(answers.size(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(answers.contains("echo:" + QByteArray::number(i))) << i;
    EXPECT_EQ(m_server.connectionCount(), 4);
    EXPECT_EQ(m_client.openConnections(), 1);
}

TEST_F(HttpClientTest, HeaderTextThatWouldAddALineIsRefusedUnsent)
{
    m_server.setHandler(echo);
    const upnp::HttpHeaders hostile[] = {
        {{"SOAPACTION", "\"urn:x#Get\"\r\nX-Injected: 1"}},
        {{"SOAPACTION", QByteArray("a\0b", 3)}},
        {{"X-A\r\nX-B", "1"}},
    };
    for (const auto& headers : hostile) {
        bool called = false;
        HttpAnswer answer;
        m_client.post(m_server.url(QStringLiteral("/ctl")), headers, "x", 5000, [&](const HttpAnswer& a) {
            answer = a;
            called = true;
        });
        EXPECT_FALSE(called); // never from inside post()
        QElapsedTimer timer;
        timer.start();
        while (!called && timer.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(answer.error, QStringLiteral("Invalid request header"));
    }
    EXPECT_EQ(m_client.postAndWait(QUrl(QStringLiteral("file:///etc/passwd")), kHeaders, "x", 1000).error,
              QStringLiteral("Unsupported address"));
    EXPECT_TRUE(m_server.requests().isEmpty());
    EXPECT_EQ(m_server.connectionCount(), 0);
}

TEST(HttpResponseParser, AnswersSplitAnywhereReadTheSame)
{
    const QByteArray answers[] = {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 500 Internal Server Error\nContent-Length: 3\n\nbad",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
        "\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n",
    };
    for (const QByteArray& raw : answers) {
        HttpResponseParser whole;
        ASSERT_EQ(whole.feed(raw), HttpResponseParser::Result::Complete) << raw.constData();
        HttpResponseParser bytes;
        HttpResponseParser::Result result = HttpResponseParser::Result::NeedMore;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            EXPECT_EQ(result, HttpResponseParser::Result::NeedMore) << raw.constData() << " at " << i;
            result = bytes.feed(QByteArrayView(raw).sliced(i, 1));
        }
        EXPECT_EQ(result, HttpResponseParser::Result::Complete) << raw.constData();
        EXPECT_EQ(bytes.status(), whole.status());
        EXPECT_EQ(bytes.body(), whole.body());
        EXPECT_TRUE(bytes.keepAlive());
    }
    // A body that runs to the end is complete only when the peer closes.
    HttpResponseParser open;
    EXPECT_EQ(open.feed("HTTP/1.0 200 OK\r\n\r\npart"), HttpResponseParser::Result::NeedMore);
    EXPECT_EQ(open.finish(), HttpResponseParser::Result::Complete);
    EXPECT_EQ(open.body(), "part");
    EXPECT_FALSE(open.keepAlive());
    // Bytes past the answer leave the connection out of step.
    HttpResponseParser extra;
    EXPECT_EQ(extra.feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nab"), HttpResponseParser::Result::Complete);
    EXPECT_FALSE(extra.keepAlive());
}
