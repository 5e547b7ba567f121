/*
 * Drives a made-up "vtest" scheme through a network manager and checks what the caller's reply
 * shows of it. A request whose scheme a registered protocol class takes gets a reply of its own
 * kind; the protocol starts later, from the main thread's event loop, and its messages become the
 * reply's signals and bytes. The host in the address picks the load's script, so each test names
 * the behaviour it needs. Starts and stops are counted in globals that the fixture zeroes. Because
 * nothing starts before events run, a test can connect signals and set the buffer size after get()
 * returns.
 */
#include "platform/net/NetworkAccessManager.h"
#include "platform/net/URLProtocolReply.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using net::URLError;
using net::URLProtocol;
using net::URLProtocolClassPtr;
using net::URLResponse;

namespace {

// The counts belong to the process and tests compare them with fixed numbers, so SetUp must zero
// them before each fixture test.
std::atomic<int> g_started{0};
std::atomic<int> g_stopped{0};
// What the "pieces" load sent, as it sent it.
QList<QByteArray> g_sentPieces;

// Loads "vtest:" addresses; the host says what the load does.
class TestProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const QNetworkRequest& request) { return request.url().scheme() == "vtest"; }
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest& request) { return request; }

    void startLoading() override
    {
        // Counted before the host is looked at, so even a "hang" load, which sends nothing, can be
        // waited for by its start.
        ++g_started;
        const QString what = request().url().host();
        URLResponse response;
        response.url = request().url();
        if (what == "ok") {
            sendResponse(response);
            sendData("hello ");
            sendData("world");
            sendFinished();
            sendData("late"); // after the end: dropped
        } else if (what == "fail") {
            sendResponse(response);
            sendData("part");
            sendFailure(URLError{"test.domain", 7});
            // A second ending after the failure must have no effect: the test expects one
            // "finished", right after "error".
            sendFinished();
        } else if (what == "pieces") {
            // Three pieces of 64 KiB, each sent once the reader has made room
            // (a read buffer just below 64 KiB pauses the load after every
            // piece).
            sendResponse(response);
            // The thread is detached, so its own shared pointer is what keeps the protocol alive
            // until the last send, even if the reply has gone by then. startLoading itself returns
            // at once and leaves the calling thread free.
            auto self = shared_from_this();
            std::thread([self] {
                auto* p = static_cast<TestProtocol*>(self.get());
                for (char c : {'a', 'b', 'c'}) {
                    // The pause is asked about again after each wait, so a wait that ends while
                    // the reader is still full sends nothing.
                    while (p->isPaused())
                        p->waitWhilePaused(50);
                    // Appended before it is sent, so a reader that sees the bytes also finds the
                    // piece in the list. The list has no lock; it relies on the pause to keep this
                    // thread from appending while the test reads. The kept array shares its bytes
                    // with the sent one, which is what lets the test compare addresses.
                    g_sentPieces.append(QByteArray(65536, c));
                    p->sendData(g_sentPieces.last());
                }
                p->sendFinished();
            }).detach();
        } else if (what == "thread") {
            auto self = shared_from_this();
            std::thread([self, response] {
                auto* p = static_cast<TestProtocol*>(self.get());
                p->sendResponse(response);
                for (int i = 0; i < 50; ++i)
                    p->sendData(QByteArray::number(i) + ",");
                p->sendFinished();
            }).detach();
        }
        // "hang": nothing until stopped.
    }

    // Only counts. It does not end the threads started above, which run to the end of their
    // script.
    void stopLoading() override { ++g_stopped; }
};

// A second class taking the same scheme, to see which one is asked first.
class OtherProtocol : public TestProtocol {
public:
    using TestProtocol::TestProtocol;
};

URLProtocolClassPtr testClass()
{
    // One object for the whole run: registering, unregistering and the tests' comparisons all go
    // by this pointer, so a new object per call would never match the registered one.
    static const URLProtocolClassPtr c = std::make_shared<net::URLProtocolClassOf<TestProtocol>>("TestProtocol");
    return c;
}

URLProtocolClassPtr otherClass()
{
    static const URLProtocolClassPtr c = std::make_shared<net::URLProtocolClassOf<OtherProtocol>>("OtherProtocol");
    return c;
}

// The reply's signals in the order they came.
struct SignalTrace {
    QStringList events;
    // The slots hold a pointer to this trace, so the trace must outlive the reply. The tests
    // declare it first, which makes it go last. The connections themselves end with the reply,
    // their context object.
    void attach(QNetworkReply* reply)
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this] { events.append("response"); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { events.append("data"); });
        QObject::connect(reply, &QNetworkReply::errorOccurred, reply, [this] { events.append("error"); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] { events.append("finished"); });
    }
};

class URLProtocolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_started = 0;
        g_stopped = 0;
        URLProtocol::registerClass(testClass());
    }
    void TearDown() override
    {
        // Both classes go, whichever a test registered, so unregistering a class that is not
        // registered has to be harmless.
        URLProtocol::unregisterClass(testClass());
        URLProtocol::unregisterClass(otherClass());
    }

    // Being a fixture member, it outlives the replies, which are locals of the test bodies.
    net::NetworkAccessManager nam;
};

} // namespace

TEST_F(URLProtocolTest, ResponseDataAndFinishReachTheReplyInOrder)
{
    SignalTrace trace;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://ok/file"))));
    ASSERT_NE(qobject_cast<net::URLProtocolReply*>(reply.get()), nullptr);
    trace.attach(reply.get());
    EXPECT_EQ(g_started, 0) << "the protocol starts once the caller holds the reply";
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));

    // One "data" for each sendData, and no third one for the piece sent after the end.
    EXPECT_EQ(trace.events, (QStringList{"response", "data", "data", "finished"}));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    // The protocol filled in only the address, so 200 is the status a response shows when none was
    // given.
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(reply->readAll(), QByteArray("hello world"));
    EXPECT_EQ(g_started, 1);
    EXPECT_EQ(g_stopped, 0) << "a finished load is not stopped";
}

TEST_F(URLProtocolTest, PiecesAreReadAsTheProtocolSentThemAndReadingThemResumesAPausedLoad)
{
    g_sentPieces.clear();
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://pieces/file"))));
    auto* own = qobject_cast<net::URLProtocolReply*>(reply.get());
    ASSERT_NE(own, nullptr);
    // One byte less than a piece: a single piece of 65536 already exceeds the limit, so no second
    // one may follow it unread. It has to be set before the first wait, since the load begins once
    // events run.
    reply->setReadBufferSize(65535);
    // The first piece, partly read, then the rest of it as a piece.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->bytesAvailable() == 65536; }, 5000));
    // Taking 1000 bytes leaves 64536 of the first piece. readPiece must hand over exactly that
    // rest, not the whole piece again and not bytes of the next.
    EXPECT_EQ(reply->read(1000), QByteArray(1000, 'a'));
    EXPECT_EQ(reply->bytesAvailable(), 65536 - 1000);
    EXPECT_EQ(own->readPiece(), QByteArray(65536 - 1000, 'a'));
    EXPECT_EQ(reply->bytesAvailable(), 0);
    EXPECT_TRUE(own->readPiece().isEmpty()) << "nothing buffered";
    // Each later piece comes once the last was read, its bytes not copied.
    for (int i = 1; i < 3; ++i) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->bytesAvailable() == 65536; }, 5000))
            << "piece " << i << " did not come: a read piece does not resume the load";
        // The load waits for this read: what it sent stays as it is meanwhile.
        ASSERT_EQ(g_sentPieces.size(), i + 1);
        // Index i matches the loop in the protocol: 0 was the 'a' piece read above, so 1 is 'b'
        // and 2 is 'c'.
        const QByteArray sent = g_sentPieces.at(i);
        const QByteArray piece = own->readPiece();
        EXPECT_EQ(piece, sent);
        // Equal addresses prove that both arrays share one block. constData is needed here, as
        // data() on a shared array would detach it and make the addresses differ.
        EXPECT_EQ(piece.constData(), sent.constData()) << "piece " << i << " was copied";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_EQ(reply->bytesAvailable(), 0);
}

// Plays a sender that fills buffers and a client that keeps some of them. Copying a QByteArray
// shares its bytes, so a copy held by the client is what marks a buffer as taken.
TEST(PieceBuffers, ABufferIsUsedAgainOnlyOnceNobodyElseHoldsItsBytes)
{
    net::PieceBuffers buffers(4096, 2);
    QByteArray& first = buffers.next();
    ASSERT_EQ(first.size(), 4096);
    const char* firstBytes = first.constData();
    // A short piece: only 10 of the 4096 bytes are used. Buffers cut like this must come back at
    // full size when they are given out again.
    first.truncate(10);
    QByteArray sent = first; // held by the client
    QByteArray& second = buffers.next();
    EXPECT_NE(second.constData(), firstBytes) << "a buffer still held was given again";
    const char* secondBytes = second.constData();
    QByteArray alsoSent = second;
    // Both held: a fresh one, the first left to its holder.
    QByteArray& third = buffers.next();
    EXPECT_NE(third.constData(), firstBytes);
    EXPECT_NE(third.constData(), secondBytes);
    // Keeps the third buffer taken too, so that after the release below only the second one's
    // bytes are free.
    const QByteArray thirdSent = third;
    // The old address can still be read only because "sent" holds those bytes; giving out the
    // third buffer must not have written over or freed them.
    EXPECT_EQ(sent, QByteArray(firstBytes, 10));
    // Let go of: given again, whole.
    alsoSent = QByteArray();
    // Dropping alsoSent left the second buffer with no outside holder, so its very block is
    // expected back, at 4096 bytes.
    QByteArray& again = buffers.next();
    EXPECT_EQ(again.constData(), secondBytes);
    EXPECT_EQ(again.size(), 4096);
}

TEST_F(URLProtocolTest, FailureEndsTheReplyWithTheProtocolsError)
{
    SignalTrace trace;
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://fail/x"))));
    trace.attach(reply.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));

    EXPECT_EQ(trace.events, (QStringList{"response", "data", "error", "finished"}));
    // Qt's error code is only the general one; the protocol's own domain and code, here
    // "test.domain" and 7, are read through protocolError.
    EXPECT_EQ(reply->error(), QNetworkReply::ProtocolFailure);
    auto* ours = qobject_cast<net::URLProtocolReply*>(reply.get());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->protocolError(), (URLError{"test.domain", 7}));
    // Bytes that came before the failure stay readable after it.
    EXPECT_EQ(reply->readAll(), QByteArray("part"));
}

TEST_F(URLProtocolTest, AbortStopsTheLoadOnce)
{
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://hang/x"))));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The stop count can only reach 1 for a load that has started, so the abort waits for the
    // start.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_started == 1; }, 5000));
    EXPECT_FALSE(reply->isFinished());

    reply->abort();
    // No events run between abort() and these checks, so the stop, the error and the finished
    // signal must all happen inside the call.
    EXPECT_EQ(g_stopped, 1);
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);
    EXPECT_EQ(finished.count(), 1);
    reply->abort();
    reply.reset();
    EXPECT_EQ(g_stopped, 1) << "neither a second abort nor the reply's end stops it again";
}

TEST_F(URLProtocolTest, ReplyGoingAwayStopsAnUnfinishedLoad)
{
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://hang/x"))));
    ASSERT_TRUE(QTest::qWaitFor([] { return g_started == 1; }, 5000));
    // The reply's destructor has to stop the load itself, again without waiting for events.
    reply.reset();
    EXPECT_EQ(g_stopped, 1);

    // Deleted before its protocol started: the protocol never starts.
    g_started = 0;
    delete nam.get(QNetworkRequest(QUrl("vtest://hang/y")));
    // Gives the event loop time to run, so a start still queued for the deleted reply would show
    // up in the count.
    QTest::qWait(50);
    EXPECT_EQ(g_started, 0);
}

TEST_F(URLProtocolTest, MessagesFromAnotherThreadArriveInOrderOnTheRepliesThread)
{
    std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl("vtest://thread/x"))));
    QByteArray body;
    bool offThread = false;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        // Or-ed in, so a single call on the wrong thread is remembered to the end.
        offThread |= QThread::currentThread() != reply->thread();
        body += reply->readAll();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
    // Picks up whatever no readyRead slot has read by the time the reply finished.
    body += reply->readAll();

    // The text is "0,1,2," and so on to "49,", so a lost, doubled or swapped message changes it.
    QByteArray expected;
    for (int i = 0; i < 50; ++i)
        expected += QByteArray::number(i) + ",";
    EXPECT_EQ(body, expected);
    EXPECT_FALSE(offThread);
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
}

// A reply on another thread hands the protocol's start to the main thread
// and goes on: its thread keeps running while the main thread is busy, and
// the protocol's messages reach it once the main thread has started it.
TEST_F(URLProtocolTest, ReplyOnAnotherThreadNeverWaitsForTheMainThread)
{
    QThread worker;
    worker.start();
    // Has no parent, as an object with one cannot be moved to another thread. The manager and
    // timer become its children and so live and die on the worker.
    auto* context = new QObject;
    context->moveToThread(&worker);
    std::atomic<bool> asked{false};
    std::atomic<int> ticks{0};
    std::atomic<bool> finished{false};
    QByteArray body;
    QMetaObject::invokeMethod(context, [&, context] {
        auto* manager = new net::NetworkAccessManager(context);
        QNetworkReply* reply = manager->get(QNetworkRequest(QUrl("vtest://ok/x")));
        QObject::connect(reply, &QNetworkReply::finished, context, [&, reply] {
            body = reply->readAll();
            // Set after body is written: the main thread reads body only once it has seen this
            // flag.
            finished = true;
        });
        auto* timer = new QTimer(context);
        QObject::connect(timer, &QTimer::timeout, context, [&] { ++ticks; });
        timer->start(5);
        // Set last, so the request is made and the timer runs before the main thread starts
        // counting ticks.
        asked = true;
    });
    while (!asked.load())
        QThread::msleep(1);
    // The main thread runs no events for a while; the reply's thread does.
    const int before = ticks.load();
    QElapsedTimer busy;
    busy.start();
    // Sleeps without handling events. A 5 ms timer could tick about 80 times in these 400 ms;
    // asking for more than 10 leaves room for a slow machine.
    while (busy.elapsed() < 400)
        QThread::msleep(5);
    EXPECT_GT(ticks.load(), before + 10) << "the reply's thread waited for the main thread";
    // The start is waiting for the main thread's event loop, which has not run yet.
    EXPECT_EQ(g_started, 0);

    EXPECT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
    EXPECT_EQ(g_started, 1);
    // Timers and replies must be deleted on their own thread, and the worker's loop must still run
    // to do it, so this comes before quit(). The blocking call also keeps the locals captured
    // above alive until nothing uses them.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    worker.quit();
    worker.wait();
    EXPECT_EQ(body, QByteArray("hello world"));
}

TEST_F(URLProtocolTest, NewestRegisteredClassIsAskedFirstAndManagerClassesBeforeThem)
{
    const QNetworkRequest request(QUrl("vtest://ok/x"));
    EXPECT_EQ(URLProtocol::classForRequest(request), testClass());
    URLProtocol::registerClass(otherClass());
    EXPECT_EQ(URLProtocol::classForRequest(request), otherClass());
    // Registering a class a second time puts it back in front of the newer one.
    URLProtocol::registerClass(testClass());
    EXPECT_EQ(URLProtocol::registeredClasses().count(testClass()), 1) << "registering again moves, never doubles";
    EXPECT_EQ(URLProtocol::classForRequest(request), testClass());

    // The classes passed in are asked first, though testClass is now the newest registered. A
    // manager's own list takes the same precedence in get().
    EXPECT_EQ(URLProtocol::classForRequest(request, {otherClass()}), otherClass());
    nam.setProtocolClasses({otherClass()});
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    auto* ours = qobject_cast<net::URLProtocolReply*>(reply.get());
    ASSERT_NE(ours, nullptr);
    EXPECT_EQ(ours->protocolClass(), otherClass());

    URLProtocol::unregisterClass(testClass());
    URLProtocol::unregisterClass(otherClass());
    EXPECT_EQ(URLProtocol::classForRequest(request), nullptr);
    EXPECT_EQ(URLProtocol::classForRequest(QNetworkRequest(QUrl("VTEST2://x"))), nullptr);
}

TEST_F(URLProtocolTest, OtherSchemesGoToQtsOwnHandling)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("plain.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from disk");
    file.close();

    std::unique_ptr<QNetworkReply> local(nam.get(QNetworkRequest(QUrl::fromLocalFile(file.fileName()))));
    // The test class is registered all the while, but it refuses other schemes, so the manager
    // must fall back to an ordinary Qt reply.
    EXPECT_EQ(qobject_cast<net::URLProtocolReply*>(local.get()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return local->isFinished(); }, 5000));
    EXPECT_EQ(local->readAll(), QByteArray("from disk"));

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The server lives on the test's thread, so the wait below runs both ends of the connection.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            // The blank line ends the header, and a GET has no body after it, so the answer can go
            // out then.
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nhttp");
            socket->disconnectFromHost();
        });
    });
    const QUrl http(QStringLiteral("http://127.0.0.1:%1/x").arg(server.serverPort()));
    std::unique_ptr<QNetworkReply> remote(nam.get(QNetworkRequest(http)));
    EXPECT_EQ(qobject_cast<net::URLProtocolReply*>(remote.get()), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return remote->isFinished(); }, 5000));
    EXPECT_EQ(remote->readAll(), QByteArray("http"));
    EXPECT_EQ(g_started, 0);
}
