// The SMB fetcher's engine and the URL-loading protocol against a real Samba
// server on loopback: an smb file reaches a URL-loading client byte for byte
// and once; a request stopped while the fetch is still preparing fails and
// leaves no temporary file; a server killed in the middle, and a file that
// ends before the size it had when it was opened, fail rather than complete.
// The downloads' streaming protocol against the same server: the file arrives
// whole with its size and no temporary copy, no faster than the client reads;
// a missing file, a file that
// shrinks under the read, a server killed and a stop in the middle fail.
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCopyEngine.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBMediaReader.h"
#include "access/smb/KNSMBStreamURLProtocol.h"
#include "access/smb/KNSMBURLProtocol.h"
#include "platform/foundation/AppHome.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/imageloader/ImageLoaderProtocolProvider.h"
#include "platform/net/NetworkAccessManager.h"
#include "platform/net/URLProtocol.h"
#include "platform/security/Keychain.h"
#include "servers/SambaServer.h"
#include "servers/ServerProcess.h"
#include "support/FakeKeychainStore.h"
#include "support/ReplyReading.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs the copy engine, the media reader and two URL protocols against a Samba server that the
// fixture starts for each test. SMBFetchTest registers that server with its user and password, and
// load() starts one protocol whose callbacks Client records as a short event list. SMBStreamTest
// adds a network access manager and judges the reply instead, and SMBStreamFaultTest runs one test
// body over several faults. A test puts its file into the server's directory first and then keeps
// the event loop turning with qWaitFor until the load has ended.
constexpr int kWait = 30000;
constexpr qint64 MiB = 1048576;

// The i / 251 term moves the sequence on by one every 251 bytes: byte 250 is 1750 & 0xff = 214,
// and byte 251 is 1758 & 0xff = 222 instead of 221. The bytes repeat only every 32128, which no
// power-of-two block size is a multiple of, so a block that is lost, doubled or swapped shows in
// the comparison.
QByteArray pattern(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// Records what a protocol reports. The members carry no lock, so the callbacks have to come on the
// thread that waits for them.
class Client : public net::URLProtocolClient {
public:
    QStringList events;
    QByteArray body;
    // Runs once, at the first chunk, so that a test can act in the middle of a load; left empty,
    // nothing happens.
    std::function<void()> onData;
    void didReceiveResponse(net::URLProtocol*, const net::URLResponse&) override { events << "response"; }
    void didLoadData(net::URLProtocol*, const QByteArray& data) override
    {
        // Chunks in a row make one entry, so the event list does not depend on how the file was
        // cut up.
        if (events.isEmpty() || events.last() != "data")
            events << "data";
        body += data;
        // Taken out of the member before it is called, so neither the next chunk nor a callback
        // from inside it can run it a second time.
        if (onData)
            std::exchange(onData, nullptr)();
    }
    void didFinishLoading(net::URLProtocol*) override { events << "finished"; }
    void didFailWithError(net::URLProtocol*, const net::URLError& e) override
    {
        events << "failed";
        error = e;
    }
    // Either outcome ends a wait, so a failed load shows at once instead of running into the
    // timeout; the test then checks which one came.
    bool ended() const { return events.contains("finished") || events.contains("failed"); }
    net::URLError error;
};

class SMBFetchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDCustomServersList::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
        // The fake store is in place before the server's password is handed over below.
        testsupport::FakeKeychainStore::install();
        KNSMBFileDownloader::setEngineFactory(KNSMBCopyEngine::factory());
        QDir().mkpath(foundation::AppHome::tmpPath());
        // A failure here returns from SetUp; googletest then skips the test body but still runs
        // TearDown.
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        // The manual server the file belongs to: the fetch logs on as its user.
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                        QStringLiteral("NAS"), server.user(), server.password());
    }
    void TearDown() override
    {
        KNSMBFileDownloader::setEngineFactory(nullptr);
        KDCustomServersList::resetShared();
        KNSMBCredentials::resetNoted();
        security::Keychain::resetShared();
    }
    // The protocol is already started when this returns, so client.onData has to be set before the
    // call.
    std::shared_ptr<KNSMBURLProtocol> load(const QString& name)
    {
        const QUrl url(server.url(QStringLiteral("private"), name, false));
        auto protocol = std::static_pointer_cast<KNSMBURLProtocol>(
            KNSMBURLProtocol::protocolClass()->create(QNetworkRequest(url), &client));
        protocol->startLoading();
        return protocol;
    }
    // Polls for up to five seconds, because the file may be removed a little after the client
    // heard of the end.
    static bool gone(const QString& path)
    {
        return QTest::qWaitFor([&] { return !QFile::exists(path); }, 5000);
    }

    // Declared before the server, so the home directory is there before the server is built and
    // goes away only after it.
    testsupport::TestHome home;
    SambaServer server{SambaServer::Generation::SMB2};
    Client client;
};

TEST_F(SMBFetchTest, AFileReachesTheClientByteForByteOnce)
{
    // 3145728 + 123 = 3145851 bytes, so the file does not end on a round block boundary.
    const QByteArray bytes = pattern(3 * MiB + 123);
    QFile file(server.privatePath() + QStringLiteral("/clip.bin"));
    // A short write stops the test here and cannot pass for a fetch error; close() then flushes
    // the rest for the server to read.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    auto protocol = load(QStringLiteral("clip.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ended(); }, kWait));
    EXPECT_EQ(client.events, (QStringList{"response", "data", "finished"}));
    // Compared inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of bytes.
    EXPECT_TRUE(client.body == bytes) << client.body.size();
    EXPECT_TRUE(gone(protocol->temporaryFilePath()));
}

TEST_F(SMBFetchTest, AGuestReadsFromTheGuestShare)
{
    const QByteArray bytes = pattern(MiB + 7);
    QFile file(server.publicPath() + QStringLiteral("/open.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    KNSMBMediaReader reader(QUrl(server.url(QStringLiteral("public"), QStringLiteral("open.bin"), false)),
                            KNSMBCredentials{});
    quint64 size = 0;
    ASSERT_TRUE(reader.open(&size));
    EXPECT_EQ(size, quint64(bytes.size()));
    QByteArray read(bytes.size(), Qt::Uninitialized);
    qint64 total = 0;
    // Zero ends the loop, while a negative count enters it and is caught by the assertion. If each
    // read is filled, 256 reads give 1048576 bytes, the next one the remaining 7 and the last one
    // 0.
    while (const qint64 count = reader.read(read.data() + total, 4096)) {
        ASSERT_GT(count, 0);
        total += count;
    }
    EXPECT_TRUE(read == bytes);
    // A seek back inside the read-ahead and one outside it.
    ASSERT_TRUE(reader.seek(10));
    char byte = 0;
    ASSERT_EQ(reader.read(&byte, 1), 1);
    EXPECT_EQ(byte, bytes[10]);
    ASSERT_TRUE(reader.seek(quint64(bytes.size() - 1)));
    ASSERT_EQ(reader.read(&byte, 1), 1);
    EXPECT_EQ(byte, bytes[bytes.size() - 1]);
}

TEST_F(SMBFetchTest, APictureOnAShareReachesThePictureLoaderScaled)
{
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    ASSERT_TRUE(picture.save(server.privatePath() + QStringLiteral("/red.jpg"), "JPEG"));
    ImageLoaderProtocolProvider::shared().setProtocolClasses({KNSMBURLProtocol::protocolClass()});
    imageloader::ImageLoader::resetShared();

    // Stays empty until the callback ran, which tells "no answer yet" from an answer without a
    // picture.
    std::optional<imageloader::LoadResult> result;
    imageloader::ImageLoader::shared().load(QUrl(server.url(QStringLiteral("private"), QStringLiteral("red.jpg"), false)),
                                            QSize(200, 150), {},
                                            [&](const imageloader::LoadResult& r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, kWait));
    EXPECT_TRUE(result->error.isEmpty()) << result->error.toStdString();
    ASSERT_FALSE(result->image.isNull());
    EXPECT_EQ(result->fullSize, QSize(800, 600));
    // 800 x 600 into 200 x 150 is a quarter both ways, while fullSize keeps the file's own
    // measure.
    EXPECT_LE(result->image.width(), 200);
    // JPEG does not keep colours exactly, so a red between 188 and 212 passes for 200.
    const QColor centre = result->image.pixelColor(result->image.width() / 2, result->image.height() / 2);
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 40, 12);

    ImageLoaderProtocolProvider::shared().setProtocolClasses({});
    imageloader::ImageLoader::resetShared();
}

TEST_F(SMBFetchTest, AStopWhilePreparingFailsAndLeavesNoTemporaryFile)
{
    QFile file(server.privatePath() + QStringLiteral("/clip.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pattern(MiB)) == MiB);
    file.close();
    auto protocol = load(QStringLiteral("clip.bin"));
    // Called with no turn of the event loop after the start.
    protocol->stopLoading();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ended(); }, kWait));
    EXPECT_EQ(client.events.last(), QStringLiteral("failed"));
    EXPECT_EQ(client.error, (net::URLError{"com.vantroc.error", -100}));
    EXPECT_FALSE(client.events.contains("finished"));
    EXPECT_TRUE(gone(protocol->temporaryFilePath()));
    QTest::qWait(300); // the copy thread may still have been opening
    // Lists the whole directory, so a file made late under another name is found as well.
    EXPECT_TRUE(QDir(foundation::AppHome::tmpPath()).entryList(QDir::Files).isEmpty());
}

TEST_F(SMBFetchTest, AServerKilledMidFetchFails)
{
    QFile file(server.privatePath() + QStringLiteral("/big.bin"));
    // Only the length counts here, so the file is sized without writing content; it has to be
    // large enough that the load is still running when the first chunk arrives.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(512 * MiB));
    file.close();
    client.onData = [this] { server.kill(); };
    auto protocol = load(QStringLiteral("big.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.ended(); }, 60000));
    EXPECT_EQ(client.events.last(), QStringLiteral("failed"));
    EXPECT_LT(client.body.size(), 512 * MiB);
    EXPECT_TRUE(gone(protocol->temporaryFilePath()));
}

TEST_F(SMBFetchTest, AFileThatEndsBeforeItsSizeFailsAndItsCopyIsRemoved)
{
    const QString path = server.privatePath() + QStringLiteral("/shrinking.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(512 * MiB));
    file.close();
    const QString copy = QDir(foundation::AppHome::tmpPath()).filePath(QStringLiteral("copy.bin"));
    // Used without a protocol around it, so the states are seen directly and the removal of the
    // partial copy is the engine's own doing.
    KNSMBCopyEngine engine;
    QList<KNSMBFileDownloaderEngine::PlayerState> states;
    engine.play(QUrl(server.url(QStringLiteral("private"), QStringLiteral("shrinking.bin"), false)), copy,
                [&](KNSMBFileDownloaderEngine::PlayerState state) {
                    states << state;
                    if (state == KNSMBFileDownloaderEngine::PlayerState::Playing)
                        QFile::resize(path, MiB); // the file shrinks under the copy
                });
    // Two states are awaited: Playing, in which the file is cut from 512 MiB to 1 MiB, and the
    // outcome.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.size() >= 2; }, kWait));
    EXPECT_EQ(states.first(), KNSMBFileDownloaderEngine::PlayerState::Playing);
    EXPECT_EQ(states.last(), KNSMBFileDownloaderEngine::PlayerState::Error);
    EXPECT_FALSE(QFile::exists(copy));
}

// The streaming protocol through a network access manager, as the downloads'
// sessions use it: the reply takes the chunks from the reading thread.
class SMBStreamTest : public SMBFetchTest {
protected:
    // The base comes first, as it starts the server that the requests go to.
    void SetUp() override
    {
        SMBFetchTest::SetUp();
        manager.setProtocolClasses({KNSMBStreamURLProtocol::protocolClass()});
    }
    std::unique_ptr<QNetworkReply> stream(const QString& name, bool readAsItArrives = true)
    {
        QNetworkRequest request(QUrl(server.url(QStringLiteral("private"), name, false)));
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        // Set before the event loop turns again, so the limit holds from the first data on.
        reply->setReadBufferSize(MiB);
        // The handler takes the bare pointer because the unique_ptr moves out to the caller; with
        // the reply as context the connection ends together with it.
        if (readAsItArrives)
            QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(),
                             [this, r = reply.get()] { body += r->readAll(); });
        return reply;
    }
    bool tmpEmpty() const { return QDir(foundation::AppHome::tmpPath()).entryList(QDir::Files).isEmpty(); }

    net::NetworkAccessManager manager;
    QByteArray body;
};

TEST_F(SMBStreamTest, AFileArrivesWholeWithItsSizeAndNoTemporaryCopy)
{
    const QByteArray bytes = pattern(5 * MiB + 123);
    QFile file(server.privatePath() + QStringLiteral("/clip.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    auto reply = stream(QStringLiteral("clip.bin"));
    bool copied = false;
    // The directory is looked at on each poll, and copied stays true once set, so a temporary file
    // that is gone again by the end still counts.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            copied = copied || !tmpEmpty();
            return reply->isFinished();
        },
        kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), bytes.size());
    // Fetches what is still in the reply's buffer after the last readyRead.
    body += reply->readAll();
    EXPECT_TRUE(body == bytes) << body.size();
    EXPECT_FALSE(copied);
}

TEST_F(SMBStreamTest, AClientThatDoesNotReadHoldsAtMostItsReadBufferAndAChunk)
{
    const QByteArray bytes = pattern(40 * MiB + 5);
    QFile file(server.privatePath() + QStringLiteral("/big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    auto reply = stream(QStringLiteral("big.bin"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->bytesAvailable() > 0; }, kWait));
    QTest::qWait(1000); // a reader left unchecked would have sent the whole file by now
    // Allows the 1 MiB read buffer and 2 MiB beyond it for a chunk, far from the 40 MiB of the
    // file.
    EXPECT_LE(reply->bytesAvailable(), 3 * MiB);
    EXPECT_FALSE(reply->isFinished());
    // Reading resumes the load, to the end.
    ASSERT_TRUE(testsupport::readReplyToEnd(*reply, body, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(body == bytes) << body.size();
}

// A download reads its file in order and keeps its own connection busy:
// no connections of its own for reading ahead (a worker process each,
// logging on anew) are made for it, however large the file.
TEST_F(SMBStreamTest, AFileIsReadOnItsOwnConnectionOnly)
{
    const QByteArray bytes = pattern(60 * MiB + 7);
    QFile file(server.privatePath() + QStringLiteral("/big.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();
    const auto workers = [] { return testservers::childrenRunning(QStringLiteral("vantroc-smb-worker")).size(); };
    // Counted before the request, since other workers may be running already.
    const qsizetype before = workers();
    auto reply = stream(QStringLiteral("big.bin"));
    qsizetype most = before;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The peak counts: a worker that has ended by the time the reply finishes would be
            // missed by one count at the end.
            most = std::max(most, workers());
            return reply->isFinished();
        },
        kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    body += reply->readAll();
    EXPECT_TRUE(body == bytes) << body.size();
    // The file's own worker and the spare one started beside it.
    EXPECT_LE(most, before + 2) << "the file was read ahead on connections of its own";
}

TEST_F(SMBStreamTest, AMissingFileFails)
{
    auto reply = stream(QStringLiteral("absent.bin"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, kWait));
    EXPECT_EQ(reply->error(), QNetworkReply::ProtocolFailure);
    EXPECT_TRUE(body.isEmpty());
}

// What happens once the first chunk arrived: each ends the load as failed.
struct MidStreamCase {
    // Becomes the last part of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    std::function<void(SambaServer& server, QNetworkReply* reply, const QString& path)> act;
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second Test base
// beside the fixture's.
class SMBStreamFaultTest : public SMBStreamTest, public ::testing::WithParamInterface<MidStreamCase> {};

TEST_P(SMBStreamFaultTest, AFaultInTheMiddleFailsTheLoad)
{
    const QString path = server.privatePath() + QStringLiteral("/big.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(512 * MiB));
    file.close();
    auto reply = stream(QStringLiteral("big.bin"));
    bool acted = false;
    // Connected after the handler in stream(), and Qt calls slots in the order of connection, so
    // the first chunk is in body before the fault happens.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        // The flag is set before act runs, so a readyRead raised from inside it does not act
        // again.
        if (!std::exchange(acted, true))
            GetParam().act(server, reply.get(), path);
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
    // Without this, a load that failed before any data came would pass as well.
    EXPECT_TRUE(acted);
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    EXPECT_LT(body.size(), 512 * MiB);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SMBStreamFaultTest,
    ::testing::Values(MidStreamCase{"Shrinks", [](SambaServer&, QNetworkReply*, const QString& path) {
                                        QFile::resize(path, 2 * MiB);
                                    }},
                      MidStreamCase{"ServerKilled", [](SambaServer& server, QNetworkReply*, const QString&) {
                                        server.kill();
                                    }},
                      MidStreamCase{"Aborted", [](SambaServer&, QNetworkReply* reply, const QString&) {
                                        reply->abort();
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
