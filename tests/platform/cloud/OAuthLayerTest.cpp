// The shared cloud layer: the PKCE pair, the wire readers (token answers,
// Retry-After, header-safe JSON), the loopback redirect listener (127.0.0.1
// only, its one page, its time limit) and the REST client against the fake
// Dropbox over TLS (rate limits waited out, a 401 renewed once) and against a
// plain server whose answer is past the largest size.
#include "platform/cloud/LoopbackRedirectListener.h"
#include "platform/cloud/OAuthCodeFlow.h"
#include "platform/cloud/OAuthWire.h"
#include "platform/cloud/Pkce.h"
#include "platform/cloud/RestClient.h"

#include "servers/FakeDropbox.h"
#include "support/ScriptedHttpServer.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace cloud;

TEST(OAuthWireTest, PkcePairsAndStatesAreFreshAndWellFormed)
{
    const Pkce a = Pkce::generate();
    const Pkce b = Pkce::generate();
    EXPECT_NE(a.verifier, b.verifier);
    // RFC 7636 allows a verifier of 43 to 128 characters, both ends included.
    EXPECT_GE(a.verifier.size(), 43);
    EXPECT_LE(a.verifier.size(), 128);
    EXPECT_EQ(a.challenge, Pkce::challengeFor(a.verifier));
    // RFC 7636 appendix B.
    EXPECT_EQ(Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_NE(randomState(), randomState());
}

TEST(OAuthWireTest, ReadersOfTheWire)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    // `seconds` is empty when the header cannot be used, which is not the same as 0, a wait that
    // is already over.
    struct RetryCase {
        QByteArray value;
        std::optional<qint64> seconds;
    };
    // A number may have spaces around it but not be negative. A date is turned into the time left
    // from `now`: 1'700'000'000 is 22:13:20 GMT on that day, so 22:13:30 gives 10.
    for (const RetryCase& c : QList<RetryCase>{{"3", 3},
                                               {" 0 ", 0},
                                               {"-1", std::nullopt},
                                               {"soon", std::nullopt},
                                               {"", std::nullopt},
                                               {"Tue, 14 Nov 2023 22:13:30 GMT", 10}})
        EXPECT_EQ(parseRetryAfter(c.value, now), c.seconds) << c.value.constData();

    OAuthError error;
    const auto tokens = parseTokenResponse(
        R"({"access_token":"A","expires_in":14400,"refresh_token":"R","account_id":"dbid:x"})", now, &error);
    ASSERT_TRUE(tokens);
    // expires_in is a span counted from the `now` passed in; the stored value is a point in time,
    // here four hours later.
    EXPECT_EQ(tokens->expiresAt, now.addSecs(14400));
    EXPECT_EQ(tokens->refreshToken, "R");
    EXPECT_EQ(tokens->accountId, "dbid:x");
    struct ErrorCase {
        QByteArray json;
        QString code;
    };
    // An error code sent by the service is passed on unchanged. Text that is not JSON, JSON that
    // is not an object and an empty access token all become "invalid_response", so a blank token
    // never counts as success.
    for (const ErrorCase& c : QList<ErrorCase>{{R"({"error":"invalid_grant","error_description":"gone"})", "invalid_grant"},
                                               {"<html>", "invalid_response"},
                                               {R"({"access_token":""})", "invalid_response"},
                                               {"[1]", "invalid_response"}}) {
        EXPECT_FALSE(parseTokenResponse(c.json, now, &error)) << c.json.constData();
        EXPECT_EQ(error.code, c.code) << c.json.constData();
    }

    const QByteArray header = headerSafeJson({{"path", QStringLiteral("/Fïlm \u65e5\U0001F600\"x\".mkv")}});
    for (const char c : header)
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << header.constData();
    EXPECT_EQ(header, R"({"path":"/F\u00eflm \u65e5\ud83d\ude00\"x\".mkv"})");
}

TEST(LoopbackRedirectListenerTest, TakesItsRedirectOnLoopbackOnlyAndCloses)
{
    LoopbackRedirectListener listener;
    // Port 0 asks for any free port, so the full address is known only afterwards, from
    // redirectUri().
    ASSERT_TRUE(listener.listen(0, "/done"));
    const QUrl uri = listener.redirectUri();
    EXPECT_EQ(uri.host(), "127.0.0.1");
    QList<QUrl> redirects;
    listener.onRedirect = [&](const QUrl& url) { redirects.append(url); };

    QNetworkAccessManager manager;
    // Sends a real request and waits up to five seconds. The wait runs the event loop, which the
    // listener in this same thread needs in order to answer. deleteLater() only marks the reply
    // for deletion, so reading it in the return statement is still valid.
    auto get = [&](const QString& pathAndQuery) {
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(uri.toString(QUrl::RemovePath) + pathAndQuery)));
        EXPECT_TRUE(QTest::qWaitFor([reply] { return reply->isFinished(); }, 5000));
        reply->deleteLater();
        return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    // Another path gets a 404, is not reported as a redirect and does not use up the listener,
    // which still takes the next request.
    EXPECT_EQ(get("/other?code=1").first, 404);
    EXPECT_TRUE(redirects.isEmpty());
    // %2B stands for a plus sign, so the code must come out as "c+1"; decoding it twice would turn
    // the plus into a space in form encoding.
    const auto page = get("/done?code=c%2B1&state=s");
    EXPECT_EQ(page.first, 200);
    EXPECT_TRUE(page.second.contains("return to Vantroc"));
    ASSERT_EQ(redirects.size(), 1);
    EXPECT_EQ(redirects[0].path(), "/done");
    EXPECT_EQ(parseAuthorizationAnswer(redirects[0]).code, "c+1");
    EXPECT_FALSE(listener.isListening());

    // Not reachable on another interface of the machine, only on loopback:
    // it was bound to 127.0.0.1, so a second listen on the same port elsewhere
    // is no concern; and after its time limit it is gone.
    bool timedOut = false;
    // The same listener is started again after closing itself, now with a limit of 50 ms and no
    // request sent to it.
    ASSERT_TRUE(listener.listen(0, "/done", 50));
    listener.onTimeout = [&] { timedOut = true; };
    EXPECT_TRUE(QTest::qWaitFor([&] { return timedOut; }, 5000));
    EXPECT_FALSE(listener.isListening());
}

namespace {

// Tokens that the test hands out and renews by hand.
class CountingTokens : public AccessTokenProvider {
public:
    QString token;
    QString renewed;
    int refreshes = 0;
    QString accessToken() override { return token; }
    // Never expired by its own account, so a renewal in these tests can only be set off by a 401
    // from the server.
    bool accessTokenExpired() override { return false; }
    // Counts the attempt, swaps the token and calls `done` before returning. An empty `renewed`
    // stands for a renewal that failed.
    void refreshAccessToken(std::function<void(bool)> done) override
    {
        ++refreshes;
        token = renewed;
        done(!renewed.isEmpty());
    }
};

// Sends one authorized POST and waits for its answer. If none comes in 20 seconds the test is
// marked as failed and a blank reply is returned, so the caller's checks still have something to
// read.
RestReply call(const QUrl& url, const std::shared_ptr<AccessTokenProvider>& tokens)
{
    std::optional<RestReply> result;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    RestClient::shared().sendAuthorized(request, "POST", "{\"path\":\"\"}", tokens,
                                        [&](const RestReply& reply) { result = reply; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    return result.value_or(RestReply{});
}

} // namespace

TEST(RestClientTest, RateLimitsAreWaitedOutAndA401IsRenewedOnce)
{
    FakeDropbox fake;
    ASSERT_TRUE(fake.start());
    const QUrl list = QUrl(fake.baseUrl().toString() + "/2/files/list_folder");

    // Refused on every token: renewed once, then the 401 is the answer.
    auto tokens = std::make_shared<CountingTokens>();
    // The fake knows neither token: the first request gets a 401, the renewal swaps the token, and
    // the second request gets a 401 again. That makes two requests and one renewal, with no
    // further round.
    tokens->token = "stale";
    tokens->renewed = "still-wrong";
    EXPECT_EQ(call(list, tokens).status, 401);
    EXPECT_EQ(tokens->refreshes, 1);
    EXPECT_EQ(fake.requestCount("/2/files/list_folder"), 2);

    // Rate limited twice with "Retry-After: 0", then answered (over TLS,
    // verified against the test's own authority).
    fake.failNext("/2/files/list_folder", 429, R"({"error_summary":"too_many_requests/"})", 2, "0");
    // Ten refusals must outlast the client's tries. If rateLimitRetries were raised to 10, the
    // last try would get through and the 429 expected below would not come.
    fake.failNext("/2/files/list_folder/continue", 429, "{}", 10, "0");
    auto none = std::make_shared<CountingTokens>();
    none->token = "x";
    const RestReply limited = call(list, none);
    EXPECT_EQ(limited.status, 401) << limited.errorString.toStdString(); // through the limit, to the token check
    // The count runs on through the test: 2 from the stale token, 2 rate-limited and 1 that got
    // through make 5. The final 401 adds none, because this provider has no renewed token to retry
    // with.
    EXPECT_EQ(fake.requestCount("/2/files/list_folder"), 5);
    // A limit that does not end is returned after a few tries.
    auto other = std::make_shared<CountingTokens>();
    other->token = "y";
    const RestReply endless = call(QUrl(fake.baseUrl().toString() + "/2/files/list_folder/continue"), other);
    EXPECT_EQ(endless.status, 429);
    // The first request plus one for each allowed retry, after which the 429 itself is handed to
    // the caller.
    EXPECT_EQ(fake.requestCount("/2/files/list_folder/continue"), RestClient::shared().limits().rateLimitRetries + 1);

    // Nothing outside loopback is ever contacted from a test.
    EXPECT_FALSE(RestClient::isAllowed(QUrl("https://api.example.org/2/files/list_folder")));
    EXPECT_TRUE(RestClient::isAllowed(QUrl("https://127.0.0.1:1/")));
}

TEST(RestClientTest, AnAnswerPastTheLargestSizeFailsAndASmallerOneArrives)
{
    // The client is shared by the whole process, so its limits are kept here and put back at the
    // end.
    const RestClient::Limits before = RestClient::shared().limits();
    RestClient::Limits limits = before;
    // One MiB lies between the two answers served below, 1000 bytes and 2 MiB.
    limits.maxBodyBytes = 1024 * 1024;
    RestClient::shared().setLimits(limits);
    ScriptedHttpServer server;
    server.setHandler([](const ScriptedHttpServer::Request& request) {
        const QByteArray body(request.startLine.contains("/big") ? 2 * 1024 * 1024 : 1000, 'x');
        return ScriptedHttpServer::Reply{"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                             + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                                         true};
    });
    ASSERT_TRUE(server.start());
    for (const char* path : {"/small", "/big"}) {
        SCOPED_TRACE(path);
        std::optional<RestReply> result;
        RestClient::shared().send(QNetworkRequest(server.url(QString::fromLatin1(path))), "GET", QByteArray(),
                                  [&](const RestReply& reply) { result = reply; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
        if (QByteArray(path) == "/big") {
            // The server did send a 200, yet an answer past the limit is reported with status 0,
            // an error text and no partial body, so it cannot be taken for a short but successful
            // one.
            EXPECT_EQ(result->status, 0);
            EXPECT_EQ(result->errorString, QStringLiteral("The answer is too large."));
            EXPECT_TRUE(result->body.isEmpty());
        } else {
            EXPECT_EQ(result->status, 200) << result->errorString.toStdString();
            EXPECT_EQ(result->body.size(), 1000);
        }
    }
    RestClient::shared().setLimits(before);
}
