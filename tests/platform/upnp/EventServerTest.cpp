// The GENA event server of the control point, from outside: it reads request
// heads strictly, exists only while a subscription does, listens on the
// address its callback names, closes connections of hosts that are not the
// subscribed device before reading their body, refuses connections beyond
// its cap and bodies over 64 KiB, and gives a caller a short time for its
// head. The control point and the device run in one network namespace of
// the test's own; hostile callers connect from the neighbouring namespace
// (the other end of the veth pair) and from the device's own host.
#include "platform/upnp/ControlPoint.h"
#include "platform/upnp/EventRequest.h"
#include "servers/NetnsPair.h"
#include "support/FakeUpnpDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kRendererType = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
const QString kAVTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:");
const char* const kPeerNamespace = "VANTROC_TEST_EVENT_PEER_NETNS";

class Recorder : public upnp::ControlPointListener {
public:
    void deviceAdded(const upnp::DeviceInfo& device) override { add(QStringLiteral("+") + device.uuid); }
    void deviceRemoved(const upnp::DeviceInfo& device) override { add(QStringLiteral("-") + device.uuid); }
    void stateVariablesChanged(const QString& uuid, const QString&, const upnp::StateVariables& variables) override
    {
        for (const auto& [name, value] : variables)
            add(QStringLiteral("%1 %2=%3").arg(uuid, name, value));
    }
    bool waitFor(const QString& event, int limitMs = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < limitMs) {
            {
                QMutexLocker lock(&m_mutex);
                if (m_events.contains(event))
                    return true;
            }
            QThread::msleep(20);
        }
        return false;
    }

private:
    void add(const QString& event)
    {
        QMutexLocker lock(&m_mutex);
        m_events.append(event);
    }
    QMutex m_mutex;
    QStringList m_events;
};

// Listening TCP sockets of this process's network namespace, "address:port".
QStringList tcpListeners()
{
    QStringList found;
    QFile file(QStringLiteral("/proc/self/net/tcp"));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("unreadable")};
    file.readLine();
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().simplified().split(' ');
        if (fields.size() < 4 || fields[3] != "0A") // LISTEN
            continue;
        const QList<QByteArray> local = fields[1].split(':');
        in_addr address {};
        address.s_addr = local.value(0).toUInt(nullptr, 16);
        found.append(QStringLiteral("%1:%2").arg(QString::fromLatin1(inet_ntoa(address))).arg(local.value(1).toUInt(nullptr, 16)));
    }
    found.sort();
    return found;
}

// A TCP connection to `host`:`port`, made from the named network namespace
// (empty: this one). -1 when it could not connect.
int connectFrom(const QString& netns, const QString& host, quint16 port)
{
    const int fd = netns.isEmpty() ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : NetnsPair::socketIn(netns, SOCK_STREAM);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the other side closed (or reset) the connection within `limitMs`;
// what it sent before is appended to `answer`.
bool closedWithin(int fd, int limitMs, QByteArray* answer = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, limitMs - timer.elapsed()))) <= 0)
            continue;
        char data[4096];
        const ssize_t n = ::recv(fd, data, sizeof data, 0);
        if (n <= 0)
            return true;
        if (answer)
            answer->append(data, int(n));
    }
    return false;
}

void sendAll(int fd, const QByteArray& data)
{
    ::send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL);
}

} // namespace

TEST(EventRequestHead, ReadsNotifyHeadsAndRefusesMalformedOnes)
{
    const QByteArray head = "NOTIFY /event/1 HTTP/1.1\r\nHOST: 10.0.0.1:4000\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\n"
                            "sid:  uuid:abc \r\nSEQ: 0\r\nContent-Length: 120\r\n\r\n";
    EXPECT_EQ(upnp::eventRequestHeadEnd(head + "<body>"), head.size());
    EXPECT_EQ(upnp::eventRequestHeadEnd(head.left(head.size() - 2)), -1);
    const auto parsed = upnp::parseEventRequestHead(head);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->method, "NOTIFY");
    EXPECT_EQ(parsed->path, "/event/1");
    EXPECT_EQ(parsed->sid, "uuid:abc");
    EXPECT_EQ(parsed->nt, "upnp:event");
    EXPECT_EQ(parsed->nts, "upnp:propchange");
    EXPECT_EQ(parsed->contentLength, 120);
    const auto bare = upnp::parseEventRequestHead("NOTIFY /e HTTP/1.0\n\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->contentLength, -1);
    EXPECT_TRUE(bare->sid.isEmpty());

    const QByteArray refused[] = {
        "",
        "NOTIFY /event/1\r\n\r\n",
        "NOTIFY event/1 HTTP/1.1\r\n\r\n",
        "NOTIFY /event/1 HTTP/2\r\n\r\n",
        "NOTIFY  /event/1 HTTP/1.1\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nno colon\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\n: empty name\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nContent-Length: +5\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
        "NOTIFY /event/1 HTTP/1.1\r\n" + QByteArray("X: y\r\n").repeated(33) + "\r\n",
        "NOTIFY /" + QByteArray(upnp::kMaxEventHeadBytes, 'a') + " HTTP/1.1\r\n\r\n",
    };
    for (const QByteArray& text : refused)
        EXPECT_FALSE(upnp::parseEventRequestHead(text)) << text.left(60).toStdString();
}

// Run inside the test's namespace by the test below, as a process of its own.
TEST(EventServerChild, ListensForTheSubscribedDeviceOnly)
{
    const QString peerNamespace = qEnvironmentVariable(kPeerNamespace);
    if (peerNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const QString deviceHost = QStringLiteral("169.254.77.1"); // this namespace's own address

    FakeUpnpDevice renderer(QStringLiteral("tv-ns"), QStringLiteral("TV"), kRendererType);
    renderer.setHost(deviceHost);
    ASSERT_TRUE(renderer.start());
    const QString deviceListener = QStringLiteral("%1:%2").arg(deviceHost).arg(renderer.httpPort());
    Recorder recorder;
    auto controlPoint = std::make_unique<upnp::ControlPoint>();
    ASSERT_FALSE(controlPoint->searchAddress().isLoopback());
    controlPoint->setListener(&recorder);
    controlPoint->start();
    ASSERT_EQ(controlPoint->inspectDevice(renderer.descriptionUrl().toUtf8().constData()), 0);
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("+tv-ns")));

    // Started, with a device known, but nothing subscribed: no event server.
    EXPECT_EQ(tcpListeners().join(QLatin1Char(' ')).toStdString(), deviceListener.toStdString());

    ASSERT_TRUE(controlPoint->subscribe(QStringLiteral("tv-ns"), kAVTransport));
    QElapsedTimer clock;
    clock.start();
    while (renderer.lastCallback().isEmpty() && clock.elapsed() < 5000)
        QThread::msleep(20);
    const QUrl callback(QString::fromUtf8(renderer.lastCallback()).remove(QLatin1Char('<')).remove(QLatin1Char('>')));
    ASSERT_TRUE(callback.isValid()) << renderer.lastCallback().toStdString();
    EXPECT_EQ(callback.host().toStdString(), deviceHost.toStdString());
    const quint16 port = quint16(callback.port());
    // The event server listens on the callback's address, not on every one.
    QStringList expected {deviceListener, QStringLiteral("%1:%2").arg(deviceHost).arg(port)};
    expected.sort();
    EXPECT_EQ(tcpListeners().join(QLatin1Char(' ')).toStdString(), expected.join(QLatin1Char(' ')).toStdString());
    // No wait for the subscription's answer: an event on its path is taken
    // while the answer is pending, and its SID with it.

    const QByteArray event =
        "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><LastChange>"
        "&lt;Event&gt;&lt;InstanceID val=&quot;0&quot;&gt;&lt;TransportState val=&quot;PLAYING&quot;/&gt;"
        "&lt;/InstanceID&gt;&lt;/Event&gt;</LastChange></e:property></e:propertyset>";
    ASSERT_TRUE(renderer.sendEvent("/evt/AVTransport", event));
    ASSERT_TRUE(recorder.waitFor(QStringLiteral("tv-ns TransportState=PLAYING")));

    // A request that would pass by its path and SID, from the neighbouring
    // namespace's host: closed at once, its announced body never waited for.
    const QByteArray hostileHead = "NOTIFY " + callback.path().toUtf8() + " HTTP/1.1\r\nHOST: " + callback.authority().toUtf8()
        + "\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: uuid:sub-1\r\nSEQ: 1\r\nContent-Length: 60000\r\n\r\n";
    const int foreign = connectFrom(peerNamespace, deviceHost, port);
    ASSERT_GE(foreign, 0);
    sendAll(foreign, hostileHead);
    QByteArray foreignAnswer;
    EXPECT_TRUE(closedWithin(foreign, 1500, &foreignAnswer));
    EXPECT_FALSE(foreignAnswer.contains(" 200 ")) << foreignAnswer.toStdString();
    ::close(foreign);

    // From the device's own host: a body over 64 KiB is refused from its head.
    const int oversized = connectFrom({}, deviceHost, port);
    ASSERT_GE(oversized, 0);
    sendAll(oversized, QByteArray(hostileHead).replace("Content-Length: 60000", "Content-Length: 70000"));
    QByteArray oversizedAnswer;
    EXPECT_TRUE(closedWithin(oversized, 1500, &oversizedAnswer));
    EXPECT_FALSE(oversizedAnswer.contains(" 200 ")) << oversizedAnswer.toStdString();
    ::close(oversized);

    // A head that never ends is cut off after a short time.
    const int slow = connectFrom({}, deviceHost, port);
    ASSERT_GE(slow, 0);
    sendAll(slow, "NOTIFY " + callback.path().toUtf8() + " HTTP/1.1\r\n");
    EXPECT_TRUE(closedWithin(slow, 6000));
    ::close(slow);

    // Many connections at once, even from the device's host: at most 16 are
    // kept, the rest are closed at once.
    QList<int> crowd;
    for (int i = 0; i < 40; ++i) {
        const int fd = connectFrom({}, deviceHost, port);
        ASSERT_GE(fd, 0);
        crowd.append(fd);
    }
    // Closed ones stay closed: count them until all but 16 are (the kept
    // ones are cut off only by the 3 s head limit).
    QList<int> open = crowd;
    clock.restart();
    while (open.size() > 16 && clock.elapsed() < 2000)
        open.removeIf([](int fd) { return closedWithin(fd, 10); });
    EXPECT_LE(open.size(), 16);
    EXPECT_GE(open.size(), 1);
    for (int fd : crowd)
        ::close(fd);
    // The device is heard again once the crowd has gone.
    clock.restart();
    bool delivered = false;
    while (!delivered && clock.elapsed() < 5000)
        delivered = renderer.sendEvent("/evt/AVTransport", QByteArray(event).replace("PLAYING", "STOPPED"));
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(recorder.waitFor(QStringLiteral("tv-ns TransportState=STOPPED")));

    // With the device (and so its subscription) gone, the event server closes.
    controlPoint->forgetAllDevices();
    clock.restart();
    while (tcpListeners() != QStringList {deviceListener} && clock.elapsed() < 3000)
        QThread::msleep(20);
    EXPECT_EQ(tcpListeners().join(QLatin1Char(' ')).toStdString(), deviceListener.toStdString());
}

TEST(EventServer, ListensForTheSubscribedDeviceOnlyInANamespace)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kPeerNamespace), pair.name(NetnsPair::B));
    // Inside the namespace announcements and events use its veth end, as on a
    // real network.
    environment.insert(QStringLiteral("VANTROC_SSDP_DESTINATION"), QString());
    const NetnsPair::Result result =
        pair.run(NetnsPair::A,
                 {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=EventServerChild.*")},
                 environment, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
}
