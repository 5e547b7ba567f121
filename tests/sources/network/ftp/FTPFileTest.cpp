// Reading FTP files against a real server: exact bytes from the start or an
// offset, the buffer's bound under a slow reader, buffered bytes before the
// end, and failures told apart from the end (missing file, refused login, a
// stalled or killed server, an address that would inject a command); the
// engine's reader with its seeks, and the URL-loading protocol streaming a
// file to a network client, waiting for one that stops reading.
#include "sources/network/ftp/FTPTestSupport.h"
#include "support/ReplyReading.h"

#include "access/ftp/KDFTPURLProtocol.h"
#include "access/ftp/KNFTPFile.h"
#include "access/ftp/KNFTPMediaReader.h"
#include "access/ftp/KNFTPURL.h"
#include "platform/net/NetworkAccessManager.h"

#include <QNetworkReply>

#include <curl/curl.h>

#include <QElapsedTimer>

#include <future>
#include <thread>

using namespace ftptest;
using testservers::FtpServer;

namespace {

constexpr qint64 MiB = 1048576;

QUrl fileAddress(const FtpServer& server, const QString& name)
{
    return KNFTPURL::initWithHost(server.hostField(), QString(), QString(), QString(), name)->url();
}

KNFTPFile::Options withLogin(qint64 offset = 0, int stallMs = 10000)
{
    KNFTPFile::Options options;
    options.login = KNFTPCredentials{FtpServer::user(), FtpServer::password()};
    options.offset = offset;
    options.stallTimeoutMs = stallMs;
    return options;
}

// Everything the reader gives, `step` bytes at a time.
QByteArray readAll(KNFTPFile& file, qint64 step)
{
    QByteArray all;
    while (const auto bytes = file.read(step))
        all += *bytes;
    return all;
}

class FTPFileTest : public FTPFixture {};

TEST_F(FTPFileTest, ReadsTheExactBytesWithinTheBufferBoundThenTheEnd)
{
    FtpServer server;
    const qint64 size = 3 * MiB + 17;
    ASSERT_TRUE(server.writePatternFile(QStringLiteral("big.bin"), size));
    ASSERT_TRUE(server.start());

    KNFTPFile file(fileAddress(server, QStringLiteral("big.bin")), QString(), withLogin());
    EXPECT_EQ(file.expectedSize(), size);
    // A reader slower than the server: the transfer waits for it.
    const QByteArray all = readAll(file, 4096);
    EXPECT_EQ(all.size(), size);
    EXPECT_TRUE(all == FtpServer::pattern(0, size));
    EXPECT_FALSE(file.error().isError());
    EXPECT_LE(file.data().peakSize(), KNFTPData::limit + KNFTPData::chunk);
    EXPECT_GE(file.data().peakSize(), KNFTPData::limit);
    // At the end a read answers at once, again and again.
    EXPECT_FALSE(file.read(10));
    EXPECT_FALSE(file.read(10));
}

TEST_F(FTPFileTest, AnOffsetStartsTheTransferThere)
{
    FtpServer server;
    const qint64 size = 2 * MiB;
    ASSERT_TRUE(server.writePatternFile(QStringLiteral("f.bin"), size));
    ASSERT_TRUE(server.start());
    KNFTPFile file(fileAddress(server, QStringLiteral("f.bin")), QString(), withLogin(1500000));
    EXPECT_EQ(file.expectedSize(), size);
    EXPECT_TRUE(readAll(file, 65536) == FtpServer::pattern(1500000, size - 1500000));
}

TEST_F(FTPFileTest, FailuresAreNotTheEnd)
{
    FtpServer server;
    ASSERT_TRUE(server.writeFile(QStringLiteral("here.txt"), "here"));
    ASSERT_TRUE(server.start());
    struct Case {
        const char* what;
        QUrl url;
        KNFTPCredentials login;
        int code;
    };
    QUrl injected = fileAddress(server, QStringLiteral("here.txt"));
    injected.setPath(QStringLiteral("/here.txt\r\nDELE here.txt"));
    const Case cases[] = {
        {"missing file", fileAddress(server, QStringLiteral("gone.txt")), {}, KNFTPError::NotFound},
        {"refused login", fileAddress(server, QStringLiteral("here.txt")),
         KNFTPCredentials{FtpServer::user(), QStringLiteral("wrong")}, KNFTPError::LoginDenied},
        {"command in the name", injected, {}, KNFTPError::BadAddress},
        {"another scheme", QUrl(QStringLiteral("smb://127.0.0.1/share/x")), {}, KNFTPError::BadAddress},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KNFTPFile::Options options;
        options.login = c.login;
        KNFTPFile file(c.url, QString(), options);
        EXPECT_FALSE(file.read(100));
        EXPECT_TRUE(file.error().isError());
        EXPECT_EQ(file.error().code, c.code);
    }
    EXPECT_TRUE(QFile::exists(QDir(server.root()).filePath(QStringLiteral("here.txt"))));
}

TEST_F(FTPFileTest, AStalledOrKilledServerEndsInAnErrorAfterTheBufferedBytes)
{
    for (const bool stall : {true, false}) {
        SCOPED_TRACE(stall ? "stalled" : "killed");
        FtpServer server;
        const qint64 size = 64 * MiB;
        ASSERT_TRUE(server.writePatternFile(QStringLiteral("big.bin"), size));
        ASSERT_TRUE(server.start());
        KNFTPFile file(fileAddress(server, QStringLiteral("big.bin")), QString(), withLogin(0, 1000));
        const auto first = file.read(1000);
        ASSERT_TRUE(first);
        if (stall)
            server.pause();
        else
            server.kill();
        const QByteArray rest = readAll(file, 65536);
        const qint64 got = first->size() + rest.size();
        EXPECT_LT(got, size);
        EXPECT_TRUE((*first + rest) == FtpServer::pattern(0, got));
        ASSERT_TRUE(file.error().isError());
        EXPECT_EQ(file.error().code, stall ? KNFTPError::TimedOut : KNFTPError::Connection);
        server.resume();
    }
}

TEST_F(FTPFileTest, TheEngineReaderSeeksByRestartingTheTransfer)
{
    FtpServer server;
    const qint64 size = 5 * MiB;
    ASSERT_TRUE(server.writePatternFile(QStringLiteral("movie.mp4"), size));
    ASSERT_TRUE(server.start());
    KNFTPMediaReader reader(fileAddress(server, QStringLiteral("movie.mp4")),
                            KNFTPCredentials{FtpServer::user(), FtpServer::password()});
    quint64 total = 0;
    ASSERT_TRUE(reader.open(&total));
    EXPECT_EQ(total, quint64(size));
    auto readAt = [&](quint64 offset, qint64 length) {
        EXPECT_TRUE(reader.seek(offset));
        QByteArray out;
        QByteArray buffer(65536, Qt::Uninitialized);
        while (out.size() < length) {
            const qint64 n = reader.read(buffer.data(), qMin<qint64>(buffer.size(), length - out.size()));
            if (n <= 0)
                break;
            out.append(buffer.constData(), n);
        }
        return out;
    };
    EXPECT_TRUE(readAt(size - 200000, 200000) == FtpServer::pattern(size - 200000, 200000)); // an index at the end
    EXPECT_TRUE(readAt(1000, 300000) == FtpServer::pattern(1000, 300000));
    EXPECT_TRUE(readAt(301000, 1000) == FtpServer::pattern(301000, 1000)); // goes on without a seek
    EXPECT_TRUE(reader.seek(quint64(size)));
    char byte = 0;
    EXPECT_EQ(reader.read(&byte, 1), 0);

    KNFTPMediaReader refused(fileAddress(server, QStringLiteral("movie.mp4")),
                             KNFTPCredentials{FtpServer::user(), QStringLiteral("wrong")});
    EXPECT_FALSE(refused.open(&total));
}

TEST_F(FTPFileTest, TheURLLoadingProtocolStreamsTheFileAsTheServersUser)
{
    FtpServer server;
    const qint64 size = 6 * MiB + 5;
    ASSERT_TRUE(server.writePatternFile(QStringLiteral("dl/file.bin"), size));
    ASSERT_TRUE(server.start());
    const QString uuid = addServer(server, true);
    auto url = KNFTPURL::initWithHost(server.hostField(), QString(), QString(), QStringLiteral("dl"),
                                      QStringLiteral("file.bin"));
    url->setServerID(uuid);
    url->generateURLWithCompletion([](const QUrl&, const QString&) {});

    EXPECT_FALSE(KDFTPURLProtocol::canInitWithRequest(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1/x")))));
    QNetworkRequest handled(url->url());
    handled.setAttribute(KDFTPURLProtocol::handledAttribute(), true);
    EXPECT_FALSE(KDFTPURLProtocol::canInitWithRequest(handled));

    net::NetworkAccessManager manager;
    manager.setProtocolClasses({KDFTPURLProtocol::protocolClass()});
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url->url())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    const QByteArray body = reply->readAll();
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == FtpServer::pattern(0, size));

    std::unique_ptr<QNetworkReply> missing(manager.get(
        QNetworkRequest(KNFTPURL::initWithHost(server.hostField(), {}, {}, {}, QStringLiteral("none"))->url())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return missing->isFinished(); }, kWait));
    EXPECT_NE(missing->error(), QNetworkReply::NoError);
}

// A client that reads nothing holds no more than its read buffer and a chunk:
// the load waits for it instead of piling the file up in memory, and goes on
// to the exact end once it reads again.
TEST_F(FTPFileTest, TheURLLoadingProtocolWaitsForAClientThatStopsReading)
{
    FtpServer server;
    const qint64 size = 16 * MiB + 3;
    ASSERT_TRUE(server.writePatternFile(QStringLiteral("big.bin"), size));
    ASSERT_TRUE(server.start());
    auto url = KNFTPURL::initWithHost(server.hostField(), QString(), QString(), QString(), QStringLiteral("big.bin"));
    url->setServerID(addServer(server, true));
    url->generateURLWithCompletion([](const QUrl&, const QString&) {});
    const QUrl address = url->url();

    net::NetworkAccessManager manager;
    manager.setProtocolClasses({KDFTPURLProtocol::protocolClass()});
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(address)));
    constexpr qint64 kReadBuffer = MiB;
    reply->setReadBufferSize(kReadBuffer);
    const qint64 bound = kReadBuffer + 2 * KDFTPURLProtocol::kChunkSize;
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->bytesAvailable() >= kReadBuffer; }, kWait));
    // Given time, a load that does not wait runs on to the whole file.
    EXPECT_FALSE(QTest::qWaitFor([&] { return reply->isFinished() || reply->bytesAvailable() > bound; }, 3000))
        << reply->bytesAvailable() << " bytes held";

    QByteArray body;
    ASSERT_TRUE(testsupport::readReplyToEnd(*reply, body, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(body.size(), size);
    EXPECT_TRUE(body == FtpServer::pattern(0, size));
}

// The buffer alone: a waiting reader's own buffer is filled directly and
// handed back at the end of a burst (a slow stream is not held back until the
// reader's buffer is full), bytes beyond it go to the ring in order, and a
// writer with no reader stops at the limit until it is told to stop.
TEST(KNFTPDataTest, HandsOverPerBurstInOrderAndHoldsTheWriterAtTheLimit)
{
    const QByteArray bytes = FtpServer::pattern(0, 3 * KNFTPData::chunk);
    {
        KNFTPData data;
        std::vector<char> out(1048576);
        QElapsedTimer timer;
        timer.start();
        auto reader = std::async(std::launch::async, [&] { return data.read(out.data(), qint64(out.size()), 5000); });
        while (timer.elapsed() < 50) // let the reader lend its buffer
            std::this_thread::yield();
        ASSERT_TRUE(data.writeWhenRoom(bytes.constData(), KNFTPData::chunk));
        data.publish();
        EXPECT_EQ(reader.get(), KNFTPData::chunk);
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_EQ(QByteArray(out.data(), KNFTPData::chunk), bytes.left(KNFTPData::chunk));
    }
    {
        KNFTPData data;
        std::vector<char> out(20000);
        auto reader = std::async(std::launch::async, [&] { return data.read(out.data(), qint64(out.size()), 5000); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(data.writeWhenRoom(bytes.constData() + i * KNFTPData::chunk, KNFTPData::chunk));
        data.finish();
        QByteArray all(out.data(), qsizetype(reader.get()));
        for (QByteArray more = data.read(7000, 0); !more.isEmpty(); more = data.read(7000, 0))
            all += more;
        EXPECT_TRUE(all == bytes);
    }
    {
        KNFTPData data;
        auto writer = std::async(std::launch::async, [&] {
            for (;;)
                if (!data.writeWhenRoom(bytes.constData(), KNFTPData::chunk))
                    return;
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return data.size() >= KNFTPData::limit; }, 5000));
        EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        EXPECT_LE(data.peakSize(), KNFTPData::limit + KNFTPData::chunk);
        data.stopWriter();
        EXPECT_EQ(writer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    }
}

} // namespace
