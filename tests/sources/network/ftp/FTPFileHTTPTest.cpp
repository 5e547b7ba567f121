// The reader's bearer-token HTTP path against a real HTTP server on loopback:
// the token in the Authorization header, a start offset as a Range (and a
// server that ignores it), redirects followed by hand with the token kept to
// the same origin only, error statuses reported as failures rather than read
// as content, and answers past the transfer's header budget refused.
#include "access/ftp/KNFTPCurl.h"
#include "access/ftp/KNFTPFile.h"
#include "platform/curl/CurlHttp.h"
#include "servers/FtpServer.h"
#include "support/HeaderFloodServer.h"
#include "support/RangeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The size is 3145739 bytes, which is not a multiple of 1 MiB or of the 100000 bytes that the
// tests ask for per read, so a whole-file read has to end on a partial piece.
constexpr qint64 kSize = 3 * 1048576 + 11;
const QString kToken = QStringLiteral("tok-3f9a.b1");

// Content depends on the absolute offset, so the expected tail of the file can be computed
// directly: pattern(1500001, n) is what a read started at byte 1500001 must give.
QByteArray pattern(qint64 offset, qint64 size)
{
    return testservers::FtpServer::pattern(offset, size);
}

// Two servers offer the same bytes under the same path, so the content read after a redirect is
// equal whichever one answers. What tells them apart is the token check and their request records.
class FTPFileHTTPTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(dir.filePath(QStringLiteral("file.bin")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(pattern(0, kSize)), kSize);
        // Closing flushes what QFile still buffers, so the servers find the complete file on disk.
        file.close();
        for (RangeHttpServer* server : {&origin, &other}) {
            server->serveFile(QStringLiteral("/file.bin"), file.fileName(), "application/octet-stream");
            ASSERT_TRUE(server->start());
        }
        origin.setRequiredBearerToken(kToken);
    }

    // The loop ends on the first empty result, which means either the end or a failure. Callers
    // therefore have to check file.error() as well as the bytes.
    static QByteArray readAll(KNFTPFile& file)
    {
        QByteArray all;
        while (const auto bytes = file.read(100000))
            all += *bytes;
        return all;
    }

    // Declared before the servers so that it is destroyed after them: the directory and its file
    // outlast both.
    QTemporaryDir dir;
    RangeHttpServer origin; // wants the token
    RangeHttpServer other;  // another origin (port), open to all
};

TEST_F(FTPFileHTTPTest, SendsTheTokenAndStartsAnOffsetWithARange)
{
    const QByteArray bearer = "Bearer " + kToken.toUtf8();
    struct Case {
        const char* what;
        qint64 offset;
        bool serverIgnoresRanges;
    };
    for (const Case& c : {Case{"whole file", 0, false}, Case{"from an offset", 1500001, false},
                          Case{"server sends the whole file for a range", 1500001, true}}) {
        SCOPED_TRACE(c.what);
        origin.setIgnoresRanges(c.serverIgnoresRanges);
        // The server's counter runs on across the cases, so each case compares against the value
        // taken before its own transfer.
        const int ranges = origin.rangeRequestCount();
        KNFTPFile::Options options;
        options.offset = c.offset;
        KNFTPFile file(origin.url(QStringLiteral("/file.bin")), kToken, options);
        // The expected size is that of the whole file even when the read starts later: with offset
        // 1500001 it is still 3145739, while 1645738 bytes are delivered.
        EXPECT_EQ(file.expectedSize(), kSize);
        EXPECT_TRUE(readAll(file) == pattern(c.offset, kSize - c.offset));
        EXPECT_FALSE(file.error().isError());
        // One range request is counted only for the second case. Offset 0 must not ask for a
        // range, and a server that ignores ranges counts none, which leaves the reader to drop the
        // first 1500001 bytes itself.
        EXPECT_EQ(origin.rangeRequestCount() - ranges, c.offset > 0 && !c.serverIgnoresRanges ? 1 : 0);
    }
    EXPECT_EQ(origin.rejectedCount(), 0);
    // Without this check the loop below would pass on an empty list and prove nothing.
    ASSERT_FALSE(origin.authorizationHeaders().isEmpty());
    for (const QByteArray& header : origin.authorizationHeaders())
        EXPECT_EQ(header, bearer);

    // This comes after the checks above because it adds a rejected request and a different
    // Authorization header to the origin's records.
    KNFTPFile wrong(origin.url(QStringLiteral("/file.bin")), QStringLiteral("other-token"), {});
    EXPECT_FALSE(wrong.read(100));
    EXPECT_EQ(wrong.error().code, KNFTPError::LoginDenied);
    EXPECT_EQ(wrong.error().responseCode, 401);
}

TEST_F(FTPFileHTTPTest, RedirectsKeepTheTokenToTheSameOriginOnly)
{
    const QByteArray originBase = origin.url(QString()).toEncoded();
    const QByteArray otherBase = other.url(QString()).toEncoded();
    origin.redirect(QStringLiteral("/absolute"), originBase + "/file.bin", 301);
    origin.redirect(QStringLiteral("/relative"), "/file.bin", 307);
    // Goes from /hop to /absolute and then to /file.bin, so the token has to survive more than one
    // step within the origin.
    origin.redirect(QStringLiteral("/hop"), "/absolute"); // two steps
    origin.redirect(QStringLiteral("/away"), otherBase + "/file.bin");
    origin.redirect(QStringLiteral("/away-and-back"), otherBase + "/back");
    other.redirect(QStringLiteral("/back"), originBase + "/file.bin");

    for (const char* path : {"/absolute", "/relative", "/hop", "/away"}) {
        SCOPED_TRACE(path);
        KNFTPFile file(origin.url(QString::fromLatin1(path)), kToken, {});
        EXPECT_TRUE(readAll(file) == pattern(0, kSize));
        EXPECT_FALSE(file.error().isError());
    }
    // The other origin never saw the token, and a way back does not pick it
    // up again: the origin refuses the request that lacks it.
    EXPECT_EQ(origin.rejectedCount(), 0);
    // The chain is origin with the token, other without it, then origin again still without it.
    // The final 401 is what shows up as LoginDenied, and it is the single rejection counted below.
    KNFTPFile back(origin.url(QStringLiteral("/away-and-back")), kToken, {});
    EXPECT_FALSE(back.read(100));
    EXPECT_EQ(back.error().code, KNFTPError::LoginDenied);
    EXPECT_EQ(origin.rejectedCount(), 1);
    EXPECT_TRUE(other.authorizationHeaders().isEmpty());
    // At least one request came from /away and one from /back; this shows that the empty header
    // list above is not due to the other server never being reached.
    EXPECT_GE(other.requestCount(), 2);
}

TEST_F(FTPFileHTTPTest, ErrorStatusesAndRefusedRedirectsAreFailuresNotTheEnd)
{
    origin.failWith(QStringLiteral("/boom"), 500);
    origin.failWith(QStringLiteral("/forbidden"), 403);
    origin.redirect(QStringLiteral("/loop"), "/loop");
    origin.redirect(QStringLiteral("/to-ftp"), "ftp://127.0.0.1/file.bin");
    origin.redirect(QStringLiteral("/nowhere"), "");
    struct Case {
        const char* path;
        int code;
        long status;
    };
    // A refused redirect reports the redirect's own status, 302, with ServerError, whereas 403
    // maps to LoginDenied just as 401 does. No route is registered for /missing, so the server
    // itself answers 404.
    const Case cases[] = {
        {"/boom", KNFTPError::ServerError, 500},       {"/forbidden", KNFTPError::LoginDenied, 403},
        {"/missing", KNFTPError::NotFound, 404},       {"/loop", KNFTPError::ServerError, 302},
        {"/to-ftp", KNFTPError::ServerError, 302},     {"/nowhere", KNFTPError::ServerError, 302},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int requests = origin.requestCount();
        KNFTPFile file(origin.url(QString::fromLatin1(c.path)), kToken, {});
        EXPECT_FALSE(file.read(100000)); // an error page's body is not content
        ASSERT_TRUE(file.error().isError());
        EXPECT_EQ(file.error().code, c.code);
        EXPECT_EQ(file.error().responseCode, c.status);
        // Wrapping the literal in std::string compares the text; two plain char pointers would
        // compare addresses.
        if (c.path == std::string("/loop")) {
            // The first request plus ten followed redirects make 11; the eleventh answer is again
            // a redirect and ends the read.
            EXPECT_EQ(origin.requestCount() - requests, 11); // ten redirects followed, then refused
        }
    }
}

// An answer within the transfer's header budget is read; one line or byte
// past it, or header lines without end, fail the read with the reason that
// says so.
TEST(FTPFileHTTPHeaderFloodTest, AnAnswerPastTheHeaderBudgetFailsTheRead)
{
    using curlhttp::HeaderBudget;
    struct Case {
        const char* name;
        int answerLines;
        int lineBytes;
        bool read;
    };
    // The byte cases both send 100 lines, so only the length differs: 100/128 of kMaxBytes is
    // about 78 percent and passes, 100/64 is about 156 percent and fails. As the first of them is
    // read, the line count cannot be what stops the second.
    const Case cases[] = {
        {"at the line bound", HeaderBudget::kMaxLines, 0, true},
        {"one line past it", HeaderBudget::kMaxLines + 1, 0, false},
        {"long lines within the bytes", 100, int(HeaderBudget::kMaxBytes / 128), true},
        {"long lines past the bytes", 100, int(HeaderBudget::kMaxBytes / 64), false},
        {"endless", HeaderFloodServer::kEndless, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFloodServer server(c.answerLines, c.lineBytes);
        ASSERT_TRUE(server.start());
        KNFTPFile file(server.url(QStringLiteral("/file.bin")), kToken, {});
        QByteArray all;
        while (const auto bytes = file.read(100000))
            all += *bytes;
        if (c.read) {
            EXPECT_FALSE(file.error().isError()) << file.error().message.toStdString();
            EXPECT_EQ(all, QByteArray(HeaderFloodServer::kBody));
            continue;
        }
        EXPECT_TRUE(all.isEmpty());
        ASSERT_TRUE(file.error().isError());
        EXPECT_EQ(file.error().code, KNFTPError::ServerError);
        // ServerError also covers other failures, such as a 500, so the message is compared to
        // make sure the budget was the cause.
        EXPECT_EQ(file.error().message.toStdString(), HeaderBudget::reason().toStdString());
    }
}

TEST(FTPFileHTTPRedirectTest, StepsByOrigin)
{
    using knftp::Redirect;
    struct Case {
        const char* from;
        const char* to;
        Redirect step;
    };
    // An origin is scheme, host and port, with host case ignored and the default port implied, so
    // API.example.com:443 matches api.example.com over https. Another host or port, or a move from
    // http to https, is followed without the token. Going from https to http is refused even on
    // the same host, as are other schemes, an encoded line break in the path and an empty target.
    const Case cases[] = {
        {"https://api.example.com/a", "https://api.example.com/b", Redirect::Follow},
        {"https://api.example.com/a", "https://API.example.com:443/b", Redirect::Follow},
        {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?x=1", Redirect::Follow},
        {"https://api.example.com/a", "https://cdn.example.net/b", Redirect::FollowWithoutToken},
        {"https://api.example.com/a", "https://api.example.com:8443/b", Redirect::FollowWithoutToken},
        {"http://api.example.com/a", "https://api.example.com/b", Redirect::FollowWithoutToken},
        {"https://api.example.com/a", "http://api.example.com/b", Redirect::Refuse},
        {"https://api.example.com/a", "http://cdn.example.net/b", Redirect::Refuse},
        {"http://api.example.com/a", "ftp://api.example.com/b", Redirect::Refuse},
        {"http://api.example.com/a", "file:///etc/passwd", Redirect::Refuse},
        {"http://api.example.com/a", "http://api.example.com/b%0D%0AX: y", Redirect::Refuse},
        {"http://api.example.com/a", "", Redirect::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        EXPECT_EQ(knftp::redirectStep(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))), c.step);
    }
}

} // namespace
