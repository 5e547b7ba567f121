/*
 * Checks the sources that feed the engine, first on their own and then under playback. The file
 * and http readers are opened, read, sought and aborted directly, with local servers giving
 * ranges, redirects, header floods and playlists. After that a Media is built with a factory that
 * makes a reader for each opening, and a player runs it while a RecordingDelegate collects the
 * states. TroubledReader holds or fails reads at a chosen byte to show how stops and lost sources
 * are handled. The certificate file set for testing is static, so tests that set it clear it
 * again. The last test starts this program a second time to watch how it exits.
 */
#include "VlcTestSupport.h"

#include "platform/curl/CurlHttp.h"
#include "platform/vlc/FileMediaReader.h"
#include "platform/vlc/HttpMediaReader.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "servers/FakeHttpsService.h"
#include "support/HeaderFloodServer.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>

using vlc::FileMediaReader;
using vlc::HttpMediaReader;
using vlc::Media;
using vlc::MediaPlayer;
using vlc::MediaPlayerState;

namespace {

constexpr int kWait = 20000;
const QString kToken = QStringLiteral("s3cr3t-token");

// A file that cannot be opened gives an empty array, the same as an empty file, so callers make
// sure of the fixture first.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Collects up to count bytes. One read may give fewer than asked for, so it goes on until the
// count is reached or a read returns 0 (the end) or a negative value (a failure). Asked for 1000
// bytes with 100 left, it returns those 100; the caller sees a short result but not which of the
// two ended it.
QByteArray readSome(vlc::MediaReader& reader, qint64 count)
{
    QByteArray out(int(count), '\0');
    qint64 total = 0;
    while (total < count) {
        const qint64 got = reader.read(out.data() + total, count - total);
        if (got <= 0)
            break;
        total += got;
    }
    // Cuts off the zero bytes the buffer was filled with, so the result compares equal to the
    // expected bytes alone.
    out.truncate(int(total));
    return out;
}

// Answers every request with a redirect to `location`, on a thread of its own.
class RedirectServer : public QThread {
public:
    explicit RedirectServer(QByteArray location) : m_location(std::move(location)) {}
    // quit() ends the event loop in run(), and wait() holds the destruction until the thread has
    // left it, because run() still uses the members.
    ~RedirectServer() override
    {
        quit();
        wait();
    }
    // Returns only when the server listens: it polls the port, which run() publishes after
    // listen(). The caller can put the port in an address right away.
    quint16 start()
    {
        QThread::start();
        while (m_port.loadAcquire() == 0)
            QThread::msleep(5);
        return quint16(m_port.loadAcquire());
    }

protected:
    void run() override
    {
        // Created inside run(), so the server and its sockets belong to this thread and are served
        // by the event loop that exec() starts below.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    // Content-Length: 0 tells the client that the answer is complete without a
                    // body.
                    socket->write("HTTP/1.1 302 Found\r\nLocation: " + m_location + "\r\nContent-Length: 0\r\n\r\n");
                    // Closes only after the pending bytes are written, so the redirect is not cut
                    // short.
                    socket->disconnectFromHost();
                });
            }
        });
        // The release store pairs with the acquire load in start(): whoever sees the port also
        // sees a server that listens.
        m_port.storeRelease(server.serverPort());
        exec();
    }

private:
    QByteArray m_location;
    // 0 means not listening yet.
    QAtomicInt m_port{0};
};

// Serves a local file until `troubleAt` bytes, and from there either holds
// the read (until the test releases it or `holdMs` passed, whatever abort()
// says: a read that nothing interrupts) or fails every read and seek (a
// source that went away).
struct Trouble {
    // Hold blocks reads at the trouble point, Fail makes reads and seeks there fail at once.
    enum Kind { Hold, Fail } kind = Hold;
    // First byte that cannot be read. The default of 0 puts the whole file in trouble.
    qint64 troubleAt = 0;
    int holdMs = 5000;
    // Guards release; the two counters are atomics and are read without it.
    std::mutex mutex;
    std::condition_variable released;
    // Stays true once set, so reads that reach the trouble point later are no longer held.
    bool release = false;
    std::atomic<int> holding{0}; // reads being held now
    // Counts close() calls, which tells a test that the engine is done with its reader.
    std::atomic<int> closed{0};

    void releaseAll()
    {
        // The flag changes under the mutex, so a reader that has just checked it and is about to
        // sleep cannot miss the notification.
        std::lock_guard<std::mutex> locker(mutex);
        release = true;
        released.notify_all();
    }
};

// Passes everything on to a FileMediaReader and steps in only at the trouble point. It keeps a
// reference to its Trouble, which therefore has to outlive each reader made with it, including one
// the engine still uses while it stops aside.
class TroubledReader : public vlc::MediaReader {
public:
    TroubledReader(const QString& path, Trouble& trouble) : m_file(path), m_trouble(trouble) {}
    bool open(quint64* size) override { return m_file.open(size); }
    qint64 read(char* buffer, qint64 len) override
    {
        // Compares the reader's own position, which read() and seek() keep in step with the file.
        if (m_position >= m_trouble.troubleAt) {
            if (m_trouble.kind == Trouble::Fail)
                return -1;
            // Raised before the wait and lowered after it, so a test that sees a value above 0
            // knows that a read is stuck right now.
            ++m_trouble.holding;
            std::unique_lock<std::mutex> locker(m_trouble.mutex);
            // Ends on release or after holdMs, whichever is first. The predicate also sends the
            // wait back to sleep on a spurious wakeup and lets it pass at once when the release
            // came earlier.
            m_trouble.released.wait_for(locker, std::chrono::milliseconds(m_trouble.holdMs),
                                        [this] { return m_trouble.release; });
            --m_trouble.holding;
            // A held read fails in the end, whether it was released or timed out; it does not
            // deliver the bytes late.
            return -1;
        }
        // Shortens the read so that it stops at the trouble point. With troubleAt 1000, position
        // 900 and len 4096 it reads 100 bytes, and the next call runs into the trouble.
        const qint64 count = m_file.read(buffer, std::min(len, m_trouble.troubleAt - m_position));
        if (count > 0)
            m_position += count;
        return count;
    }
    bool seek(quint64 offset) override
    {
        // Only Fail refuses seeks beyond the point. With Hold the seek succeeds and the read after
        // it is the one that blocks.
        if (m_trouble.kind == Trouble::Fail && qint64(offset) >= m_trouble.troubleAt)
            return false;
        m_position = qint64(offset);
        return m_file.seek(offset);
    }
    void close() override
    {
        m_file.close();
        // Counted after the file is closed, so a value above 0 means that the closing is finished.
        ++m_trouble.closed;
    }

private:
    FileMediaReader m_file;
    Trouble& m_trouble;
    qint64 m_position = 0;
};

class MediaReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vlctest::useDummyAudio(); }

    // Plays `media` at rate 4 to its end; returns the states seen.
    static QList<MediaPlayerState> playToEnd(const std::shared_ptr<Media>& media, int* framesShown = nullptr,
                                             bool styledSubtitles = false)
    {
        // A new player for each call, so a media can be played twice without state left from the
        // first run. A timeout below is not reported; it shows as a list with neither Ended nor
        // Error in it, which fails the callers' checks.
        MediaPlayer player;
        if (styledSubtitles) // the player moves to another engine instance
            player.setTextRendererFont("DejaVu Sans", 12, 0xFFFF00);
        vlc::VideoView view;
        vlctest::RecordingDelegate delegate;
        player.setDelegate(&delegate);
        player.setDrawable(&view);
        player.setMedia(media);
        // A clip of 10 s takes about 2.5 s at this rate.
        player.setRate(4);
        player.play();
        (void)QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Ended) || delegate.saw(MediaPlayerState::Error); },
                        kWait);
        if (framesShown)
            *framesShown = view.framesShown();
        // Stops while everything is still alive: delegate and view are declared after the player
        // and so are destroyed before it.
        player.stop();
        return delegate.states;
    }
};

// Nothing is played here, so the address need not answer. An option given without a value is
// recorded bare, one given an empty value keeps its equals sign, and the options passed together
// come out sorted by name, "a-option" before "b-option".
TEST_F(MediaReaderTest, MediaRecordsItsOptionsInOrder)
{
    auto media = Media::mediaWithURL(QUrl("http://127.0.0.1:9/video.mp4"));
    EXPECT_FALSE(media->usesReader());
    EXPECT_EQ(media->url(), QUrl("http://127.0.0.1:9/video.mp4"));
    ASSERT_NE(media->handle(), nullptr);
    media->addOption("network-caching", "1500");
    media->addOption("smb-force-v1");
    media->addOptions({{"b-option", ""}, {"a-option", "x=y"}});
    EXPECT_EQ(media->options(),
              QStringList({"network-caching=1500", "smb-force-v1", "a-option=x=y", "b-option="}));
}

TEST_F(MediaReaderTest, FileReaderReadsSeeksAndFailsOnAMissingFile)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = fileBytes(file);
    FileMediaReader reader(file);
    quint64 size = 0;
    ASSERT_TRUE(reader.open(&size));
    EXPECT_EQ(size, quint64(bytes.size()));
    EXPECT_EQ(readSome(reader, 100), bytes.left(100));
    ASSERT_TRUE(reader.seek(1000));
    EXPECT_EQ(readSome(reader, 50), bytes.mid(1000, 50));
    // Seeking to exactly the size is allowed. The read there returns 0, the end of the file, which
    // is not the negative value of a failure.
    ASSERT_TRUE(reader.seek(quint64(bytes.size())));
    char c;
    EXPECT_EQ(reader.read(&c, 1), 0);
    reader.close();

    // A file that does not exist is noticed at the open, not at the first read.
    FileMediaReader missing(file + ".missing");
    EXPECT_FALSE(missing.open(&size));
}

TEST_F(MediaReaderTest, ReaderBackedMediaPlaysALocalFile)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    // Counts how often the factory is called, which is how the test sees that an opening gets a
    // reader of its own.
    int opened = 0;
    auto media = Media::mediaWithReader(QUrl::fromLocalFile(file), [&opened, file] {
        ++opened;
        return std::make_unique<FileMediaReader>(file);
    });
    EXPECT_TRUE(media->usesReader());
    int frames = 0;
    const auto states = playToEnd(media, &frames);
    EXPECT_TRUE(states.contains(MediaPlayerState::Playing));
    EXPECT_TRUE(states.contains(MediaPlayerState::Ended));
    EXPECT_FALSE(states.contains(MediaPlayerState::Error));
    EXPECT_GT(frames, 0);
    EXPECT_GE(opened, 1);

    // How often the engine opens a media within one run is left open; the test only asks that the
    // second run opens it again.
    const int openedBefore = opened;
    const auto styled = playToEnd(media, &frames, true);
    EXPECT_TRUE(styled.contains(MediaPlayerState::Ended));
    EXPECT_GT(opened, openedBefore); // a fresh reader for the new opening
}

TEST_F(MediaReaderTest, HttpReaderReadsRangesWithTheBearerToken)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    const QByteArray bytes = fileBytes(file);
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/video.mp4", file);
    // From here on the server wants the token, so the reader has to send it again after each seek,
    // not just at the open.
    server.setRequiredBearerToken(kToken);

    HttpMediaReader reader(server.url("/video.mp4"), kToken);
    quint64 size = 0;
    ASSERT_TRUE(reader.open(&size));
    EXPECT_EQ(size, quint64(bytes.size()));
    EXPECT_EQ(readSome(reader, 4096), bytes.left(4096));
    ASSERT_TRUE(reader.seek(quint64(bytes.size() - 100)));
    // Asks for 1000 bytes with 100 left, so the read has to end there and not fail.
    EXPECT_EQ(readSome(reader, 1000), bytes.right(100)); // only what is left
    ASSERT_TRUE(reader.seek(10));
    EXPECT_EQ(readSome(reader, 10), bytes.mid(10, 10));
    // As with the file reader, the end of the resource is a legal place to seek to and reads as 0
    // bytes.
    ASSERT_TRUE(reader.seek(quint64(bytes.size())));
    char c;
    EXPECT_EQ(reader.read(&c, 1), 0);
    reader.close();
    // The seeks far ahead and back to byte 10 cannot be served by one continuous answer, so
    // several range requests are expected.
    EXPECT_GE(server.rangeRequestCount(), 2);
    EXPECT_EQ(server.rejectedCount(), 0);
    for (const QByteArray& header : server.authorizationHeaders())
        EXPECT_EQ(header, "Bearer " + kToken.toUtf8());
}

TEST_F(MediaReaderTest, HttpReaderFailsOnErrorAnswersAndBadInput)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/video.mp4", file);
    server.setRequiredBearerToken(kToken);
    quint64 size = 0;

    HttpMediaReader noToken(server.url("/video.mp4"));
    EXPECT_FALSE(noToken.open(&size));
    // The status is kept after a failed open, so a caller can tell missing rights from a missing
    // file.
    EXPECT_EQ(noToken.lastStatus(), 401);

    HttpMediaReader wrongToken(server.url("/video.mp4"), "other");
    EXPECT_FALSE(wrongToken.open(&size));

    HttpMediaReader missing(server.url("/missing.mp4"), kToken);
    EXPECT_FALSE(missing.open(&size));
    EXPECT_GE(missing.lastStatus(), 400);

    // A token that would end the header line is refused before any request.
    const int requests = server.requestCount();
    // The request count is taken before this and compared after the next case. It must not move:
    // the line break in the token would otherwise start a header line of its own.
    HttpMediaReader injected(server.url("/video.mp4"), kToken + "\r\nX-Other: 1");
    EXPECT_FALSE(injected.open(&size));
    // A scheme other than http and https is refused at the open, even with a valid token.
    HttpMediaReader notHttp(QUrl("ftp://127.0.0.1/video.mp4"), kToken);
    EXPECT_FALSE(notHttp.open(&size));
    EXPECT_EQ(server.requestCount(), requests);

    HttpMediaReader aborted(server.url("/video.mp4"), kToken);
    // An abort before the open is remembered, so it cannot get lost when it comes just ahead of
    // the call that it should end.
    aborted.abort();
    EXPECT_FALSE(aborted.open(&size));
}

// Every header line of a request's answers counts against its budget: an
// answer within it opens, and one line or byte past it, or lines without end,
// fail the open at once with the reason that says so.
TEST_F(MediaReaderTest, HttpReaderFailsAnAnswerPastTheHeaderBudget)
{
    using curlhttp::HeaderBudget;
    // One kind of answer and whether it must open: the number of header lines the server sends,
    // the size of each, and the expected outcome.
    struct Case {
        const char* name;
        int answerLines;
        int lineBytes;
        bool opens;
    };
    // The byte cases use 100 lines each. At kMaxBytes / 128 per line they add up to 100/128, about
    // 78 % of the budget; at kMaxBytes / 64 they reach about 156 %. The line count stays the same,
    // so only the bytes decide.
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
        HttpMediaReader reader(server.url("/video.mp4"));
        quint64 size = 0;
        if (c.opens) {
            ASSERT_TRUE(reader.open(&size)) << reader.failureReason().toStdString();
            // Asks for more than the body holds, so bytes of the header that slipped into it would
            // show as well.
            EXPECT_EQ(readSome(reader, 100), QByteArray(HeaderFloodServer::kBody));
            continue;
        }
        EXPECT_FALSE(reader.open(&size));
        // The exact reason matters: an open that failed for something else, such as a lost
        // connection, would not prove that the budget works.
        EXPECT_EQ(reader.failureReason().toStdString(), HeaderBudget::reason().toStdString());
        reader.close();
        // An answer without end is over only when the client hangs up, so the server must have
        // seen one connection abandoned.
        if (c.answerLines == HeaderFloodServer::kEndless) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return server.abandoned() == 1; }, kWait));
        }
    }
}

TEST_F(MediaReaderTest, HttpReaderFollowsRedirectsToHttpOnlyAndNeverFromHttpsToHttp)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    RangeHttpServer target;
    ASSERT_TRUE(target.start());
    target.serveFile("/video.mp4", file);

    // A plain http start may lead on to another http address, here on a different port.
    RedirectServer toHttp(target.url("/video.mp4").toEncoded());
    const quint16 httpPort = toHttp.start();
    HttpMediaReader followed(QUrl(QString("http://127.0.0.1:%1/start").arg(httpPort)));
    quint64 size = 0;
    EXPECT_TRUE(followed.open(&size));
    // The size is that of the target file, which shows that the redirect's own empty answer was
    // not taken for the media.
    EXPECT_EQ(size, quint64(fileBytes(file).size()));
    followed.close();

    // A redirect must not turn a web address into access to local files, whatever the server says.
    RedirectServer toFile("file:///etc/hostname");
    const quint16 filePort = toFile.start();
    HttpMediaReader refused(QUrl(QString("http://127.0.0.1:%1/start").arg(filePort)));
    EXPECT_FALSE(refused.open(&size));
    EXPECT_EQ(refused.failureReason(), QStringLiteral("Redirect refused"));

    // From https: on to https only, never down to http.
    const QByteArray toPlain = target.url("/video.mp4").toEncoded();
    // One service with three paths: "/down" leads to plain http, "/up" to a relative address on
    // the same https origin, and "/video.mp4" is the file itself. Other paths give 404.
    FakeHttpsService secure([toPlain, file](const FakeHttpRequest& request) -> FakeHttpAnswer {
        if (request.path == u"/down")
            return FakeHttpAnswer{302, QByteArray(), {"Location: " + toPlain}};
        if (request.path == u"/up")
            return FakeHttpAnswer{302, QByteArray(), {"Location: /video.mp4"}};
        if (request.path == u"/video.mp4")
            return FakeHttpAnswer::file(request, file);
        return FakeHttpAnswer{404, QByteArray(), {}};
    });
    ASSERT_TRUE(secure.start());
    // Makes the reader accept the service's own certificate; without it each https open here would
    // fail before a redirect is seen.
    HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());
    // Taken after the redirect from http was followed, since that one did reach the target.
    const int plainRequests = target.requestCount();
    HttpMediaReader up(QUrl(secure.baseUrl().toString() + "/up"), kToken);
    EXPECT_TRUE(up.open(&size));
    EXPECT_EQ(up.failureReason(), QString());
    // The relative Location was resolved against the https address, and the reader names the
    // address it ended up at, not the one it was given.
    EXPECT_EQ(up.effectiveUrl(), QUrl(secure.baseUrl().toString() + "/video.mp4"));
    up.close();
    HttpMediaReader down(QUrl(secure.baseUrl().toString() + "/down"), kToken);
    EXPECT_FALSE(down.open(&size));
    EXPECT_TRUE(down.failureReason().contains(QLatin1String("insecure (http)"))) << down.failureReason().toStdString();
    down.close();
    // Other failures give the answer's status or the transfer's own words.
    HttpMediaReader missing(QUrl(secure.baseUrl().toString() + "/missing"), kToken);
    EXPECT_FALSE(missing.open(&size));
    EXPECT_EQ(missing.failureReason(), QStringLiteral("HTTP 404"));
    // Clearing the file is part of the test as well as the tidying up: the same service and path
    // must now fail on the certificate.
    HttpMediaReader::setCaFileForTesting(QString());
    HttpMediaReader untrusted(QUrl(secure.baseUrl().toString() + "/video.mp4"), kToken);
    EXPECT_FALSE(untrusted.open(&size));
    EXPECT_TRUE(untrusted.failureReason().contains(QLatin1String("certificate"))) << untrusted.failureReason().toStdString();
    // Looks at the server's side: a refused redirect must not have sent a request, and with it the
    // token, in the clear.
    EXPECT_EQ(target.requestCount(), plainRequests) << "an https address never goes on to http";
}

// An https answer that is a playlist is read whole at the open and refused
// when it, or a playlist it names (two levels down), names a plain http
// address or cannot be read whole; what opens reads back byte for byte. The
// token goes to the playlists of the reader's own origin only.
TEST_F(MediaReaderTest, HttpsPlaylistsOpenOnlyWhenNoLevelNamesPlainHttp)
{
    const QString file = fixtures::mp4(1);
    ASSERT_FALSE(file.isEmpty());
    // The services' handlers write the list while the test reads it, so both sides take this lock.
    std::mutex seenMutex;
    QStringList tokensSeen; // "path token" of every request
    const auto playlistAnswer = [](const QByteArray& body) {
        return FakeHttpAnswer{200, body, {"Content-Type: application/vnd.apple.mpegurl"}};
    };
    // A second service on its own port and therefore another origin. An entry without a token ends
    // in a blank with nothing behind it.
    FakeHttpsService other([&](const FakeHttpRequest& request) -> FakeHttpAnswer {
        {
            std::lock_guard<std::mutex> locker(seenMutex);
            tokensSeen << "other" + request.path + " " + QString::fromUtf8(request.bearerToken());
        }
        return playlistAnswer("#EXTM3U\n#EXTINF:1,\nsegment.ts\n");
    });
    ASSERT_TRUE(other.start());
    QTcpServer silent; // takes connections and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QByteArray elsewhere = other.baseUrl().toEncoded() + "/elsewhere.m3u8";
    const QByteArray hanging = QStringLiteral("https://127.0.0.1:%1/hangs.m3u8").arg(silent.serverPort()).toUtf8();
    // Grows by 22 bytes a round and stops just above 4 MiB, a playlist the reader is expected to
    // give up on.
    QByteArray huge = "#EXTM3U\n";
    while (huge.size() <= 4 * 1024 * 1024)
        huge += "#EXTINF:1,\nsegment.ts\n";
    // The names tell how deep a chain goes. "/two-down" names "/master", which names "/media": the
    // last list is two levels below the first and is still checked. "/three-down" adds one more
    // level on top and is refused.
    const QHash<QString, QByteArray> playlists{
        {"/media.m3u8", "#EXTM3U\n#EXTINF:1,\nsegment.ts?token=a\n#EXTINF:1,\n/video.mp4\n#EXT-X-ENDLIST\n"},
        {"/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmedia.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\n" + elsewhere + "\n"},
        {"/mixed.m3u8", "#EXTM3U\n#EXTINF:1,\nhttp://127.0.0.1:9/segment.ts\n"},
        {"/mixed-below.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmedia.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nmixed.m3u8\n"},
        {"/two-down.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n"},
        {"/three-down.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\ntwo-down.m3u8\n"},
        {"/missing-below.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nmissing.m3u8\n"},
        {"/hanging-below.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n" + hanging + "\n"},
        {"/huge.m3u8", huge},
    };
    FakeHttpsService secure([&](const FakeHttpRequest& request) -> FakeHttpAnswer {
        {
            std::lock_guard<std::mutex> locker(seenMutex);
            tokensSeen << request.path + " " + QString::fromUtf8(request.bearerToken());
        }
        if (playlists.contains(request.path))
            return playlistAnswer(playlists.value(request.path));
        if (request.path == u"/video.mp4")
            return FakeHttpAnswer::file(request, file);
        return FakeHttpAnswer{404, QByteArray(), {}};
    });
    ASSERT_TRUE(secure.start());
    HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());

    struct Case {
        const char* path;
        const char* refusal; // empty: opens
        bool playlist;
    };
    // The order matters for the request counts below: opening "/master.m3u8" fetches "/media.m3u8"
    // again, so the inner list has to have its turn before the lists that name it.
    const Case cases[] = {
        {"/media.m3u8", "", true},
        {"/master.m3u8", "", true},
        {"/two-down.m3u8", "", true},
        {"/video.mp4", "", false},
        {"/mixed.m3u8", "the secure (https) playlist names insecure (unencrypted) addresses", true},
        {"/mixed-below.m3u8", "the secure (https) playlist names insecure (unencrypted) addresses", true},
        {"/three-down.m3u8", "it names too many playlists to be checked", true},
        {"/missing-below.m3u8", "a playlist it names could not be read (HTTP 404)", true},
        {"/huge.m3u8", "it is too large to be checked", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpMediaReader reader(QUrl(secure.baseUrl().toString() + QLatin1String(c.path)), kToken);
        quint64 size = 0;
        const bool opened = reader.open(&size);
        // Asked before the outcome is looked at, because a refused playlist must still be known as
        // one.
        EXPECT_EQ(reader.isPlaylist(), c.playlist);
        if (*c.refusal) {
            EXPECT_FALSE(opened);
            EXPECT_EQ(reader.failureReason(), QStringLiteral("Playlist refused: ") + QLatin1String(c.refusal));
            continue;
        }
        ASSERT_TRUE(opened) << reader.failureReason().toStdString();
        const QByteArray expected = c.playlist ? playlists.value(QLatin1String(c.path)) : fileBytes(file);
        // Asks for one byte more than expected, so extra bytes at the end would make the
        // comparison fail.
        EXPECT_EQ(readSome(reader, expected.size() + 1), expected);
        // Read again from the start: the playlist that was checked, not a second answer.
        EXPECT_TRUE(reader.seek(0));
        EXPECT_EQ(readSome(reader, expected.size() + 1), expected);
        std::lock_guard<std::mutex> locker(seenMutex);
        // Counts the requests for exactly this path; the anchor and the blank keep out longer
        // paths and those of the other service. A playlist is fetched once, as the second reading
        // comes from the checked copy. The video is fetched twice, since going back to the start
        // needs a new request.
        EXPECT_EQ(tokensSeen.filter(QRegularExpression(QLatin1Char('^') + QLatin1String(c.path) + u' ')).size(),
                  c.playlist ? 1 : 2);
    }
    {
        std::lock_guard<std::mutex> locker(seenMutex);
        EXPECT_TRUE(tokensSeen.contains("/media.m3u8 " + kToken)) << tokensSeen.join(", ").toStdString();
        // The entry ends after the blank: the other origin was asked for its playlist but did not
        // get the token.
        EXPECT_TRUE(tokensSeen.contains("other/elsewhere.m3u8 ")) << tokensSeen.join(", ").toStdString();
    }

    // A playlist it names that never answers holds the open up until an abort.
    HttpMediaReader held(QUrl(secure.baseUrl().toString() + "/hanging-below.m3u8"));
    // The open blocks, so it runs on a thread of its own while this one goes on polling.
    auto result = std::async(std::launch::async, [&held] {
        quint64 size = 0;
        return held.open(&size);
    });
    // A connection at the silent server proves that the open has got as far as the inner playlist.
    // An abort before that would test something else.
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, kWait));
    held.abort();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, kWait));
    EXPECT_FALSE(result.get());
    HttpMediaReader::setCaFileForTesting(QString());
}

// A playlist of any kind that names an address of a protocol the engine
// reads in the clear is refused as one naming http is; the TLS forms of those
// protocols are allowed.
TEST_F(MediaReaderTest, HttpsPlaylistsNamingAnyClearTextSchemeAreRefused)
{
    struct Kind {
        const char* name;
        QByteArray contentType;
        // Wraps an address in a playlist of this kind, so that the same schemes can be tried in
        // each format.
        std::function<QByteArray(const QByteArray& address)> body;
    };
    const Kind kinds[] = {
        {"HLS", "application/vnd.apple.mpegurl",
         [](const QByteArray& address) {
             return "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4,\n" + address + "\n#EXT-X-ENDLIST\n";
         }},
        {"M3U", "audio/x-mpegurl", [](const QByteArray& address) { return "#EXTM3U\n#EXTINF:10,Clip\n" + address + "\n"; }},
        {"PLS", "audio/x-scpls",
         [](const QByteArray& address) { return "[playlist]\nNumberOfEntries=1\nFile1=" + address + "\n"; }},
        {"DASH", "application/dash+xml",
         [](const QByteArray& address) {
             return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\">\n<BaseURL>"
                    + address + "</BaseURL>\n<Period><AdaptationSet><Representation id=\"v\" bandwidth=\"1\">"
                    "<BaseURL>clip.mp4</BaseURL></Representation></AdaptationSet></Period>\n</MPD>\n";
         }},
    };
    // "HTTP" is in the list because schemes are compared without regard to case.
    const char* const refused[] = {"http", "HTTP", "icyx", "ftp", "rtsp", "rtp", "udp", "tcp", "mms",
                                   "mmsh", "mmst", "mmsu", "rtmp", "rtmpt", "rtmpe", "rtmpte"};
    const char* const allowed[] = {"https", "rtsps", "ftps", "rtmps", "rtmpts"};
    std::mutex answersMutex;
    QHash<QString, FakeHttpAnswer> answers;
    FakeHttpsService secure([&](const FakeHttpRequest& request) -> FakeHttpAnswer {
        std::lock_guard<std::mutex> locker(answersMutex);
        // The answer is looked up at request time, so the one service can serve lists that are
        // added after it was started.
        return answers.value(request.path, FakeHttpAnswer{404, QByteArray(), {}});
    });
    ASSERT_TRUE(secure.start());
    HttpMediaReader::setCaFileForTesting(FakeHttpsService::certificateFile());
    int served = 0;
    for (const Kind& kind : kinds) {
        const auto check = [&](const char* scheme, bool opens) {
            SCOPED_TRACE(std::string(kind.name) + " naming " + scheme);
            // A new path for each check, so no answer is replaced while a request for it may be
            // open. Four kinds with 16 refused and 5 allowed schemes make 84 paths.
            const QString path = QStringLiteral("/list-%1").arg(++served);
            {
                std::lock_guard<std::mutex> locker(answersMutex);
                answers.insert(path, FakeHttpAnswer{200, kind.body(QByteArray(scheme) + "://127.0.0.1:9/live/"),
                                                    {"Content-Type: " + kind.contentType}});
            }
            HttpMediaReader reader(QUrl(secure.baseUrl().toString() + path));
            quint64 size = 0;
            EXPECT_EQ(reader.open(&size), opens) << reader.failureReason().toStdString();
            // Each format must be recognised as a playlist, also where the open succeeds; one
            // taken for ordinary media would pass the allowed schemes without being checked.
            EXPECT_TRUE(reader.isPlaylist());
            EXPECT_EQ(reader.failureReason().toStdString(),
                      opens ? std::string()
                            : "Playlist refused: the secure (https) playlist names insecure (unencrypted) addresses");
        };
        for (const char* scheme : refused)
            check(scheme, false);
        for (const char* scheme : allowed)
            check(scheme, true);
    }
    HttpMediaReader::setCaFileForTesting(QString());
}

TEST_F(MediaReaderTest, AbortEndsABlockedRead)
{
    // A server that accepts and never answers.
    QTcpServer silent;
    // Connections are accepted by the system while the server only listens, so the client connects
    // and then waits for an answer that does not come.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    HttpMediaReader reader(QUrl(QString("http://127.0.0.1:%1/video.mp4").arg(silent.serverPort())), kToken);
    auto result = std::async(std::launch::async, [&reader] {
        quint64 size = 0;
        return reader.open(&size);
    });
    // Time for the open to connect and settle into its wait, so that the abort meets a blocked
    // transfer.
    QTest::qWait(300);
    reader.abort();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, kWait));
    // An aborted open counts as failed; the poll above has already made sure that get() does not
    // block here.
    EXPECT_FALSE(result.get());
}

TEST_F(MediaReaderTest, HttpMediaPlaysWithTheTokenAndFailsWithoutIt)
{
    const QString file = fixtures::mp4(2);
    ASSERT_FALSE(file.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/video.mp4", file);
    server.setRequiredBearerToken(kToken);
    const QUrl url = server.url("/video.mp4");

    // The factory keeps its own copy of the address, because the media calls it whenever the
    // engine opens the source.
    auto withToken = Media::mediaWithReader(url, [url] { return std::make_unique<HttpMediaReader>(url, kToken); });
    int frames = 0;
    const auto states = playToEnd(withToken, &frames);
    EXPECT_TRUE(states.contains(MediaPlayerState::Playing));
    EXPECT_TRUE(states.contains(MediaPlayerState::Ended));
    EXPECT_FALSE(states.contains(MediaPlayerState::Error));
    EXPECT_GT(frames, 0);
    EXPECT_GT(server.requestCount(), 0);
    EXPECT_EQ(server.rejectedCount(), 0);

    // The same address without the token: the reader's refusal at the open must come out as an
    // error of the player, with no Playing state before it.
    auto withoutToken = Media::mediaWithReader(url, [url] { return std::make_unique<HttpMediaReader>(url); });
    const auto failed = playToEnd(withoutToken);
    EXPECT_FALSE(failed.contains(MediaPlayerState::Playing));
    EXPECT_TRUE(failed.contains(MediaPlayerState::Error));
    EXPECT_GT(server.rejectedCount(), 0);
}

// Stopping the engine waits for its input, which may sit in a read from a
// server that no longer answers. A stop, a new media and the destruction of
// the player return at once all the same, the engine stops aside once the
// read returns, and nothing of it is reported after.
TEST_F(MediaReaderTest, NoStopWaitsForAReadThatDoesNotReturn)
{
    const QString file = fixtures::mp4(10);
    ASSERT_FALSE(file.isEmpty());
    const qint64 size = QFileInfo(file).size();
    // The three ways to leave a running engine behind. After Destroy there is no player, which is
    // why the later checks ask for it first.
    enum How { Stop, NewMedia, Destroy };
    const std::pair<How, const char*> cases[] = {{Stop, "stop"}, {NewMedia, "a new media"}, {Destroy, "destruction"}};
    for (const auto& [how, name] : cases) {
        SCOPED_TRACE(name);
        Trouble trouble;
        // Half-way into the file, so the engine gets a valid beginning to work on before a read is
        // held.
        trouble.troubleAt = size / 2;
        auto media = Media::mediaWithReader(QUrl::fromLocalFile(file), [&trouble, file] {
            return std::make_unique<TroubledReader>(file, trouble);
        });
        auto player = std::make_unique<MediaPlayer>();
        vlctest::RecordingDelegate delegate;
        player->setDelegate(&delegate);
        player->setMedia(media);
        player->play();
        // Stopping earlier would prove nothing, because the engine would not yet be waiting for a
        // read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return trouble.holding > 0; }, kWait)) << "the engine waits in a read";
        // The count before the stop; whatever the old engine still raises must not add to it.
        const int reports = delegate.states.size();

        QElapsedTimer timer;
        timer.start();
        if (how == Stop)
            player->stop();
        else if (how == NewMedia)
            player->setMedia(Media::mediaWithURL(QUrl::fromLocalFile(fixtures::mp4(2))));
        else
            player.reset();
        const qint64 took = timer.elapsed();
        // The read is held for up to 5000 ms, so a stop that waited for it would go far beyond
        // this second.
        EXPECT_LT(took, 1000) << "returned only when the read did";
        // Exactly one read is still stuck, so the quick return was not luck from a read that had
        // ended by itself.
        EXPECT_EQ(trouble.holding, 1) << "the read is still held";
        if (player) {
            EXPECT_EQ(player->state(), MediaPlayerState::Stopped);
            EXPECT_FALSE(player->isPlaying());
        }

        trouble.releaseAll();
        // Besides being a check, this wait is needed for the loop: the reader refers to this
        // round's Trouble, which is destroyed at the end of the round, so the engine has to be
        // finished with it first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return MediaPlayer::stoppingEngines() == 0 && trouble.closed > 0; }, kWait))
            << "the engine stopped aside and closed its reader";
        // Lets the event loop run a little longer, so a report the engine queued while it stopped
        // would be delivered and counted.
        QTest::qWait(100);
        EXPECT_EQ(delegate.states.size(), reports) << "nothing of the stopped engine was reported";
        // The held read returned -1, the same value as for a lost source. Only the stop before it
        // makes the difference.
        EXPECT_FALSE(media->sourceFailed()) << "a read the stop ended is no failure of the source";
        if (player) {
            // The player goes on with a fresh engine player.
            player->setMedia(Media::mediaWithURL(QUrl::fromLocalFile(fixtures::mp4(2))));
            player->play();
            // Asks for isPlaying() too, since the record may already hold a Playing from the first
            // media.
            EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.saw(MediaPlayerState::Playing) && player->isPlaying(); },
                                        kWait));
            player->stop();
        }
    }
}

// The engine takes a failed read for the end of the media: a reader that
// fails mid-way ends it as an error, with the source marked as lost.
TEST_F(MediaReaderTest, AReadThatFailsEndsTheMediaAsALostSource)
{
    const QString file = fixtures::mp4(10);
    ASSERT_FALSE(file.isEmpty());
    Trouble trouble;
    trouble.kind = Trouble::Fail;
    // The first half reads normally, so the media starts to play before its source goes away.
    trouble.troubleAt = QFileInfo(file).size() / 2;
    auto media = Media::mediaWithReader(QUrl::fromLocalFile(file), [&trouble, file] {
        return std::make_unique<TroubledReader>(file, trouble);
    });
    const auto states = playToEnd(media);
    EXPECT_TRUE(states.contains(MediaPlayerState::Playing));
    // A lost source must not look like a regular end, or a caller would take a half-played media
    // for a finished one.
    EXPECT_FALSE(states.contains(MediaPlayerState::Ended));
    EXPECT_TRUE(states.contains(MediaPlayerState::Error));
    // The mark is kept on the media, so it can still be read after the player that ran it is gone.
    EXPECT_TRUE(media->sourceFailed());

    // The same media whole: an end, and no failure.
    auto whole = Media::mediaWithReader(QUrl::fromLocalFile(file), [file] { return std::make_unique<FileMediaReader>(file); });
    const auto played = playToEnd(whole);
    EXPECT_TRUE(played.contains(MediaPlayerState::Ended));
    // The counterpart: reaching the real end of the file also stops the reads, but must not leave
    // the mark.
    EXPECT_FALSE(whole->sourceFailed());
}

// Audio in MP4 read through a reader keeps the engine's clock running, for a
// local file and for the http reader with a bearer token.
TEST_F(MediaReaderTest, AudioMp4ThroughAReaderKeepsItsTime)
{
    const QString tone = fixtures::tone(440, 4, QStringLiteral("m4a"));
    ASSERT_FALSE(tone.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/song.m4a", tone, "audio/mp4");
    // Needed for the http case only; the count of rejected requests at the end shows that the
    // token went along throughout.
    server.setRequiredBearerToken(kToken);
    const QUrl url = server.url("/song.m4a");
    const std::pair<const char*, std::shared_ptr<Media>> cases[] = {
        {"file reader", Media::mediaWithReader(QUrl::fromLocalFile(tone),
                                               [tone] { return std::make_unique<FileMediaReader>(tone); })},
        {"http reader with a token",
         Media::mediaWithReader(url, [url] { return std::make_unique<HttpMediaReader>(url, kToken); })},
    };
    // Plays at normal speed and not through playToEnd, because the running of the clock is what is
    // being watched.
    for (const auto& [name, media] : cases) {
        SCOPED_TRACE(name);
        MediaPlayer player;
        vlctest::RecordingDelegate delegate;
        player.setDelegate(&delegate);
        player.setMedia(media);
        player.play();
        qint64 latest = 0;
        const bool passed = QTest::qWaitFor(
            [&] {
                // Keeps the highest time seen, counting a missing time as 0, so the value is not
                // lost when the player ends or fails between two polls.
                latest = std::max<qint64>(latest, player.time().hasValue() ? player.time().intValue() : 0);
                // Half of the 4 s tone is enough. An end or an error finishes the wait early, and
                // the check on latest then tells how far the clock got.
                return latest >= 2000 || delegate.saw(MediaPlayerState::Ended) || delegate.saw(MediaPlayerState::Error);
            },
            kWait);
        EXPECT_TRUE(passed);
        EXPECT_GE(latest, 2000) << "the time stopped at " << latest << " ms";
        // 2000 of 4000 ms is a position of 0.5; the bound of 0.4 leaves some slack.
        EXPECT_GT(player.position(), 0.4f);
        player.stop();
    }
    EXPECT_EQ(server.rejectedCount(), 0);
}

// An MP4 with its index at the end, from a server that offers no ranges: the
// engine opens it, finds its tracks, cannot read them and ends without a
// picture or a sound. That start failed.
TEST_F(MediaReaderTest, AStartThatEndsWithoutPlayingAnythingIsAnError)
{
    // The arguments do not ask for the index to be moved to the front, so it is written after the
    // picture and sound data.
    const QString late = fixtures::made(QStringLiteral("index-at-end.mp4"),
                                        {"-f", "lavfi", "-i", "testsrc=duration=10:size=320x240:rate=25", "-f", "lavfi",
                                         "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset",
                                         "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    ASSERT_FALSE(late.isEmpty());
    RangeHttpServer server;
    ASSERT_TRUE(server.start());
    server.serveFile("/late.mp4", late);
    // Without ranges the engine cannot fetch the index first and then go back to the data before
    // it.
    RangeHttpServer::Behaviour noRanges;
    noRanges.noRanges = true;
    server.setBehaviour("/late.mp4", noRanges);
    // Given as a plain address, so the engine reads it with its own http input and no reader is
    // there to report a failure.
    const auto states = playToEnd(Media::mediaWithURL(server.url("/late.mp4")));
    EXPECT_TRUE(states.contains(MediaPlayerState::Error));
    // The engine itself comes to an end here, so this checks that the end is reported as an error
    // in its place.
    EXPECT_FALSE(states.contains(MediaPlayerState::Ended));
}

} // namespace

// ------------------------------------------------------------------ the end of the program

namespace {

// A plain function without arguments, as std::atexit requires. It prints the number of engines not
// yet stopped, and the parent looks for that line.
void reportEnginesStoppingAtExit()
{
    std::printf("engines stopping at exit: %d\n", MediaPlayer::stoppingEngines());
    // Sends the line out at once, so it is not lost if the program dies later in its exit.
    std::fflush(stdout);
}

} // namespace

// Child step: ends its program while an engine player it stopped is still
// stopping aside (its reader holds a read for 1.5 s). What it prints at exit,
// before the program's own statics go, is read by the test below.
TEST(MediaPlayerAtExitChild, DISABLED_EndsWhileAnEngineStillStops)
{
    // A plain TEST has no suite set-up, so the audio choice is made here.
    vlctest::useDummyAudio();
    const QString file = fixtures::mp4(10);
    ASSERT_FALSE(file.isEmpty());
    // The engine's stopping thread reads through it after this test is gone.
    static Trouble trouble;
    trouble.troubleAt = QFileInfo(file).size() / 2;
    // Long enough that the engine is still stopping when the test body ends, and short against the
    // 60 s the parent allows.
    trouble.holdMs = 1500;
    auto player = std::make_unique<MediaPlayer>();
    player->setMedia(Media::mediaWithReader(QUrl::fromLocalFile(file),
                                            [file] { return std::make_unique<TroubledReader>(file, trouble); }));
    player->play();
    ASSERT_TRUE(QTest::qWaitFor([] { return trouble.holding > 0; }, kWait)) << "the engine waits in a read";
    // Returns while the read is held, which leaves the engine stopping aside.
    player.reset();
    // Makes sure of the situation under test: without an engine still stopping, the 0 printed at
    // exit would mean nothing.
    ASSERT_EQ(MediaPlayer::stoppingEngines(), 1);
    // Registered after the engine's statics and the player's: runs before they go.
    std::atexit(reportEnginesStoppingAtExit);
}

// The engine's plug-ins are loaded while media play, after every static of
// the program, so their statics are destroyed first at exit; an engine still
// stopping then used them (a crash in the tag reader's plug-in, seen under
// load). The program waits for such engines as its application object goes,
// before any static is destroyed.
TEST(MediaPlayerAtExit, TheProgramWaitsForEnginesStillStoppingBeforeItsStaticsGo)
{
    QProcess child;
    // Puts both output streams into one, so the test log and any last words of a crash can be
    // shown with a failing check.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same program again with a filter for the child step alone. The step is marked
    // disabled so that ordinary runs skip it, hence the extra option.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=MediaPlayerAtExitChild.DISABLED_EndsWhileAnEngineStillStops")});
    // Bounds the wait, so an exit that hangs on an engine fails here and does not block the whole
    // run.
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // A crash during the exit shows here and not in the test result, since the child's test has
    // already passed by then.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches no test also exits with 0, so the child's own count has to confirm
    // that the step ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The child had one engine stopping at the end of its test. A 0 in this line means that the
    // program waited for it before the exit handlers ran.
    EXPECT_TRUE(output.contains("engines stopping at exit: 0")) << output.toStdString();
}
