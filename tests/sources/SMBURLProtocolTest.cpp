#include "model/KDFakeAudio.h"
#include "access/smb/KNSMBFileDownloader.h"
#include "access/smb/KNSMBURLProtocol.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/net/NetworkAccessManager.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

using PlayerState = KNSMBFileDownloaderEngine::PlayerState;

namespace {

constexpr qint64 MiB = 1048576;

// One step of a scripted fetch: after a pause, append bytes to the file
// (creating it) or report a player state.
struct Step {
    // Counted from the previous step, not from the start: steps with pauses of 0, 450 and 300 run
    // at about 0, 450 and 750 ms.
    int afterMs = 0;
    // A null array means the step writes nothing. An empty array that isn't null would still open
    // the file and so create it.
    QByteArray bytes;
    std::optional<PlayerState> state;
};

struct EngineLog {
    int plays = 0;
    int stops = 0;
    QString filePath;
};

std::vector<Step> g_plan;
EngineLog g_engine;
int g_enginesAlive = 0; // a worker releases its fetcher's engine as its last step

Step write(QByteArray bytes, int afterMs = 0)
{
    return Step{afterMs, std::move(bytes), std::nullopt};
}

Step report(PlayerState state, int afterMs = 0)
{
    return Step{afterMs, {}, state};
}

// Byte i is seed + i % 251. The period doesn't divide a mebibyte (1048576 % 251 is 149), so the
// second mebibyte starts 149 places into the pattern and a swapped or repeated chunk changes the
// body.
QByteArray pattern(qint64 size, char seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(seed + i % 251);
    return b;
}

// Plays g_plan on the main thread in place of the media engine.
class ScriptedEngine : public KNSMBFileDownloaderEngine {
public:
    ScriptedEngine() { ++g_enginesAlive; }
    ~ScriptedEngine() override { --g_enginesAlive; }

    void play(const QUrl&, const QString& filePath, StateHandler stateChanged) override
    {
        ++g_engine.plays;
        g_engine.filePath = filePath;
        m_path = filePath;
        m_handler = std::move(stateChanged);
        // The engine works on its own copy, so a test may set a new g_plan for the next load
        // without disturbing this one.
        m_steps = g_plan;
        // Even a step without a pause goes through a timer, so play() returns before the first
        // state is reported.
        next(0);
    }

    void stop() override
    {
        ++g_engine.stops;
        // Destroying the context cancels the pending timer. It comes before the report below, so
        // no planned step can follow Stopped.
        m_context.reset();
        // The handler is empty until play() has been called.
        if (m_handler)
            m_handler(PlayerState::Stopped);
    }

private:
    // Runs one step per timer and chains to the next. A state report may lead to stop(), which
    // clears m_context; the check here then ends the chain.
    void next(size_t index)
    {
        if (index >= m_steps.size() || !m_context)
            return;
        QTimer::singleShot(m_steps[index].afterMs, m_context.get(), [this, index] {
            const Step& step = m_steps[index];
            if (!step.bytes.isNull()) {
                QFile file(m_path);
                // The file is closed at the end of this block, so the bytes are on disk before the
                // step's state is reported.
                if (file.open(QIODevice::Append))
                    file.write(step.bytes);
            }
            if (step.state)
                m_handler(*step.state);
            next(index + 1);
        });
    }

    QString m_path;
    StateHandler m_handler;
    std::vector<Step> m_steps;
    // Owns the lifetime of the timers: they die with it, whether stop() resets it or the engine is
    // destroyed, so no callback reaches an engine that is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
};

// Records what the protocol tells its client, checking the thread.
class RecordingClient : public net::URLProtocolClient {
public:
    QStringList events;
    std::vector<QByteArray> chunks;
    net::URLResponse response;
    net::URLError error;
    // Latched by note(): one event on a wrong thread keeps it true for the rest of the test.
    bool offMainThread = false;

    void didReceiveResponse(net::URLProtocol*, const net::URLResponse& r) override
    {
        note("response");
        response = r;
    }
    void didLoadData(net::URLProtocol*, const QByteArray& data) override
    {
        note("data");
        chunks.push_back(data);
    }
    void didFinishLoading(net::URLProtocol*) override { note("finished"); }
    void didFailWithError(net::URLProtocol*, const net::URLError& e) override
    {
        note("failed");
        error = e;
    }

    bool ended() const { return events.contains("finished") || events.contains("failed"); }
    QByteArray body() const
    {
        QByteArray all;
        for (const QByteArray& c : chunks)
            all += c;
        return all;
    }
    // The events with runs of data folded into one.
    QStringList shape() const
    {
        QStringList out;
        // Only neighbouring "data" events fold. Response, data, data, finished becomes response,
        // data, finished, while a doubled response or end stays visible as two entries.
        for (const QString& e : events)
            if (out.isEmpty() || out.last() != e || e != "data")
                out.append(e);
        return out;
    }

private:
    void note(const QString& what)
    {
        offMainThread |= QThread::currentThread() != qApp->thread();
        events.append(what);
    }
};

// The protocol gets the client as a plain pointer, so the client must outlive the load. TearDown
// waits for the workers while client and home still exist.
class SMBURLProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_plan.clear();
        g_engine = EngineLog{};
        KNSMBFileDownloader::setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
        QDir().mkpath(foundation::AppHome::tmpPath());
    }

    void TearDown() override
    {
        // Every worker has finished with the main thread before the test ends.
        EXPECT_TRUE(QTest::qWaitFor([] { return g_enginesAlive == 0; }, 10000));
        KNSMBFileDownloader::setEngineFactory(nullptr);
    }

    // The plan must be in place before this call. Some tests drop the returned pointer and still
    // expect the load to run to its end, so a running load can't depend on the caller holding the
    // protocol.
    std::shared_ptr<KNSMBURLProtocol> load(const QString& url = "smb://server/share/film.mkv")
    {
        auto protocol = std::static_pointer_cast<KNSMBURLProtocol>(
            KNSMBURLProtocol::protocolClass()->create(QNetworkRequest(QUrl(url)), &client));
        protocol->startLoading();
        return protocol;
    }

    // Keeps the event loop turning, which both the scripted timers and the messages to the client
    // need; false means no end came within 20 seconds.
    bool waitForEnd() { return QTest::qWaitFor([this] { return client.ended(); }, 20000); }

    // The worker deletes the file right after its last message.
    static bool temporaryFileGone(const QString& path)
    {
        return QTest::qWaitFor([&] { return !QFile::exists(path); }, 5000);
    }

    testsupport::TestHome home;
    RecordingClient client;
};

} // namespace

TEST_F(SMBURLProtocolTest, StreamsTheGrowingFileAndFinishes)
{
    // b is five bytes over a mebibyte, so it can't arrive in one chunk. Together the parts make
    // 300000 + 1048581 + 10 = 1348591 bytes.
    const QByteArray a = pattern(300000, 'a'), b = pattern(MiB + 5, 'b'), c = pattern(10, 'c');
    // The pauses before b and c leave time for the protocol to catch up with the file, so it meets
    // a temporary end twice before the real one.
    g_plan = {report(PlayerState::Opening), report(PlayerState::Playing, 50), write(a),
              write(b, 450), write(c, 300), report(PlayerState::Ended, 50)};
    auto protocol = load();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(client.shape(), (QStringList{"response", "data", "finished"}));
    EXPECT_EQ(client.body(), a + b + c);
    for (const QByteArray& chunk : client.chunks)
        EXPECT_LE(chunk.size(), MiB);
    EXPECT_FALSE(client.offMainThread);
    EXPECT_EQ(client.response.statusCode, 200);
    EXPECT_FALSE(client.response.cacheStorageAllowed);
    EXPECT_TRUE(client.response.headers.isEmpty());
    EXPECT_EQ(client.response.url, QUrl("smb://server/share/film.mkv"));

    // The trailing slash keeps a sibling directory whose name merely begins the same from
    // matching.
    EXPECT_TRUE(g_engine.filePath.startsWith(QDir(foundation::AppHome::tmpPath()).absolutePath() + "/"));
    EXPECT_TRUE(temporaryFileGone(g_engine.filePath));
    EXPECT_EQ(protocol->downloaderState(), KNSMBFileDownloader::finished);
}

TEST_F(SMBURLProtocolTest, FileOfWholeMebibytesEndsWithAnEmptyReadAndCompletes)
{
    // Two full chunks leave nothing over, so the end shows only as a read that returns no bytes.
    const QByteArray data = pattern(2 * MiB, 'x');
    // Straight from preparing to the end: no playing state at all.
    g_plan = {write(data, 100), report(PlayerState::Ended)};
    load();
    ASSERT_TRUE(waitForEnd());

    // Compares the raw events instead of shape(), because folding would hide a third, empty data
    // event.
    EXPECT_EQ(client.events, (QStringList{"response", "data", "data", "finished"}));
    ASSERT_EQ(client.chunks.size(), 2u);
    EXPECT_EQ(client.chunks[0].size(), MiB);
    EXPECT_EQ(client.body(), data);
}

TEST_F(SMBURLProtocolTest, ResponseGoesOutOnceEvenWhenTheFileAppearsLate)
{
    const QByteArray data = pattern(4096, 'l');
    // Playing for several polls before the engine creates the file.
    g_plan = {report(PlayerState::Playing), write(data, 700), report(PlayerState::Ended, 300)};
    load();
    ASSERT_TRUE(waitForEnd());

    // The file appears about 700 ms after Playing, and however often the protocol looks for it in
    // between, the response must not be repeated.
    EXPECT_EQ(client.events.count("response"), 1);
    EXPECT_EQ(client.events.first(), "response");
    EXPECT_EQ(client.shape(), (QStringList{"response", "data", "finished"}));
    EXPECT_EQ(client.body(), data);
}

TEST_F(SMBURLProtocolTest, StopWhilePreparingCancelsTheFetchFailsAndDeletesTheFile)
{
    g_plan = {write("head", 0)}; // the engine writes but never starts playing
    auto protocol = load();
    // Waiting for play() makes sure there is an engine to cancel and that its file path has been
    // logged.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_engine.plays == 1; }, 5000));
    // By now the file has bytes in it, yet without a playing or ended state nothing may reach the
    // client.
    QTest::qWait(300);
    EXPECT_TRUE(client.events.isEmpty());

    protocol->stopLoading();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(client.events, QStringList{"failed"});
    EXPECT_EQ(client.error, (net::URLError{"com.vantroc.error", -100}));
    EXPECT_EQ(g_engine.stops, 1) << "the fetcher is cancelled";
    EXPECT_FALSE(protocol->isLoading());
    EXPECT_TRUE(temporaryFileGone(g_engine.filePath));
}

TEST_F(SMBURLProtocolTest, EngineErrorFailsTheRequestAfterTheDataSoFar)
{
    const QByteArray part = pattern(1000, 'e');
    // The pause before the error gives the protocol time to pass on the 1000 bytes, which the
    // client must keep although the request fails.
    g_plan = {report(PlayerState::Playing), write(part), report(PlayerState::Error, 450)};
    load();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(client.shape(), (QStringList{"response", "data", "failed"}));
    EXPECT_EQ(client.body(), part);
    EXPECT_EQ(client.error, (net::URLError{"com.vantroc.error", -100}));
    EXPECT_TRUE(temporaryFileGone(g_engine.filePath));
}

TEST_F(SMBURLProtocolTest, WithoutAMediaEngineTheFetchFailsAtOnce)
{
    // Undoes what SetUp installed. No engine is created, so the wait in TearDown ends at once.
    KNSMBFileDownloader::setEngineFactory(nullptr);
    load();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(client.events, QStringList{"failed"});
    EXPECT_EQ(client.error.code, -100);
}

TEST_F(SMBURLProtocolTest, KeepAliveIsHeldWhileLoadingAndReleasedFiveSecondsAfterTheEnd)
{
    // Loads of earlier tests in this process let go of theirs first.
    ASSERT_TRUE(QTest::qWaitFor([] { return KDFakeAudio::shared().count() == 0; }, 10000));
    g_plan = {report(PlayerState::Playing), write("abc"), report(PlayerState::Ended, 300)};
    auto protocol = load();
    EXPECT_TRUE(protocol->holdsBackgroundTask());
    ASSERT_TRUE(QTest::qWaitFor([] { return KDFakeAudio::shared().count() == 1; }, 5000));
    ASSERT_TRUE(waitForEnd());

    // One second lies well inside the five-second hold, so both the task and the audio count must
    // still be there.
    QTest::qWait(1000);
    EXPECT_TRUE(protocol->holdsBackgroundTask()) << "held on after the end so the next request can start";
    EXPECT_EQ(KDFakeAudio::shared().count(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !protocol->holdsBackgroundTask(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return KDFakeAudio::shared().count() == 0; }, 5000));
}

TEST_F(SMBURLProtocolTest, ApplicationAboutToQuitStopsARunningLoad)
{
    g_plan = {report(PlayerState::Playing), write("partial")}; // never ends by itself
    auto protocol = load();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.events.contains("data"); }, 5000));
    ASSERT_TRUE(protocol->isLoading());

    // What QCoreApplication::exec() sends as it returns.
    ASSERT_TRUE(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(protocol->isLoading());
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(client.shape(), (QStringList{"response", "data", "failed"}));
    EXPECT_TRUE(QTest::qWaitFor([] { return g_engine.stops == 1; }, 5000)) << "the fetch is cancelled";
}

TEST_F(SMBURLProtocolTest, RunningTransferLeavesThePoolFreeForOtherWork)
{
    QThreadPool* pool = foundation::Dispatch::pool();
    // The pool is shared by the whole process, so its limit is put back at the end.
    const int savedMax = pool->maxThreadCount();
    // With a single thread, a transfer that occupied the pool would keep the job queued below from
    // ever starting.
    pool->setMaxThreadCount(1);
    g_plan = {report(PlayerState::Playing), write("partial")};
    auto protocol = load();
    ASSERT_TRUE(QTest::qWaitFor([this] { return client.events.contains("response"); }, 5000));

    std::atomic<bool> ran{false};
    foundation::Dispatch::globalAsync([&ran] { ran = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 5000)) << "the transfer holds the only pool thread";

    protocol->stopLoading();
    ASSERT_TRUE(waitForEnd());
    // The job writes to a local variable, so the test waits for it before leaving even if the
    // first wait timed out; stopping the load would by then have freed the thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 10000));
    pool->setMaxThreadCount(savedMax);
}

TEST_F(SMBURLProtocolTest, TakesOnlyTheSmbScheme)
{
    // Only the scheme decides: a user or port changes nothing, and neither smbs nor a path
    // containing smb is taken.
    const struct {
        const char* url;
        bool taken;
    } cases[] = {
        {"smb://server/share/a.jpg", true},
        {"smb://user@server:4455/share/a.jpg", true},
        {"smbs://server/share/a.jpg", false},
        {"http://server/share/a.jpg", false},
        {"ftp://server/smb/a.jpg", false},
        {"file:///smb/a.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KNSMBURLProtocol::canInitWithRequest(QNetworkRequest(QUrl(c.url))), c.taken) << c.url;
    const QNetworkRequest request(QUrl("smb://server/share/a.jpg"));
    EXPECT_EQ(KNSMBURLProtocol::canonicalRequestForRequest(request), request);
    // Repeated calls must give the same class object, since registering and unregistering each ask
    // for it anew.
    EXPECT_EQ(KNSMBURLProtocol::protocolClass(), KNSMBURLProtocol::protocolClass());
}

TEST_F(SMBURLProtocolTest, RegisteredProtocolServesSmbRepliesAndAbortCleansUp)
{
    net::URLProtocol::registerClass(KNSMBURLProtocol::protocolClass());
    net::NetworkAccessManager nam;

    const QByteArray data = pattern(3000, 'r');
    g_plan = {report(PlayerState::Playing), write(data), report(PlayerState::Ended, 300)};
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("smb://server/share/pic.jpg"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 20000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->readAll(), data);

    // With an empty plan the engine neither writes nor reports, so the second request hangs until
    // it is aborted.
    g_plan = {};
    // Cleared so that the counts of one play and one stop below belong to the second fetch.
    g_engine = EngineLog{};
    std::unique_ptr<QNetworkReply> stalled(nam.get(QNetworkRequest(QUrl("smb://server/share/slow.jpg"))));
    ASSERT_TRUE(QTest::qWaitFor([] { return g_engine.plays == 1; }, 5000));
    stalled->abort();
    EXPECT_EQ(stalled->error(), QNetworkReply::OperationCanceledError);
    ASSERT_TRUE(QTest::qWaitFor([] { return g_engine.stops == 1; }, 5000)) << "the fetch is cancelled";
    EXPECT_TRUE(temporaryFileGone(g_engine.filePath));

    net::URLProtocol::unregisterClass(KNSMBURLProtocol::protocolClass());
}

// The fetcher's state machine on its own.
namespace {

class StateRecorder : public KNSMBFileDownloaderDelegate {
public:
    std::vector<qint64> states;
    void smbFileDownloaderStateChanged(qint64 state) override { states.push_back(state); }
};

} // namespace

TEST_F(SMBURLProtocolTest, FetcherMovesOnlyForwardAndEndsAreFinal)
{
    struct Case {
        const char* name;
        std::vector<PlayerState> reports;
        std::vector<qint64> told;
    };
    using F = KNSMBFileDownloader;
    // A final state swallows whatever follows it. Stopped after Playing counts as a normal end, so
    // {Playing, Stopped} tells inProgress and then finished, while Ended or Error straight from
    // preparing skips inProgress.
    const Case cases[] = {
        {"play then end", {PlayerState::Opening, PlayerState::Playing, PlayerState::Ended}, {F::inProgress, F::finished}},
        {"stopped early finishes", {PlayerState::Playing, PlayerState::Stopped}, {F::inProgress, F::finished}},
        {"error from preparing", {PlayerState::Buffering, PlayerState::Error}, {F::failed}},
        {"nothing after the end", {PlayerState::Ended, PlayerState::Playing, PlayerState::Error}, {F::finished}},
        {"playing twice tells once", {PlayerState::Playing, PlayerState::Paused, PlayerState::Playing}, {F::inProgress}},
        {"ignored states", {PlayerState::Opening, PlayerState::Buffering, PlayerState::Paused, PlayerState::ESAdded}, {}},
    };
    for (const Case& c : cases) {
        auto recorder = std::make_shared<StateRecorder>();
        // This fetcher is never started, so no engine runs and the path is not used; the states
        // are fed in by hand.
        KNSMBFileDownloader fetcher(QUrl("smb://h/s/f"), "/nonexistent");
        fetcher.setDelegate(recorder);
        EXPECT_EQ(fetcher.state(), F::preparing) << c.name;
        for (PlayerState s : c.reports)
            fetcher.playerStateChanged(s);
        EXPECT_EQ(recorder->states, c.told) << c.name;
    }
}

TEST_F(SMBURLProtocolTest, CancelFailsTheFetchAndStopsTheEngine)
{
    auto recorder = std::make_shared<StateRecorder>();
    KNSMBFileDownloader fetcher(QUrl("smb://h/s/f"), QDir(home.path()).filePath("x"));
    fetcher.setDelegate(recorder);
    fetcher.start();
    fetcher.playerStateChanged(PlayerState::Playing);
    // The scripted engine reports Stopped from inside stop(), and Stopped while in progress would
    // mean finished. The fetcher therefore has to be failed before it stops the engine.
    fetcher.cancel();
    EXPECT_EQ(g_engine.stops, 1);
    EXPECT_EQ(fetcher.state(), KNSMBFileDownloader::failed) << "the engine's stopped report comes too late";
    EXPECT_EQ(recorder->states, (std::vector<qint64>{KNSMBFileDownloader::inProgress, KNSMBFileDownloader::failed}));
}
