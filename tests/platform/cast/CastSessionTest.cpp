// Discovery and sessions against the test receivers: both devices are found
// with their names, capabilities and icons, a second instance name of the
// same device stays one device, a device that stops answering leaves; a
// session launches the default media receiver, ends with STOP then CLOSE,
// fails on LAUNCH_ERROR, a dead port or a peer that does not speak TLS,
// suspends on heartbeat loss and resumes, and ends when the receiver dies.
// Damaged frames close the channel.
#include "platform/cast/CastChannel.h"
#include "platform/cast/CastDiscovery.h"
#include "platform/cast/CastSession.h"
#include "platform/cast/RemoteMediaClient.h"

#include "servers/CastReceiver.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace cast;

namespace {

// The session manager is shared by the whole process, so TearDown resets it to keep one test's
// session out of the next. The peers are a member and outlive TearDown, so the receivers still
// exist while the reset runs.
class CastSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(peers.start(&error)) << error.toStdString();
    }
    void TearDown() override { SessionManager::resetShared(); }

    // Builds the device straight from the receiver, so the session tests do not depend on
    // discovery. Capabilities and icons are left at their defaults.
    Device deviceOf(const CastReceiver& receiver) const
    {
        Device device;
        device.deviceID = receiver.id();
        device.friendlyName = receiver.name();
        device.address = receiver.address();
        device.port = receiver.port();
        return device;
    }
    CastPeers peers;
};

// Starts a session and runs the event loop until the manager reports it, giving null after 10
// seconds without a start. The spy is made before the request so that the signal cannot be missed.
Session* startSession(const Device& device)
{
    QSignalSpy started(&SessionManager::shared(), &SessionManager::sessionStarted);
    SessionManager::shared().startSessionWithDevice(device);
    if (!started.wait(10000))
        return nullptr;
    return started.first().first().value<Session*>();
}

} // namespace

TEST_F(CastSessionTest, DiscoveryFindsBothReceiversOnceAndDropsOneThatStopsAnswering)
{
    // The TV now answers under two instance names but with one device id, so discovery must merge
    // them.
    peers.responder->add(peers.tv.get(), QStringLiteral("Living Room TV alias"));
    DiscoveryManager discovery;
    QSignalSpy inserted(&discovery, &DiscoveryManager::deviceInserted);
    QSignalSpy removed(&discovery, &DiscoveryManager::deviceRemoved);
    discovery.startDiscovery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return discovery.deviceCount() == 2; }, 10000));
    // The wait above ends as soon as two devices are known. This pause leaves time for a wrong
    // third insertion to show up in the count below.
    QTest::qWait(1500); // the alias has been answered by now
    EXPECT_EQ(inserted.size(), 2);
    ASSERT_EQ(discovery.deviceCount(), 2);
    for (const Device& device : discovery.devices()) {
        // Discovery order is not fixed, so each device is paired with its receiver by id.
        const CastReceiver& receiver = device.deviceID == peers.tv->id() ? *peers.tv : *peers.speaker;
        EXPECT_EQ(device.friendlyName, receiver.name());
        EXPECT_EQ(device.address, receiver.address());
        EXPECT_EQ(device.port, receiver.port());
        EXPECT_EQ(device.capabilities, receiver.capabilities());
        ASSERT_EQ(device.icons.size(), 1);
        EXPECT_EQ(device.icons[0],
                  QUrl(QStringLiteral("http://%1:8008/setup/icon.png").arg(receiver.address().toString())));
    }
    EXPECT_TRUE(discovery.devices()[0].hasCapabilities(Device::VideoOut | Device::AudioOut)
                != discovery.devices()[1].hasCapabilities(Device::VideoOut));
    if (peers.tv->servesIcon()) {
        QNetworkAccessManager network;
        QNetworkReply* reply = network.get(QNetworkRequest(discovery.devices()[0].icons[0]));
        ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 5000));
        EXPECT_EQ(reply->error(), QNetworkReply::NoError);
        delete reply;
    }

    // Legacy unicast answers live 10 s; the silent receiver is not renewed.
    peers.responder->setSilent(peers.speaker.get(), true);
    // The limit of 15 seconds exceeds the 10 second life of the last answer, leaving room for the
    // entry to expire.
    ASSERT_TRUE(removed.wait(15000));
    ASSERT_EQ(discovery.deviceCount(), 1);
    EXPECT_EQ(discovery.device(0).deviceID, peers.tv->id());
    QTest::qWait(1000);
    EXPECT_EQ(discovery.deviceCount(), 1) << "the answering receiver is renewed before it expires";
}

TEST_F(CastSessionTest, ASessionLaunchesTheDefaultReceiverAndEndsWithStopThenClose)
{
    Session* session = startSession(deviceOf(*peers.tv));
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(SessionManager::shared().hasConnectedSession());
    EXPECT_TRUE(peers.tv->applicationRunning());
    // Counted on the receiver's side, which shows what was really sent and that the launch was not
    // repeated.
    const auto launches = peers.tv->receivedOfType(QStringLiteral("LAUNCH"));
    ASSERT_EQ(launches.size(), 1);
    EXPECT_EQ(launches[0].payload.value(QStringLiteral("appId")).toString(), QStringLiteral("CC1AD845"));
    EXPECT_EQ(session->sessionID().isEmpty(), false);

    session->setDeviceVolume(0.3f);
    // Polled because the new volume takes a round trip to the receiver, and compared with a
    // tolerance because 0.3 has no exact floating-point form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return qAbs(session->currentDeviceVolume() - 0.3f) < 0.001f; }, 5000));

    QSignalSpy ended(&SessionManager::shared(), &SessionManager::sessionEnded);
    // Drops the launch and volume traffic, so the first recorded message below is the first one
    // sent while ending.
    peers.tv->clearReceived();
    ASSERT_TRUE(SessionManager::shared().endSession());
    ASSERT_TRUE(ended.wait(5000));
    // The sender may report the end before the receiver has handled the STOP, so this state is
    // polled as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !peers.tv->applicationRunning(); }, 5000));
    QStringList types;
    for (const auto& message : peers.tv->received())
        types << message.type;
    ASSERT_GE(types.size(), 2);
    // STOP has to lead, as it needs the connection that CLOSE gives up. CLOSE is only looked for
    // anywhere in the list, so other messages may come in between.
    EXPECT_EQ(types[0], QStringLiteral("STOP"));
    EXPECT_TRUE(types.contains(QStringLiteral("CLOSE")));
    EXPECT_FALSE(SessionManager::shared().hasConnectedSession());
}

TEST_F(CastSessionTest, FailedStartsAreReported)
{
    QTcpServer plain; // accepts, then talks no TLS
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = plain.nextPendingConnection();
        socket->write("HTTP/1.0 400 Bad Request\r\n\r\n");
        socket->disconnectFromHost();
    });
    // Listening on port 0 gets a free port from the system; closing the server at once leaves a
    // number where nothing listens, so the connection is refused.
    QTcpServer dead;
    ASSERT_TRUE(dead.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = dead.serverPort();
    dead.close();

    struct Case {
        const char* what;
        QHostAddress address;
        quint16 port;
        bool refuse;
    } cases[] = {
        {"LAUNCH_ERROR", peers.tv->address(), peers.tv->port(), true},
        {"no TLS", QHostAddress::LocalHost, plain.serverPort(), false},
        {"dead port", QHostAddress::LocalHost, deadPort, false},
    };
    // The three cases fail at different stages: the launch after a good connection, the TLS
    // handshake, and the TCP connection. The manager is not reset in between, so each failed start
    // must leave it ready for the next.
    for (const Case& c : cases) {
        // Set on every round, so the refusal from the first case does not carry over.
        peers.tv->setRefuseLaunch(c.refuse);
        Device device = deviceOf(*peers.tv);
        device.address = c.address;
        device.port = c.port;
        // New spies for each case start empty, so an earlier failure cannot satisfy this wait.
        QSignalSpy failed(&SessionManager::shared(), &SessionManager::sessionFailedToStart);
        QSignalSpy started(&SessionManager::shared(), &SessionManager::sessionStarted);
        SessionManager::shared().startSessionWithDevice(device);
        ASSERT_TRUE(failed.wait(15000)) << c.what;
        EXPECT_TRUE(started.isEmpty()) << c.what;
        EXPECT_FALSE(SessionManager::shared().hasConnectedSession()) << c.what;
    }
}

TEST_F(CastSessionTest, HeartbeatLossSuspendsAndTheReconnectResumes)
{
    Session* session = startSession(deviceOf(*peers.tv));
    ASSERT_NE(session, nullptr);
    QSignalSpy suspended(&SessionManager::shared(), &SessionManager::sessionSuspended);
    QSignalSpy resumed(&SessionManager::shared(), &SessionManager::sessionResumed);
    peers.tv->setDropHeartbeats(true);
    ASSERT_TRUE(suspended.wait(16000));
    peers.tv->setDropHeartbeats(false);
    ASSERT_TRUE(resumed.wait(8000));
    // Resuming keeps the same Session object, so pointers held across the suspension stay usable.
    EXPECT_EQ(SessionManager::shared().currentSession(), session);
    EXPECT_EQ(session->state(), Session::Connected);
}

TEST_F(CastSessionTest, AReceiverThatDiesEndsTheSession)
{
    Session* session = startSession(deviceOf(*peers.tv));
    ASSERT_NE(session, nullptr);
    QSignalSpy ended(&SessionManager::shared(), &SessionManager::sessionEnded);
    QSignalSpy suspended(&SessionManager::shared(), &SessionManager::sessionSuspended);
    peers.tv->stop();
    ASSERT_TRUE(ended.wait(15000));
    // Losing the receiver first suspends the session once, and only then ends it. Code listening
    // for the end will therefore see a suspension before it.
    EXPECT_EQ(suspended.size(), 1);
    EXPECT_FALSE(SessionManager::shared().hasConnectedSession());
}

// Here the connection stays up and only the application goes away, so the end must follow from the
// receiver's report and not from a lost link.
TEST_F(CastSessionTest, AnApplicationStoppedElsewhereEndsTheSession)
{
    ASSERT_NE(startSession(deviceOf(*peers.tv)), nullptr);
    QSignalSpy ended(&SessionManager::shared(), &SessionManager::sessionEnded);
    peers.tv->stopApplication();
    ASSERT_TRUE(ended.wait(5000));
}

TEST(CastChannel, DamagedFramesCloseTheChannel)
{
    // Wraps the text in a well-formed frame with ordinary addresses and namespace, so the JSON
    // alone is at fault.
    const auto withPayload = [](const QByteArray& json) {
        return wire::frame({QStringLiteral("receiver-0"), QStringLiteral("sender-0"), ns::receiver, json});
    };
    // A frame opens with a four-byte big-endian length. The first case announces 0x00010001, or
    // 65537 bytes, one more than 64 KiB, and must be refused without waiting for a body. The
    // second announces 2 and brings both bytes, so the frame is complete and only its content
    // fails. Sizes are passed explicitly because the data holds zero bytes, at which a plain C
    // string would end.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"oversized", QByteArray("\x00\x01\x00\x01", 4)},
        {"malformed protobuf", QByteArray("\x00\x00\x00\x02\x0b\x00", 6)},
        {"JSON that is not an object", withPayload("[1]")},
        {"broken JSON", withPayload("{\"type\":")},
    };
    for (const auto& c : cases) {
        // Each case closes its channel, so each gets a receiver and channel of its own.
        CastReceiver receiver(QStringLiteral("feed"), QStringLiteral("Feed"), 5, CastReceiver::loopbackAddress());
        ASSERT_TRUE(receiver.start());
        Channel channel;
        QSignalSpy opened(&channel, &Channel::opened);
        QSignalSpy closed(&channel, &Channel::closed);
        channel.open(receiver.address(), receiver.port());
        ASSERT_TRUE(opened.wait(5000)) << c.what;
        EXPECT_EQ(channel.certificateDigest(), receiver.certificateDigest());
        // The sender can see the channel open before the receiver has counted the connection, and
        // writeRaw needs a connection to write to.
        ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.connectionCount() == 1; }, 5000));
        receiver.writeRaw(c.bytes);
        ASSERT_TRUE(closed.wait(5000)) << c.what;
        EXPECT_FALSE(channel.isOpen());
    }
}
