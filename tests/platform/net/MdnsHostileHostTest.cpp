// A hostile host on the link against the real devices an mDNS browse looks
// for, across a network namespace pair as on a home network: the test's Cast
// receivers (a TV and a speaker), the television peer and an SMB host answer
// from the first address of namespace A's veth end, as responders on the
// group do; the hostile host answers from eight more addresses of that end;
// the browse for each of the three service types runs in namespace B,
// querying the group.
// - A host flooding from its eight addresses fills the whole table first;
//   the real devices answering afterwards are still found, and stay listed
//   while the flood goes on.
// - Goodbyes (TTL 0) for the real devices' pointer and service records and
//   service records naming port 0 for them, from the hostile host's
//   addresses, leave the real devices listed.
// - A host answering first with each real device's instance name (and the
//   Cast receivers' host names) keeps none of them out: every kind is listed
//   twice, each instance with the address that announced it and only the
//   addresses that address gave; the peer browser finds two peers and an
//   invitation reaches only the one chosen; the host's goodbyes take away
//   its own instances only.
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"
#include "platform/peer/PeerBrowser.h"
#include "platform/peer/PeerSession.h"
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
const QString kSmbType = QStringLiteral("_smb._tcp.local");
const QString kSmbName = QStringLiteral("Living Room NAS");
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
            {peertest::serviceType(), kPeerName},
            {kSmbType, kSmbName}};
}

// The host name the real device of that instance gives, where the test knows it.
QString realHost(const QString& type, const QString& label)
{
    return type == kCastType ? label.mid(QStringLiteral("Chromecast-").size()) + QStringLiteral(".local") : QString();
}

// An instance of `type` with its host (`hostName`, else named after the
// instance) at `address`, whole (pointer, service and address records).
QList<mdns::Record> instance(const QString& type, const QString& label, const QHostAddress& address,
                             quint32 ttl = 120, const QString& hostName = {})
{
    const QString name = label + QLatin1Char('.') + type;
    const QString host = hostName.isEmpty() ? label + QStringLiteral(".local") : hostName;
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
    int queriersHeard() const { return int(m_queriers.size()); }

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
    // Whether the instance `name` of the real devices' address was reported gone.
    bool removedOne(const QString& name) const
    {
        const QString instance = name + QLatin1Char('.') + browser.serviceType();
        const QHostAddress real(QStringLiteral("169.254.77.1"));
        return std::any_of(removed.cbegin(), removed.cend(), [&](const auto& args) {
            return args.at(0) == instance && args.at(1).template value<QHostAddress>() == real;
        });
    }

    // The reported instances named `name`.
    QList<MdnsService> named(const QString& name) const
    {
        QList<MdnsService> found;
        for (const MdnsService& service : browser.instances())
            if (service.name == name)
                found << service;
        return found;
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
    // Against a flood, and against a host answering first with their names,
    // the real devices start once the browse has taken the hostile answers.
    const QByteArray cue = mode == QLatin1String("flood") ? "FULL" : mode == QLatin1String("takeover") ? "TAKEN" : "";
    if (cue.isEmpty()) {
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
    if (!cue.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(browseLog).contains(cue); }, kWait))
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
    peertest::PeerMdnsResponder smbResponder(kSmbType, QHostAddress(address));
    ASSERT_TRUE(smbResponder.start(true));
    smbResponder.add(kSmbName, 445);
    say("READY");
    (void)QTest::qWaitFor([] { return false; }, 170000);
}

// The browsing side with the hostile host, run by the tests below in namespace B.
TEST(MdnsHostileBrowseChild, KeepsTheRealDevices)
{
    const QString hostileNamespace = qEnvironmentVariable(kBrowseChild);
    if (hostileNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const QString mode = qEnvironmentVariable(kBrowseMode);
    const bool flood = mode == QLatin1String("flood");
    HostileHost hostile;
    QString error;
    ASSERT_TRUE(hostile.start(hostileNamespace, QStringLiteral("169.254.77.1"), &error)) << error.toStdString();
    hostile.setFlooding(flood);
    Browse cast(kCastType);
    Browse peers(peertest::serviceType());
    Browse smb(kSmbType);
    const auto browseFor = [&](const QString& type) -> Browse& {
        return type == kCastType ? cast : type == kSmbType ? smb : peers;
    };
    ASSERT_TRUE(cast.browser.start());
    ASSERT_TRUE(peers.browser.start());
    ASSERT_TRUE(smb.browser.start());
    // The television peers as the peer link finds them.
    peer::NearbyServiceBrowser nearby(peer::PeerID(QStringLiteral("Phone"), QStringLiteral("phone")),
                                      peertest::serviceType());
    QList<peer::PeerID> found;
    QObject::connect(&nearby, &peer::NearbyServiceBrowser::foundPeer, [&](const peer::PeerID& p) { found << p; });
    nearby.startBrowsingForPeers();
    constexpr int kQueriers = 4;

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

    if (mode == QLatin1String("takeover")) {
        testsupport::TestHome home;
        // Answering first, from its first address, with every real device's
        // instance name (and a Cast receiver's host name).
        ASSERT_TRUE(QTest::qWaitFor([&] { return hostile.queriersHeard() >= kQueriers; }, kWait));
        const QHostAddress taker(hostileAddress(0));
        QList<mdns::Record> records;
        for (const auto& [type, name] : realInstances())
            records << instance(type, name, taker, 120, realHost(type, name));
        hostile.send(0, records);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& [type, name] : realInstances())
                    if (browseFor(type).named(name).size() != 1)
                        return false;
                return found.size() == 1;
            },
            kWait));
        say("TAKEN");

        // Each kind: the real device's instance beside the host's, each with
        // the address that announced it and only the addresses it gave.
        const QHostAddress real(QStringLiteral("169.254.77.1"));
        const auto senders = [&](const QString& type, const QString& name) {
            QList<QHostAddress> from;
            for (const MdnsService& service : browseFor(type).named(name)) {
                if (service.addresses != QList<QHostAddress>{service.sender})
                    return QList<QHostAddress>{};
                from << service.sender;
            }
            std::sort(from.begin(), from.end(), [](const QHostAddress& a, const QHostAddress& b) {
                return a.toIPv4Address() < b.toIPv4Address();
            });
            return from;
        };
        const auto bothListed = [&] {
            for (const auto& [type, name] : realInstances())
                if (senders(type, name) != QList<QHostAddress>({taker, real}))
                    return false;
            return found.size() == 2;
        };
        ASSERT_TRUE(QTest::qWaitFor(bothListed, kWait)) << [&] {
            std::string listed;
            for (const auto& [type, name] : realInstances())
                for (const MdnsService& service : browseFor(type).named(name))
                    listed += service.instance.toStdString() + " from " + service.sender.toString().toStdString()
                              + " at " + service.addresses.value(0).toString().toStdString() + "; ";
            return listed;
        }();
        EXPECT_EQ(realRemoved(), "");

        // Two peers of one name: the first found keeps the name as its
        // identifier, the real one is known with its address; an invitation
        // goes to the chosen one only (nothing listens at the host's address).
        const QString instanceName = (kPeerName + QLatin1Char('.') + peertest::serviceType()).toLower();
        ASSERT_EQ(found.size(), 2);
        EXPECT_EQ(found[0].identifier(), instanceName);
        EXPECT_EQ(found[1].identifier(), instanceName + QStringLiteral("@169.254.77.1"));
        EXPECT_EQ(found[1].displayName(), kPeerName);
        peer::Session session(peer::PeerID(QStringLiteral("Phone"), QStringLiteral("phone")));
        QHash<QString, QString> codes;
        QHash<QString, QList<int>> states;
        QObject::connect(&session, &peer::Session::pairingCodeChanged,
                         [&](const peer::PeerID& p, const QString& code) { codes[p.identifier()] = code; });
        QObject::connect(&session, &peer::Session::peerChangedState,
                         [&](const peer::PeerID& p, int state) { states[p.identifier()] << state; });
        nearby.invitePeer(found[1], &session, {}, 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !codes.value(found[1].identifier()).isEmpty(); }, kWait))
            << "no code from the real television";
        nearby.invitePeer(found[0], &session, {}, 30);
        ASSERT_TRUE(QTest::qWaitFor([&] { return states.value(found[0].identifier()).contains(0); }, kWait));
        EXPECT_TRUE(codes.value(found[0].identifier()).isEmpty());

        // The host's goodbyes take away its own instances and peer only.
        QList<mdns::Record> goodbyes;
        for (const auto& [type, name] : realInstances())
            goodbyes << mdns::Record {type, mdns::PTR, 1, 0, name + QLatin1Char('.') + type};
        hostile.send(0, goodbyes);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& [type, name] : realInstances())
                    if (senders(type, name) != QList<QHostAddress>{real})
                        return false;
                return true;
            },
            kWait));
        EXPECT_EQ(realRemoved(), "");
        session.disconnect();
        return;
    }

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return hostile.queriersHeard() >= kQueriers; }, kWait));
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
        for (const QString& type : {kCastType, peertest::serviceType(), kSmbType})
            hostile.send(index, instance(type, marker, QHostAddress(hostileAddress(index))));
        ASSERT_TRUE(QTest::qWaitFor([&] { return cast.lists(marker) && peers.lists(marker) && smb.lists(marker); },
                                    kWait))
            << removal.what;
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

TEST(MdnsHostileHost, AHostAnsweringFirstWithTheRealDevicesNamesKeepsNoneOut)
{
    runAgainstHostileHost(QStringLiteral("takeover"));
}

} // namespace mdnshostile
