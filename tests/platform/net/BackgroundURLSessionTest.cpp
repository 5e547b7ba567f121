// The URL session of the downloader against a real HTTP server on loopback:
// - files land byte-identical with and without a length, progress comes
//   coalesced with the first and last totals;
// - every fault fails the task and leaves no partial file: an error status,
//   a dropped connection, fewer bytes than announced, a stall, a rate below
//   the floor (a slow one above it lands), a full disk (a small tmpfs in a
//   private mount namespace);
// - on a full disk the task table keeps its earlier contents byte for byte;
// - redirects carry "Authorization" only to the same origin, over https too,
//   and an https download redirected to plain http fails unsent; through a
//   proxy the server's answer counts, not the proxy's to CONNECT; cookies
//   an answer sets go with the session's next requests;
// - a background session made again after the first went mid-transfer
//   resumes with Range and If-Range (206 continues, a changed ETag starts
//   over, 416 at the full size completes) and keeps no secret in its table;
// - cancel removes the partial file and ends the task as cancelled; a
//   transfer under way at the program's quit goes on at the next start;
// - a task table that cannot be read is copied aside and told once, and the
//   left-overs of a session that does not persist go, links never followed.
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Quitting.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/net/BackgroundURLSession.h"
#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"
#include "support/ChildTests.h"
#include "support/FolderEvents.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>
#include <sys/mount.h>

using net::BackgroundURLSession;
using net::URLSessionConfiguration;
using net::URLSessionError;
using net::URLSessionTaskPtr;

namespace {

constexpr int kWait = 20000;
constexpr qint64 MiB = 1048576;

QByteArray pattern(qint64 size, int seed = 7)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 31 + seed + i / 4093) & 0xff);
    return b;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

struct Progress {
    qint64 total;
    qint64 expected;
};

// Records what the session tells, on the main thread; a finished file is
// read before the call returns, as it goes afterwards.
class Recorder : public net::BackgroundURLSessionDelegate {
public:
    void URLSessionDidFinishEventsForBackgroundURLSession(BackgroundURLSession*) override { ++finishedEvents; }
    void URLSession(BackgroundURLSession*, const URLSessionTaskPtr& task, qint64, qint64 total, qint64 expected) override
    {
        progress[task->taskIdentifier()].append({total, expected});
    }
    void URLSession(BackgroundURLSession*, const URLSessionTaskPtr& task, const QString& location) override
    {
        QFile f(location);
        if (f.open(QIODevice::ReadOnly))
            files[task->taskIdentifier()] = f.readAll();
    }
    void URLSession(BackgroundURLSession*, const URLSessionTaskPtr& task, const URLSessionError& error) override
    {
        ended[task->taskIdentifier()] = error;
    }
    bool waitEnded(qint64 id) { return QTest::qWaitFor([&] { return ended.contains(id); }, kWait); }

    QMap<qint64, QList<Progress>> progress;
    QMap<qint64, QByteArray> files;
    QMap<qint64, URLSessionError> ended;
    int finishedEvents = 0;
};

class BackgroundURLSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        body = pattern(3 * MiB + 321);
        QFile f(dir.filePath(QStringLiteral("film.mkv")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(body) == body.size());
        f.close();
        server.serveFile(QStringLiteral("/film.mkv"), f.fileName());
    }

    URLSessionConfiguration plain(int stallMs = 30000) const
    {
        URLSessionConfiguration c = URLSessionConfiguration::defaultSessionConfiguration(QStringLiteral("plain"));
        c.stallTimeoutMs = stallMs;
        return c;
    }
    URLSessionConfiguration background() const
    {
        return URLSessionConfiguration::backgroundSessionConfiguration(QStringLiteral("com.test.session"));
    }
    static QStringList partialFiles(const QString& stateDirectory)
    {
        return QDir(stateDirectory).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden);
    }
    static QByteArray tableOf(const URLSessionConfiguration& c)
    {
        QFile f(QDir(c.stateDirectory).filePath(QStringLiteral("tasks.plist")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    testsupport::TestHome home;
    RangeHttpServer server;
    QTemporaryDir dir;
    QByteArray body;
    Recorder recorder;
};

struct LandCase {
    const char* name;
    RangeHttpServer::Behaviour behaviour;
    qint64 expectedTotal; // -1: no size given
};

class BackgroundURLSessionLandTest : public BackgroundURLSessionTest, public ::testing::WithParamInterface<LandCase> {};

TEST_P(BackgroundURLSessionLandTest, TheFileLandsWholeWithFirstAndLastProgress)
{
    const LandCase& c = GetParam();
    server.setBehaviour(QStringLiteral("/film.mkv"), c.behaviour);
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr task = session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))));
    task->resume();
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    EXPECT_TRUE(recorder.ended[task->taskIdentifier()].isNull()) << recorder.ended[task->taskIdentifier()].reason.toStdString();
    EXPECT_TRUE(recorder.files[task->taskIdentifier()] == body);
    const QList<Progress> progress = recorder.progress[task->taskIdentifier()];
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last().total, body.size());
    for (const Progress& p : progress)
        EXPECT_EQ(p.expected, c.expectedTotal == 0 ? body.size() : c.expectedTotal);
    // Coalesced: far fewer reports than reads of a 3 MiB body.
    EXPECT_LE(progress.size(), 40);
    EXPECT_TRUE(partialFiles(session.configuration().stateDirectory).isEmpty());
    EXPECT_TRUE(session.allTasks().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Bodies, BackgroundURLSessionLandTest,
                         ::testing::Values(LandCase{"length", {}, 0},
                                           LandCase{"chunked", {QByteArray(), 0, -1, -1, 0, true}, -1},
                                           LandCase{"slow", {QByteArray(), 8 * MiB, -1, -1, 0, false}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
    const char* name;
    int status;                            // failWith status, 0: none
    RangeHttpServer::Behaviour behaviour;
    // A drop may show as a closed connection or as a short body, by timing.
    QList<URLSessionError::Code> codes;
    const char* reason; // nullptr: any reason
};

class BackgroundURLSessionFaultTest : public BackgroundURLSessionTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BackgroundURLSessionFaultTest, AFaultFailsTheTaskAndLeavesNoPartialFile)
{
    const FaultCase& c = GetParam();
    if (c.status)
        server.failWith(QStringLiteral("/film.mkv"), c.status);
    server.setBehaviour(QStringLiteral("/film.mkv"), c.behaviour);
    BackgroundURLSession session(plain(1500), &recorder);
    URLSessionTaskPtr task = session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))));
    task->resume();
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    const URLSessionError error = recorder.ended[task->taskIdentifier()];
    EXPECT_TRUE(c.codes.contains(error.code)) << error.code << " " << error.reason.toStdString();
    EXPECT_FALSE(error.reason.isEmpty());
    if (c.reason) {
        EXPECT_EQ(error.reason, QString::fromUtf8(c.reason));
    }
    EXPECT_FALSE(recorder.files.contains(task->taskIdentifier()));
    EXPECT_TRUE(partialFiles(session.configuration().stateDirectory).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BackgroundURLSessionFaultTest,
    ::testing::Values(FaultCase{"NotFound", 404, {}, {URLSessionError::HttpStatus}, "HTTP 404"},
                      FaultCase{"ServerError", 500, {}, {URLSessionError::HttpStatus}, "HTTP 500"},
                      FaultCase{"Dropped", 0, {QByteArray(), 0, MiB, -1, 0, false},
                                {URLSessionError::Network, URLSessionError::Truncated}, nullptr},
                      // Without a length only the missing last chunk tells: the close
                      // is neither taken for the end nor missed until the stall time-out.
                      FaultCase{"ChunkedDropped", 0, {QByteArray(), 0, MiB, -1, 0, true},
                                {URLSessionError::Network, URLSessionError::Truncated}, nullptr},
                      FaultCase{"FewerBytesThanAnnounced", 0, {QByteArray(), 0, -1, -1, 1000, false},
                                {URLSessionError::Network, URLSessionError::Truncated}, nullptr},
                      FaultCase{"Stalled", 0, {QByteArray(), 0, -1, MiB, 0, false}, {URLSessionError::Stalled},
                                "The server stopped sending"}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte a second restarts the stall time-out every time; the rate floor
// ends such a task. A slow transfer that stays above the floor lands whole.
TEST_F(BackgroundURLSessionTest, ATransferBelowTheRateFloorFailsAndASlowOneAboveItLands)
{
    const QByteArray small = pattern(96 * 1024, 5);
    QFile f(dir.filePath(QStringLiteral("small.bin")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(small) == small.size());
    f.close();
    QFile d(dir.filePath(QStringLiteral("drip.bin")));
    ASSERT_TRUE(d.open(QIODevice::WriteOnly) && d.write(QByteArray(4, 'd')) == 4);
    d.close();
    server.serveFile(QStringLiteral("/slow.bin"), f.fileName());
    server.setBehaviour(QStringLiteral("/slow.bin"), {QByteArray(), 32 * 1024, -1, -1, 0, false});
    server.serveFile(QStringLiteral("/drip.bin"), d.fileName());
    server.setBehaviour(QStringLiteral("/drip.bin"), {QByteArray(), 1, -1, -1, 0, false});

    URLSessionConfiguration c = plain(5000);
    c.rateWindowMs = 1000;
    c.minimumBytesPerSecond = 1024;
    BackgroundURLSession session(c, &recorder);
    // The slow one first: the server sends one answer at a time.
    URLSessionTaskPtr slow = session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/slow.bin"))));
    slow->resume();
    ASSERT_TRUE(recorder.waitEnded(slow->taskIdentifier()));
    EXPECT_TRUE(recorder.ended[slow->taskIdentifier()].isNull()) << recorder.ended[slow->taskIdentifier()].reason.toStdString();
    EXPECT_TRUE(recorder.files[slow->taskIdentifier()] == small);

    URLSessionTaskPtr drip = session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/drip.bin"))));
    drip->resume();
    ASSERT_TRUE(recorder.waitEnded(drip->taskIdentifier()));
    const URLSessionError error = recorder.ended[drip->taskIdentifier()];
    EXPECT_EQ(error.code, URLSessionError::TooSlow) << error.reason.toStdString();
    EXPECT_EQ(error.reason, QStringLiteral("The server sends too slowly"));
    EXPECT_FALSE(recorder.files.contains(drip->taskIdentifier()));
    EXPECT_TRUE(partialFiles(c.stateDirectory).isEmpty());
}

TEST_F(BackgroundURLSessionTest, AFullDiskFailsTheTaskWithItsReason)
{
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no private mount namespace here";
    const URLSessionConfiguration c = plain();
    QDir().mkpath(c.stateDirectory);
    ASSERT_EQ(::mount("tmpfs", QFile::encodeName(c.stateDirectory).constData(), "tmpfs", 0, "size=1m"), 0);
    {
        BackgroundURLSession session(c, &recorder);
        URLSessionTaskPtr task =
            session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))));
        task->resume();
        ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
        EXPECT_EQ(recorder.ended[task->taskIdentifier()].code, URLSessionError::WriteFailed);
        EXPECT_EQ(recorder.ended[task->taskIdentifier()].reason, QStringLiteral("No space left on device"));
        EXPECT_TRUE(partialFiles(c.stateDirectory).isEmpty());
    }
    ::umount(QFile::encodeName(c.stateDirectory).constData());
}

TEST_F(BackgroundURLSessionTest, OnAFullDiskTheTaskTableStaysByteForByte)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    URLSessionConfiguration c = background();
    c.stateDirectory = disk.path(QStringLiteral("session"));
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, 0, 0, false}); // headers, then nothing
    {
        BackgroundURLSession first(c, &recorder);
        first.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))))->resume();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 1; }, kWait));
    }
    const QByteArray before = tableOf(c);
    ASSERT_TRUE(before.contains("film.mkv"));
    ASSERT_TRUE(disk.fill());
    {
        // The first task resumes and a second one joins the table; neither
        // write fits.
        BackgroundURLSession again(c, &recorder);
        again.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))))->resume();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 3; }, kWait));
        EXPECT_EQ(tableOf(c), before);
    }
    EXPECT_EQ(tableOf(c), before);
}

TEST_F(BackgroundURLSessionTest, AuthorizationFollowsARedirectOnlyToTheSameOrigin)
{
    RangeHttpServer other;
    if (!other.start(QStringLiteral("127.0.0.2")))
        GTEST_SKIP() << "127.0.0.2 is not a loopback address here";
    other.serveFile(QStringLiteral("/film.mkv"), dir.filePath(QStringLiteral("film.mkv")));
    server.redirect(QStringLiteral("/here"), "/film.mkv");
    server.redirect(QStringLiteral("/away"), other.url(QStringLiteral("/film.mkv")).toEncoded());

    BackgroundURLSession session(plain(), &recorder);
    for (const char* path : {"/here", "/away"}) {
        QNetworkRequest request(server.url(QString::fromLatin1(path)));
        request.setRawHeader("Authorization", "Bearer s3cret-token");
        URLSessionTaskPtr task = session.downloadTaskWithRequest(request);
        task->resume();
        ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
        EXPECT_TRUE(recorder.ended[task->taskIdentifier()].isNull()) << path;
        EXPECT_TRUE(recorder.files[task->taskIdentifier()] == body) << path;
    }
    EXPECT_EQ(server.authorizationHeaders(), (QList<QByteArray>{"Bearer s3cret-token", "Bearer s3cret-token",
                                                                 "Bearer s3cret-token"}));
    EXPECT_TRUE(other.authorizationHeaders().isEmpty());
    EXPECT_EQ(other.requestCount(), 1);
}

// An https origin that redirects within itself and down to the plain http
// server; it records the Authorization of every request.
// An HTTP proxy for https on loopback: it takes CONNECT to any host, answers
// with its own "200 Connection established" and relays both ways to that
// port on 127.0.0.1. It keeps the targets it was asked for.
class ConnectProxy {
public:
    ConnectProxy()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_listener, 8) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_accepting = std::thread([this] { accept(); });
    }
    ~ConnectProxy()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_accepting.joinable())
            m_accepting.join();
        ::close(m_listener);
        for (std::thread& relay : m_relays)
            relay.join();
    }
    quint16 port() const { return m_port; }
    QList<QByteArray> targets() const
    {
        QMutexLocker lock(&m_mutex);
        return m_targets;
    }

private:
    void accept()
    {
        for (;;) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            QMutexLocker lock(&m_mutex);
            m_relays.emplace_back([this, client] { relay(client); });
        }
    }
    void relay(int client)
    {
        QByteArray head;
        char c = 0;
        while (!head.endsWith("\r\n\r\n") && head.size() < 8192 && ::read(client, &c, 1) == 1)
            head += c;
        const QList<QByteArray> words = head.split(' ');
        const QByteArray target = words.size() > 1 && words[0] == "CONNECT" ? words[1] : QByteArray();
        {
            QMutexLocker lock(&m_mutex);
            m_targets.append(target);
        }
        const int port = target.mid(target.lastIndexOf(':') + 1).toInt();
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(quint16(port));
        const QByteArray answer = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (port > 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::write(client, answer.constData(), size_t(answer.size())) == answer.size()) {
            pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            while (::poll(fds, 2, 10000) > 0) {
                const int from = (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 0 : 1;
                const ssize_t n = ::read(fds[from].fd, buffer, sizeof buffer);
                if (n <= 0 || ::write(fds[1 - from].fd, buffer, size_t(n)) != n)
                    break;
            }
        }
        ::close(server);
        ::close(client);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_accepting;
    mutable QMutex m_mutex;
    std::vector<std::thread> m_relays;
    QList<QByteArray> m_targets;
};

class BackgroundURLSessionHttpsTest : public BackgroundURLSessionTest {
protected:
    void SetUp() override
    {
        BackgroundURLSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        const QUrl plainUrl = server.url(QStringLiteral("/film.mkv"));
        const QString file = dir.filePath(QStringLiteral("film.mkv"));
        https = std::make_unique<FakeHttpsService>([this, plainUrl, file](const FakeHttpRequest& request) {
            {
                QMutexLocker lock(&mutex);
                authorizations.append({request.path, request.headers.value("authorization")});
            }
            if (request.path == QLatin1String("/same"))
                return FakeHttpAnswer{302, QByteArray(), {"Location: /film.mkv"}};
            if (request.path == QLatin1String("/down"))
                return FakeHttpAnswer{302, QByteArray(), {"Location: " + plainUrl.toEncoded()}};
            if (request.path == QLatin1String("/gone"))
                return FakeHttpAnswer{404, "not here", {}};
            if (request.path == QLatin1String("/cookie"))
                return FakeHttpAnswer{302, QByteArray(), {"Location: /kept", "Set-Cookie: pass=1; Path=/", "Set-Cookie: seen=yes"}};
            if (request.path == QLatin1String("/kept")) {
                const QByteArray cookies = request.headers.value("cookie");
                if (!cookies.contains("pass=1") || !cookies.contains("seen=yes"))
                    return FakeHttpAnswer{403, "no cookie", {}};
                return FakeHttpAnswer::file(request, file);
            }
            return FakeHttpAnswer::file(request, file);
        });
        if (!https->start())
            GTEST_SKIP() << "no TLS test server (openssl missing?)";
    }

    // `host`: another name for the server (Qt sends nothing on loopback
    // through a proxy).
    URLSessionTaskPtr start(BackgroundURLSession& session, const QString& path, const QString& host = QString())
    {
        QUrl url = https->baseUrl();
        url.setPath(path);
        if (!host.isEmpty())
            url.setHost(host);
        QNetworkRequest request(url);
        request.setRawHeader("Authorization", "Bearer s3cret-token");
        URLSessionTaskPtr task = session.downloadTaskWithRequest(request);
        task->resume();
        return task;
    }

    std::unique_ptr<FakeHttpsService> https;
    QMutex mutex;
    QList<QPair<QString, QByteArray>> authorizations;
};

TEST_F(BackgroundURLSessionHttpsTest, ASameOriginRedirectKeepsAuthorization)
{
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr task = start(session, QStringLiteral("/same"));
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    EXPECT_TRUE(recorder.ended[task->taskIdentifier()].isNull())
        << recorder.ended[task->taskIdentifier()].reason.toStdString();
    EXPECT_TRUE(recorder.files[task->taskIdentifier()] == body);
    QMutexLocker lock(&mutex);
    EXPECT_EQ(authorizations, (QList<QPair<QString, QByteArray>>{{QStringLiteral("/same"), "Bearer s3cret-token"},
                                                                  {QStringLiteral("/film.mkv"), "Bearer s3cret-token"}}));
}

// Through the proxy Qt is set to use, the answer is the server's: the
// proxy's own "200" to CONNECT is not taken for it.
TEST_F(BackgroundURLSessionHttpsTest, ThroughAProxyTheServersAnswerCounts)
{
    ConnectProxy proxy;
    ASSERT_NE(proxy.port(), 0);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr gone = start(session, QStringLiteral("/gone"), QStringLiteral("vantroc.test"));
    URLSessionTaskPtr moved = start(session, QStringLiteral("/same"), QStringLiteral("vantroc.test"));
    const bool ended = recorder.waitEnded(gone->taskIdentifier()) && recorder.waitEnded(moved->taskIdentifier());
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    ASSERT_TRUE(ended);
    EXPECT_EQ(recorder.ended[gone->taskIdentifier()].code, URLSessionError::HttpStatus);
    EXPECT_EQ(recorder.ended[gone->taskIdentifier()].reason, QStringLiteral("HTTP 404"));
    EXPECT_FALSE(recorder.files.contains(gone->taskIdentifier()));
    EXPECT_TRUE(recorder.ended[moved->taskIdentifier()].isNull()) << recorder.ended[moved->taskIdentifier()].reason.toStdString();
    EXPECT_TRUE(recorder.files[moved->taskIdentifier()] == body);
    const QByteArray target = "vantroc.test:" + QByteArray::number(https->baseUrl().port());
    EXPECT_EQ(proxy.targets(), (QList<QByteArray>{target, target, target}));
}

// A cookie an answer sets (here a redirect's, two of them) goes with the
// session's next requests to its server.
TEST_F(BackgroundURLSessionHttpsTest, CookiesSetByARedirectGoToItsTarget)
{
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr task = start(session, QStringLiteral("/cookie"));
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    EXPECT_TRUE(recorder.ended[task->taskIdentifier()].isNull()) << recorder.ended[task->taskIdentifier()].reason.toStdString();
    EXPECT_TRUE(recorder.files[task->taskIdentifier()] == body);
}

TEST_F(BackgroundURLSessionHttpsTest, ARedirectFromHttpsToHttpFailsAndSendsNothingThere)
{
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr task = start(session, QStringLiteral("/down"));
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    EXPECT_EQ(recorder.ended[task->taskIdentifier()].code, URLSessionError::Redirect);
    EXPECT_EQ(recorder.ended[task->taskIdentifier()].reason.toStdString(),
              "Redirect refused: the secure (https) address leads on to an insecure (http) one");
    EXPECT_FALSE(recorder.files.contains(task->taskIdentifier()));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(server.authorizationHeaders().isEmpty());
    EXPECT_TRUE(partialFiles(session.configuration().stateDirectory).isEmpty());
}

TEST_F(BackgroundURLSessionTest, CancelRemovesThePartialFileAndEndsTheTaskAsCancelled)
{
    server.setBehaviour(QStringLiteral("/film.mkv"), {QByteArray(), MiB, -1, -1, 0, false});
    BackgroundURLSession session(plain(), &recorder);
    URLSessionTaskPtr task = session.downloadTaskWithRequest(QNetworkRequest(server.url(QStringLiteral("/film.mkv"))));
    task->resume();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.progress[task->taskIdentifier()].isEmpty(); }, kWait));
    task->cancel();
    ASSERT_TRUE(recorder.waitEnded(task->taskIdentifier()));
    EXPECT_EQ(recorder.ended[task->taskIdentifier()].code, URLSessionError::Cancelled);
    EXPECT_TRUE(partialFiles(session.configuration().stateDirectory).isEmpty());
}

TEST_F(BackgroundURLSessionTest, ARestartWithNothingToResumeLeavesTheTaskTableAlone)
{
    { BackgroundURLSession first(background(), &recorder); }
    const QByteArray table = tableOf(background());
    ASSERT_FALSE(table.isEmpty());
    testsupport::FolderEvents events(background().stateDirectory);
    { BackgroundURLSession again(background(), &recorder); }
    EXPECT_EQ(events.all(), 0);
    EXPECT_EQ(tableOf(background()), table);
}

// A task table that cannot be read: the session starts without its tasks, and
// the table is copied aside (and told once) before a new one is written; the
// copy stays through later sessions, and the partial files nothing claims go.
TEST_F(BackgroundURLSessionTest, ADamagedTaskTableIsCopiedAsideToldOnceAndKept)
{
    using foundation::SetAsideFiles;
    const QString folder = background().stateDirectory;
    const QByteArray damaged("bplist00 cut short");
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/tasks.plist"), damaged));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/task-3.part"), pattern(MiB)));
    SetAsideFiles::take();
    {
        BackgroundURLSession session(background(), &recorder);
        EXPECT_TRUE(session.allTasks().isEmpty());
    }
    const QList<SetAsideFiles::Entry> told = SetAsideFiles::take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].kind, SetAsideFiles::Kind::Copied);
    EXPECT_EQ(told[0].file, folder + QStringLiteral("/tasks.plist"));
    EXPECT_EQ(told[0].reason, QStringLiteral("not a property list"));
    EXPECT_EQ(told[0].what, QStringLiteral("downloads in progress"));
    EXPECT_EQ(readFile(told[0].target), damaged);
    EXPECT_NE(tableOf(background()), damaged) << "a new table is started";
    EXPECT_TRUE(partialFiles(folder).isEmpty());

    { BackgroundURLSession again(background(), &recorder); }
    EXPECT_TRUE(SetAsideFiles::take().isEmpty());
    EXPECT_EQ(readFile(told[0].target), damaged);
}

// What the transfers of a session that does not persist left when their
// process died goes before that session is made again: files and links
// directly in its folder only, a link as a link, nothing below a sub-folder,
// nothing in a session folder that is a link, nothing of a background
// session (whose own table says what stays).
TEST_F(BackgroundURLSessionTest, LeftOversOfASessionThatDoesNotPersistGoWithoutFollowingLinks)
{
    const QString folder = plain().stateDirectory;
    QTemporaryDir outside;
    const QString theirs = outside.filePath(QStringLiteral("theirs.part"));
    ASSERT_TRUE(writeFile(theirs, "theirs"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/task-3.part"), pattern(MiB)));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.tasks.plist.x1y2"), "temporary"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/sub/task-9.part"), "below"));
    ASSERT_TRUE(QFile::link(theirs, folder + QStringLiteral("/task-4.part")));
    ASSERT_TRUE(QFile::link(outside.path(), folder + QStringLiteral("/task-5.part")));

    URLSessionConfiguration linked = URLSessionConfiguration::defaultSessionConfiguration(QStringLiteral("linked"));
    QTemporaryDir elsewhere;
    ASSERT_TRUE(writeFile(elsewhere.filePath(QStringLiteral("task-1.part")), "elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked.stateDirectory));
    ASSERT_TRUE(writeFile(background().stateDirectory + QStringLiteral("/task-2.part"), "resumable"));

    for (const URLSessionConfiguration& c : {plain(), linked, background()})
        BackgroundURLSession::removeLeftOverFiles(c);

    const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QStringLiteral("sub")}) << left.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(readFile(folder + QStringLiteral("/sub/task-9.part")), "below");
    EXPECT_EQ(readFile(theirs), "theirs");
    EXPECT_EQ(readFile(elsewhere.filePath(QStringLiteral("task-1.part"))), "elsewhere");
    EXPECT_TRUE(QFileInfo(linked.stateDirectory).isSymLink());
    EXPECT_EQ(readFile(background().stateDirectory + QStringLiteral("/task-2.part")), "resumable");
}

// A first session goes while the transfer runs, as at a quit; a second one
// of the same identifier goes on from the partial file.
class BackgroundURLSessionResumeTest : public BackgroundURLSessionTest {
protected:
    qint64 interruptedTask(const QByteArray& etag)
    {
        server.setBehaviour(QStringLiteral("/film.mkv"), {etag, 2 * MiB, -1, -1, 0, false});
        Recorder first;
        BackgroundURLSession session(background(), &first);
        QNetworkRequest request(server.url(QStringLiteral("/film.mkv")));
        request.setRawHeader("Authorization", "Bearer s3cret-token");
        URLSessionTaskPtr task = session.downloadTaskWithRequest(request);
        task->resume();
        const qint64 id = task->taskIdentifier();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !first.progress[id].isEmpty() && first.progress[id].last().total >= MiB; }, kWait));
        return id;
    }
};

TEST_F(BackgroundURLSessionResumeTest, ATransferGoesOnWithARangeAndEndsByteIdentical)
{
    const qint64 id = interruptedTask("\"v1\"");
    const QString partial = QDir(background().stateDirectory).filePath(QStringLiteral("task-%1.part").arg(id));
    const qint64 kept = QFileInfo(partial).size();
    ASSERT_GT(kept, 0);
    // No secret in the table.
    EXPECT_FALSE(tableOf(background()).contains("s3cret-token"));
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});

    BackgroundURLSession session(background(), &recorder);
    ASSERT_EQ(session.allTasks().size(), 1);
    EXPECT_EQ(session.allTasks().first()->taskIdentifier(), id);
    ASSERT_TRUE(recorder.waitEnded(id));
    EXPECT_TRUE(recorder.ended[id].isNull()) << recorder.ended[id].reason.toStdString();
    EXPECT_TRUE(recorder.files[id] == body);
    EXPECT_EQ(server.rangeHeaders().last(), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_EQ(server.ifRangeHeaders().last(), "\"v1\"");
    EXPECT_EQ(server.authorizationHeaders().last(), "Bearer s3cret-token");
    // Totals count the resumed part.
    ASSERT_FALSE(recorder.progress[id].isEmpty());
    EXPECT_GT(recorder.progress[id].first().total, kept);
    EXPECT_EQ(recorder.progress[id].first().expected, body.size());
    // The session told that its resumed tasks' events were delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.finishedEvents == 1; }, kWait));
    EXPECT_TRUE(partialFiles(background().stateDirectory).isEmpty());
    EXPECT_FALSE(tableOf(background()).contains("film.mkv"));
}

TEST_F(BackgroundURLSessionResumeTest, AChangedFileStartsOver)
{
    const qint64 id = interruptedTask("\"v1\"");
    // The file changed on the server meanwhile.
    const QByteArray changed = pattern(2 * MiB + 5, 99);
    QFile f(dir.filePath(QStringLiteral("film.mkv")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(changed) == changed.size());
    f.close();
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v2\"", 0, -1, -1, 0, false});

    BackgroundURLSession session(background(), &recorder);
    ASSERT_TRUE(recorder.waitEnded(id));
    EXPECT_TRUE(recorder.ended[id].isNull());
    EXPECT_TRUE(recorder.files[id] == changed);
    EXPECT_EQ(server.ifRangeHeaders().last(), "\"v1\"");
}

TEST_F(BackgroundURLSessionResumeTest, APartialFileThatIsAlreadyWholeCompletes)
{
    const qint64 id = interruptedTask("\"v1\"");
    QFile partial(QDir(background().stateDirectory).filePath(QStringLiteral("task-%1.part").arg(id)));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly | QIODevice::Truncate) && partial.write(body) == body.size());
    partial.close();
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});

    BackgroundURLSession session(background(), &recorder);
    ASSERT_TRUE(recorder.waitEnded(id));
    EXPECT_TRUE(recorder.ended[id].isNull());
    EXPECT_TRUE(recorder.files[id] == body);
    EXPECT_EQ(server.rangeHeaders().last(), "bytes=" + QByteArray::number(body.size()) + "-");
}

} // namespace

// The child half of the next test: a background download under way when the
// program's quit begins. Nothing the quit gives up may end the task: its
// partial file and table entry stay for the next start.
TEST_F(BackgroundURLSessionTest, DISABLED_QuitChild)
{
    const QString state = qEnvironmentVariable("VANTROC_TEST_SESSION_STATE");
    const QUrl url(qEnvironmentVariable("VANTROC_TEST_SESSION_URL"));
    if (state.isEmpty() || !url.isValid())
        GTEST_SKIP() << "run by BackgroundURLSessionQuit.ATransferUnderWayAtTheQuitGoesOnAtTheNextStart";
    URLSessionConfiguration c = background();
    c.stateDirectory = state;
    BackgroundURLSession session(c, &recorder);
    URLSessionTaskPtr task = session.downloadTaskWithRequest(QNetworkRequest(url));
    task->resume();
    const qint64 id = task->taskIdentifier();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !recorder.progress[id].isEmpty() && recorder.progress[id].last().total >= MiB / 2; }, kWait));
    foundation::Quitting::begin();
    EXPECT_FALSE(QTest::qWaitFor([&] { return recorder.ended.contains(id); }, 1500))
        << recorder.ended[id].reason.toStdString();
}

TEST_F(BackgroundURLSessionTest, ATransferUnderWayAtTheQuitGoesOnAtTheNextStart)
{
    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 2 * MiB, -1, -1, 0, false});
    URLSessionConfiguration c = background();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTROC_TEST_SESSION_STATE"), c.stateDirectory);
    env.insert(QStringLiteral("VANTROC_TEST_SESSION_URL"), server.url(QStringLiteral("/film.mkv")).toString());
    const testsupport::ChildRun child =
        testsupport::runChildTests(QStringLiteral("BackgroundURLSessionTest.DISABLED_QuitChild"), 60000, env);
    ASSERT_TRUE(child.finished);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
    ASSERT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();
    ASSERT_EQ(partialFiles(c.stateDirectory).size(), 1);
    EXPECT_TRUE(tableOf(c).contains("film.mkv"));

    server.setBehaviour(QStringLiteral("/film.mkv"), {"\"v1\"", 0, -1, -1, 0, false});
    BackgroundURLSession session(c, &recorder);
    ASSERT_EQ(session.allTasks().size(), 1);
    const qint64 id = session.allTasks().first()->taskIdentifier();
    ASSERT_TRUE(recorder.waitEnded(id));
    EXPECT_TRUE(recorder.ended[id].isNull()) << recorder.ended[id].reason.toStdString();
    EXPECT_TRUE(recorder.files[id] == body);
    EXPECT_FALSE(server.rangeHeaders().isEmpty());
}
