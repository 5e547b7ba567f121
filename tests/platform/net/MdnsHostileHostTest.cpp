// A hostile host on the link against the real devices an mDNS browse looks
// for, across a network namespace pair as on a home network: the test's Cast
// receivers (a TV and a speaker) and the television peer answer from the
// first address of namespace A's veth end, as responders on the group do; the
// hostile host answers from eight more addresses of that end; the browse for
// each of the two service types runs in namespace B, querying the group.
// - A host flooding from its eight addresses fills the whole table first;
//   the real devices answering afterwards are still found, and stay listed
//   while the flood goes on.
// - Goodbyes (TTL 0) for the real devices' pointer and service records and
//   service records naming port 0 for them, from the hostile host's
//   addresses, leave the real devices listed.
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"
#include "servers/CastReceiver.h"
#include "servers/NetnsPair.h"
#include "servers/PeerReceiver.h"
#include "servers/ServerProcess.h"
#include "support/RealPeers.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Named, as this file shares a unity build with others.
namespace mdnshostile {

namespace {

using namespace net;

const QString kCastType = QStringLiteral("_googlecast._tcp.local");
const QString kTvId = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QString kSpeakerId = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
const QString kPeerName = QStringLiteral("Living Room");
constexpr int kHostileAddresses = 8;
constexpr int kFloodPerAddress = 16;
constexpr quint32 kFloodTtl = 5;
constexpr int kWait = 30000;

const char* const kRealChild = "VANTROC_TEST_MDNS_REAL_DEVICES";
const char* const kBrowseChild = "VANTROC_TEST_MDNS_HOSTILE_NAMESPACE";
const char* const kBrowseMode = "VANTROC_TEST_MDNS_HOSTILE_MODE";

QString hostileAddress(int index)
{
    return QStringLiteral("169.254.66.%1").arg(index + 1);
}

// The instances the real devices announce, by service type.
QList<QPair<QString, QString>> realInstances()
{
    return {{kCastType, QStringLiteral("Chromecast-") + kTvId},
            {kCastType, QStringLiteral("Chromecast-") + kSpeakerId},
            {peertest::serviceType(), kPeerName}};
}

// An instance of `type` with its host at `address`, whole (pointer, service
// and address records).
QList<mdns::Record> instance(const QString& type, const QString& label, const QHostAddress& address,
                             quint32 ttl = 120)
{
    const QString name = label + QLatin1Char('.') + type;
    const QString host = label + QStringLiteral(".local");
    mdns::Record srv {name, mdns::SRV, 1, ttl, host};
    srv.port = 8009;
    mdns::Record a {host, mdns::A, 1, ttl};
    a.address = QByteArray(4, 0);
    qToBigEndian<quint32>(address.toIPv4Address(), a.address.data());
    return {{type, mdns::PTR, 1, ttl, name}, srv, a};
}

void say(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hostile host: UDP sockets made in namespace A, one bound to port 5353
// of each of its addresses and one watching the group there, which learns
// the queriers' ports. Made by the browsing child in its own process, so that
// it knows what it sent and when; on the link it is a host of namespace A.
class HostileHost : public QObject {
public:
    bool start(const QString& namespaceName, const QString& linkAddress, QString* error)
    {
        const int watch = NetnsPair::udpWatchIn(namespaceName, 5353, QStringLiteral("224.0.0.251"), linkAddress);
        if (watch < 0 || !m_watcher.setSocketDescriptor(watch, QAbstractSocket::BoundState)) {
            *error = QStringLiteral("no watch on the group in %1").arg(namespaceName);
            return false;
        }
        connect(&m_watcher, &QUdpSocket::readyRead, this, &HostileHost::readQueries);
        for (int i = 0; i < kHostileAddresses; ++i) {
            const int fd = NetnsPair::socketIn(namespaceName, SOCK_DGRAM);
            const int on = 1;
            sockaddr_in bound {};
            bound.sin_family = AF_INET;
            bound.sin_port = htons(5353);
            ::inet_pton(AF_INET, hostileAddress(i).toLatin1().constData(), &bound.sin_addr);
            auto* socket = new QUdpSocket(this);
            if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
                || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0
                || !socket->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
                if (fd >= 0)
                    ::close(fd);
                *error = QStringLiteral("cannot answer from %1").arg(hostileAddress(i));
                return false;
            }
            m_sockets.append(socket);
        }
        return true;
    }

    // Answers each query from every address with instances of its own.
    void setFlooding(bool flooding) { m_flooding = flooding; }
    int queries() const { return m_queries; }
    bool heardBothQueriers() const { return m_queriers.size() >= 2; }

    // Sends `records` from address `index` to every querier heard.
    void send(int index, const QList<mdns::Record>& records)
    {
        const QByteArray packet = mdns::response(records);
        for (const auto& [address, port] : std::as_const(m_queriers))
            m_sockets[index]->writeDatagram(packet, address, port);
    }

private:
    void readQueries()
    {
        while (m_watcher.hasPendingDatagrams()) {
            const QNetworkDatagram datagram = m_watcher.receiveDatagram();
            const auto query = mdns::parse(datagram.data());
            if (!query || query->isResponse)
                continue;
            ++m_queries;
            const QPair<QHostAddress, quint16> querier {datagram.senderAddress(), quint16(datagram.senderPort())};
            if (!m_queriers.contains(querier))
                m_queriers.append(querier);
            if (!m_flooding)
                continue;
            // 48 records a message: each address's instances of one type in one answer.
            for (int i = 0; i < kHostileAddresses; ++i) {
                for (const QString& type : {kCastType, peertest::serviceType()}) {
                    QList<mdns::Record> records;
                    for (int n = 0; n < kFloodPerAddress; ++n)
                        records << instance(type, QStringLiteral("fake%1-%2").arg(i).arg(n),
                                            QHostAddress(hostileAddress(i)), kFloodTtl);
                    m_sockets[i]->writeDatagram(mdns::response(records), querier.first, querier.second);
                }
            }
        }
    }

    QUdpSocket m_watcher;
    QList<QUdpSocket*> m_sockets;
    QList<QPair<QHostAddress, quint16>> m_queriers;
    int m_queries = 0;
    bool m_flooding = false;
};

// One browse of `type` and what it reported gone.
struct Browse {
    explicit Browse(const QString& type) : browser(type), removed(&browser, &MdnsBrowser::instanceRemoved) {}

    int countNamed(const QString& prefix) const
    {
        int count = 0;
        for (const MdnsService& service : browser.instances())
            count += service.name.startsWith(prefix) ? 1 : 0;
        return count;
    }
    bool lists(const QString& name) const { return countNamed(name) == 1; }
    bool removedOne(const QString& name) const
    {
        const QString instance = name + QLatin1Char('.') + browser.serviceType();
        return std::any_of(removed.cbegin(), removed.cend(), [&](const auto& args) { return args.at(0) == instance; });
    }

    MdnsBrowser browser;
    QSignalSpy removed;
};

// Runs the browsing child in namespace B against the hostile host (and, for
// a flood, starts the real devices once the flood filled the table) and
// checks that it passed.
void runAgainstHostileHost(const QString& mode)
{
    NetnsPair pair;
    if (!pair.setUp())
        VT_SKIP_WITHOUT_REAL_PEERS(pair.error().toStdString());
    for (int i = 0; i < kHostileAddresses; ++i)
        ASSERT_TRUE(pair.addAddress(NetnsPair::A, hostileAddress(i))) << pair.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString devicesLog = dir.filePath(QStringLiteral("devices.log"));
    const auto startDevices = [&] {
        const pid_t pid = pair.start(NetnsPair::A,
                                     {QStringLiteral("/usr/bin/env"),
                                      QString::fromLatin1(kRealChild) + QLatin1Char('=') + pair.address(NetnsPair::A),
                                      QCoreApplication::applicationFilePath(),
                                      QStringLiteral("--gtest_filter=MdnsRealDevicesChild.*")},
                                     devicesLog);
        return pid > 0 && QTest::qWaitFor([&] { return readFile(devicesLog).contains("READY"); }, kWait);
    };
    const bool flood = mode == QLatin1String("flood");
    if (!flood) {
        ASSERT_TRUE(startDevices()) << readFile(devicesLog).toStdString();
    }
    const QString browseLog = dir.filePath(QStringLiteral("browse.log"));
    const pid_t browse = pair.start(
        NetnsPair::B,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_MDNS_DESTINATION="),
         QString::fromLatin1(kBrowseChild) + QLatin1Char('=') + pair.name(NetnsPair::A),
         QString::fromLatin1(kBrowseMode) + QLatin1Char('=') + mode, QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=MdnsHostileBrowseChild.*")},
        browseLog);
    ASSERT_GT(browse, 0);
    if (flood) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(browseLog).contains("FULL"); }, kWait))
            << readFile(browseLog).toStdString();
        ASSERT_TRUE(startDevices()) << readFile(devicesLog).toStdString();
    }
    EXPECT_TRUE(testservers::reap(browse, 120000));
    const QByteArray output = readFile(browseLog);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(6000).toStdString();
}

} // namespace

// The real devices, run by the tests below in namespace A until stopped.
TEST(MdnsRealDevicesChild, Serve)
{
    const QString address = qEnvironmentVariable(kRealChild);
    if (address.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    CastReceiver tv(kTvId, QStringLiteral("Living Room TV"), 5, QHostAddress(address));
    CastReceiver speaker(kSpeakerId, QStringLiteral("Kitchen Speaker"), 4, QHostAddress(address));
    peertest::PeerReceiver peer(kPeerName, peertest::PeerReceiver::AcceptAtOnce, QHostAddress(address));
    QString error;
    ASSERT_TRUE(tv.start(&error)) << error.toStdString();
    ASSERT_TRUE(speaker.start(&error)) << error.toStdString();
    ASSERT_TRUE(peer.start(&error)) << error.toStdString();
    CastMdnsResponder castResponder {QHostAddress(address)};
    ASSERT_TRUE(castResponder.start(5353, true));
    castResponder.add(&tv);
    castResponder.add(&speaker);
    peertest::PeerMdnsResponder peerResponder(peertest::serviceType(), QHostAddress(address));
    ASSERT_TRUE(peerResponder.start(true));
    peerResponder.add(kPeerName, peer.port());
    say("READY");
    (void)QTest::qWaitFor([] { return false; }, 170000);
}

// The browsing side with the hostile host, run by the tests below in namespace B.
TEST(MdnsHostileBrowseChild, KeepsTheRealDevices)
{
    const QString hostileNamespace = qEnvironmentVariable(kBrowseChild);
    if (hostileNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const bool flood = qEnvironmentVariable(kBrowseMode) == QLatin1String("flood");
    HostileHost hostile;
    QString error;
    ASSERT_TRUE(hostile.start(hostileNamespace, QStringLiteral("169.254.77.1"), &error)) << error.toStdString();
    hostile.setFlooding(flood);
    Browse cast(kCastType);
    Browse peers(peertest::serviceType());
    const auto browseFor = [&](const QString& type) -> Browse& { return type == kCastType ? cast : peers; };
    ASSERT_TRUE(cast.browser.start());
    ASSERT_TRUE(peers.browser.start());
    const auto realListed = [&] {
        for (const auto& [type, name] : realInstances())
            if (!browseFor(type).lists(name))
                return false;
        return true;
    };
    const auto realRemoved = [&] {
        QStringList gone;
        for (const auto& [type, name] : realInstances())
            if (browseFor(type).removedOne(name))
                gone << name;
        return gone.join(QStringLiteral(", ")).toStdString();
    };

    if (flood) {
        // The flood first fills both tables; the real devices start answering then.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return cast.countNamed(QStringLiteral("fake")) == 128 && peers.countNamed(QStringLiteral("fake")) == 128;
            },
            kWait));
        say("FULL");
    }
    ASSERT_TRUE(QTest::qWaitFor(realListed, kWait))
        << cast.browser.instances().size() << " and " << peers.browser.instances().size() << " listed, of which "
        << cast.countNamed(QStringLiteral("fake")) << " and " << peers.countNamed(QStringLiteral("fake")) << " fake";

    if (flood) {
        // Four more queries answered by the flood: the real devices keep their places.
        const int heard = hostile.queries();
        ASSERT_TRUE(QTest::qWaitFor([&] { return hostile.queries() >= heard + 4; }, kWait));
        EXPECT_TRUE(realListed());
        EXPECT_EQ(realRemoved(), "");
        return;
    }

    // Each removal from another address of the same link, followed by an
    // instance of that address's own: once that is listed, the removal was read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return hostile.heardBothQueriers(); }, kWait));
    const auto servicePort = [](quint32 ttl, quint16 port) {
        return [ttl, port](const QString& type, const QString& name) {
            mdns::Record srv {name + QLatin1Char('.') + type, mdns::SRV, 1, ttl, name + QStringLiteral(".local")};
            srv.port = port;
            return srv;
        };
    };
    const struct {
        const char* what;
        std::function<mdns::Record(const QString& type, const QString& name)> record;
    } removals[] = {
        {"a goodbye for the pointer record",
         [](const QString& type, const QString& name) {
             return mdns::Record {type, mdns::PTR, 1, 0, name + QLatin1Char('.') + type};
         }},
        {"a goodbye for the service record", servicePort(0, 8009)},
        {"a service record on port 0", servicePort(120, 0)},
    };
    int index = 0;
    for (const auto& removal : removals) {
        QList<mdns::Record> records;
        for (const auto& [type, name] : realInstances())
            records << removal.record(type, name);
        hostile.send(index, records);
        const QString marker = QStringLiteral("marker%1").arg(index);
        for (const QString& type : {kCastType, peertest::serviceType()})
            hostile.send(index, instance(type, marker, QHostAddress(hostileAddress(index))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cast.lists(marker) && peers.lists(marker); }, kWait)) << removal.what;
        EXPECT_TRUE(realListed()) << removal.what;
        EXPECT_EQ(realRemoved(), "") << removal.what;
        ++index;
    }
}

TEST(MdnsHostileHost, AHostFloodingFromEightAddressesLeavesRoomForTheRealDevices)
{
    runAgainstHostileHost(QStringLiteral("flood"));
}

TEST(MdnsHostileHost, RemovalsFromAnotherAddressLeaveTheRealDevicesListed)
{
    runAgainstHostileHost(QStringLiteral("goodbye"));
}

} // namespace mdnshostile
