// What an mDNS browse keeps from a responder that floods it, against a
// hostile responder of the test's own on loopback: at most 16 instances from
// its address, at most 8 addresses for a host, addresses only of hosts its
// own instances name, no message of more than 64 records, no instance on
// port 0 and none on a service record that names no host. In a network
// namespace of the test's own, where the browse queries the group and takes
// answers from any responder on the link: one address that floods it fills
// only its own share, an instance from another is still found, many flooding
// addresses fill at most 128 instances, and one more flooding address still
// gets its fair share of the full table, taken from the addresses holding
// the most.
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"
#include "servers/NetnsPair.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace net;

const QString kType = QStringLiteral("_smb._tcp.local");

mdns::Record pointer(const QString& instance, quint32 ttl = 120)
{
    return {kType, mdns::PTR, 1, ttl, instance + QLatin1Char('.') + kType};
}

mdns::Record service(const QString& instance, const QString& host, quint16 port = 445)
{
    mdns::Record srv {instance + QLatin1Char('.') + kType, mdns::SRV, 1, 120, host};
    srv.port = port;
    return srv;
}

mdns::Record address(const QString& host, quint8 last)
{
    mdns::Record a {host, mdns::A, 1, 120};
    a.address = QByteArray("\x0a\x00\x00", 3) + char(last);
    return a;
}

// `count` instances "<prefix>-<n>", each with its host and address, in
// messages of 20 instances (60 records).
QList<QList<mdns::Record>> instancesOf(const QString& prefix, int count)
{
    QList<QList<mdns::Record>> messages;
    for (int i = 0; i < count; ++i) {
        if (i % 20 == 0)
            messages.append(QList<mdns::Record>());
        const QString name = QStringLiteral("%1-%2").arg(prefix).arg(i);
        const QString host = name + QStringLiteral(".local");
        messages.last() << pointer(name) << service(name, host) << address(host, quint8(i % 250 + 1));
    }
    return messages;
}

int countNamed(const QList<MdnsService>& services, const QString& prefix)
{
    int count = 0;
    for (const MdnsService& s : services)
        count += s.name.startsWith(prefix) ? 1 : 0;
    return count;
}

const char* const kShareLink = "VANTROC_TEST_MDNS_SHARE_LINK";

// A responder on loopback that the browse sends its queries to.
class Flood : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_responder.bind(QHostAddress::LocalHost, 0));
        m_saved = qgetenv("VANTROC_MDNS_DESTINATION");
        qputenv("VANTROC_MDNS_DESTINATION", "127.0.0.1:" + QByteArray::number(m_responder.localPort()));
        ASSERT_TRUE(m_browser.start());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_responder.hasPendingDatagrams(); }, 5000));
        m_asker = m_responder.receiveDatagram().senderPort();
    }
    void TearDown() override
    {
        m_browser.stop();
        qputenv("VANTROC_MDNS_DESTINATION", m_saved);
    }
    void send(const QList<mdns::Record>& records)
    {
        const QByteArray packet = mdns::response(records);
        ASSERT_EQ(m_responder.writeDatagram(packet, QHostAddress::LocalHost, quint16(m_asker)), packet.size());
    }
    bool reported(const QString& name) const
    {
        for (const MdnsService& s : m_browser.instances())
            if (s.name == name)
                return true;
        return false;
    }

    QUdpSocket m_responder;
    QByteArray m_saved;
    int m_asker = 0;
    MdnsBrowser m_browser {kType};
};

} // namespace

TEST(MdnsMessage, MessagesOfMoreThan64RecordsAreNotRead)
{
    QList<mdns::Record> records;
    for (int i = 0; i < 65; ++i)
        records.append(address(QStringLiteral("h.local"), quint8(i)));
    EXPECT_FALSE(mdns::parse(mdns::response(records)));
    records.removeLast();
    const auto parsed = mdns::parse(mdns::response(records));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->records.size(), 64);
}

TEST_F(Flood, KeepsAtMost16InstancesFromOneAddress)
{
    QSignalSpy removed(&m_browser, &MdnsBrowser::instanceRemoved);
    for (int packet = 0; packet < 15; ++packet) {
        QList<mdns::Record> records;
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("nas-%1-%2").arg(packet).arg(i);
            const QString host = name + QStringLiteral(".local");
            records << pointer(name) << service(name, host) << address(host, quint8(i + 1));
        }
        send(records);
    }
    // The withdrawal of the first instance comes after the flood: once it is
    // heard, every packet before it has been read.
    send({pointer(QStringLiteral("nas-0-0"), 0)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1; }, 5000));
    EXPECT_EQ(m_browser.instances().size(), 15);
}

TEST_F(Flood, KeepsAFewAddressesOfTheHostsItsInstancesName)
{
    // Addresses of a host no instance names yet are not kept for later.
    send({address(QStringLiteral("later.local"), 9)});
    send({pointer(QStringLiteral("Late")), service(QStringLiteral("Late"), QStringLiteral("later.local"))});
    // One host announced with many addresses keeps 8 of them.
    QList<mdns::Record> records {pointer(QStringLiteral("Box")), service(QStringLiteral("Box"), QStringLiteral("box.local"))};
    for (int i = 0; i < 40; ++i)
        records << address(QStringLiteral("box.local"), quint8(i + 1));
    send(records);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported(QStringLiteral("Box")); }, 5000));
    for (const MdnsService& s : m_browser.instances()) {
        if (s.name == QLatin1String("Box")) {
            EXPECT_EQ(s.addresses.size(), 8);
        }
    }
    EXPECT_FALSE(reported(QStringLiteral("Late")));
}

TEST_F(Flood, DropsAnInstanceOnPort0)
{
    QSignalSpy removed(&m_browser, &MdnsBrowser::instanceRemoved);
    // Announced on port 0 from the start: never reported.
    send({pointer(QStringLiteral("Zero")), service(QStringLiteral("Zero"), QStringLiteral("zero.local"), 0),
          address(QStringLiteral("zero.local"), 1)});
    // Reported on its port, then moved to port 0: reported gone.
    send({pointer(QStringLiteral("Moved")), service(QStringLiteral("Moved"), QStringLiteral("moved.local")),
          address(QStringLiteral("moved.local"), 2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported(QStringLiteral("Moved")); }, 5000));
    EXPECT_FALSE(reported(QStringLiteral("Zero")));
    send({service(QStringLiteral("Moved"), QStringLiteral("moved.local"), 0)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.count() == 1; }, 5000));
    EXPECT_EQ(removed.at(0).at(0).toString(), QStringLiteral("Moved.") + kType);
    EXPECT_TRUE(m_browser.instances().isEmpty());
}

TEST_F(Flood, TakesNoServiceRecordThatNamesNoHost)
{
    // A service record naming the root, and an address for the root: the
    // instance waits for a service record with a host.
    send({pointer(QStringLiteral("Rootless")), service(QStringLiteral("Rootless"), QString()), address(QString(), 3)});
    send({pointer(QStringLiteral("Later")), service(QStringLiteral("Later"), QStringLiteral("later.local")),
          address(QStringLiteral("later.local"), 4)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported(QStringLiteral("Later")); }, 5000));
    EXPECT_FALSE(reported(QStringLiteral("Rootless")));
    send({service(QStringLiteral("Rootless"), QStringLiteral("rootless.local")), address(QStringLiteral("rootless.local"), 5)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported(QStringLiteral("Rootless")); }, 5000));
    for (const MdnsService& s : m_browser.instances())
        EXPECT_FALSE(s.host.isEmpty()) << s.name.toStdString();
}

// Run inside namespace A by the test below, as a process of its own: with no
// destination of its own the browse queries the group there, and answers
// come by unicast from responders on loopback: 127.0.0.2 floods it first,
// then 127.0.0.1 announces one instance, then 127.0.0.3 to 127.0.0.10 flood
// it too.
TEST(MdnsShareChild, EachAddressFillsOnlyItsShareOfTheTable)
{
    const QString link = qEnvironmentVariable(kShareLink);
    if (link.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    qunsetenv("VANTROC_MDNS_DESTINATION");
    // The browse's port, from its first query as a member of the group sees it.
    QUdpSocket group;
    ASSERT_TRUE(group.bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    ASSERT_TRUE(group.joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251")),
                                         QNetworkInterface::interfaceFromName(link)));
    MdnsBrowser browser(kType);
    QSignalSpy removed(&browser, &MdnsBrowser::instanceRemoved);
    ASSERT_TRUE(browser.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return group.hasPendingDatagrams(); }, 5000));
    const quint16 asker = group.receiveDatagram().senderPort();
    ASSERT_NE(asker, 5353);
    group.close();

    // 140 instances from one address, then one from another: that one is
    // found, and the flood keeps 16.
    QUdpSocket real;
    ASSERT_TRUE(real.bind(QHostAddress::LocalHost, 5353));
    const auto flood = [&](int address, const QString& prefix) {
        QUdpSocket socket;
        ASSERT_TRUE(socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(address)), 5353));
        for (const QList<mdns::Record>& records : instancesOf(prefix, 140)) {
            const QByteArray packet = mdns::response(records);
            ASSERT_EQ(socket.writeDatagram(packet, QHostAddress::LocalHost, asker), packet.size());
        }
    };
    flood(2, QStringLiteral("fake"));
    const QByteArray packet = mdns::response({pointer(QStringLiteral("Real")),
                                              service(QStringLiteral("Real"), QStringLiteral("real.local")),
                                              address(QStringLiteral("real.local"), 7)});
    ASSERT_EQ(real.writeDatagram(packet, QHostAddress::LocalHost, asker), packet.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return countNamed(browser.instances(), QStringLiteral("Real")) == 1; }, 5000))
        << countNamed(browser.instances(), QStringLiteral("fake-")) << " flooded instances reported";
    EXPECT_EQ(countNamed(browser.instances(), QStringLiteral("fake-")), 16);

    // More flooding addresses, each read before the next: the whole table
    // keeps at most 128 instances, whatever their addresses.
    for (int address = 3; address <= 9; ++address) {
        flood(address, QStringLiteral("more%1").arg(address));
        const qsizetype expected = qMin(128, 17 + 16 * (address - 2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser.instances().size() == expected; }, 5000))
            << address << ": " << browser.instances().size();
    }
    EXPECT_EQ(countNamed(browser.instances(), QStringLiteral("more9-")), 15);
    // A newcomer to the full table takes places from the addresses holding
    // the most while they hold at least two more than it: of 127 places for
    // nine flooding addresses, it ends with 14 and the others with 14 or 15.
    // The real one keeps its place.
    flood(10, QStringLiteral("more10"));
    // Heard after the last flood: the withdrawal of the real one.
    const QString realInstance = QStringLiteral("Real.") + kType;
    const QByteArray goodbye = mdns::response({pointer(QStringLiteral("Real"), 0)});
    ASSERT_EQ(real.writeDatagram(goodbye, QHostAddress::LocalHost, asker), goodbye.size());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::any_of(removed.cbegin(), removed.cend(), [&](const auto& r) { return r.at(0) == realInstance; }); },
        5000));
    EXPECT_EQ(browser.instances().size(), 127);
    EXPECT_EQ(countNamed(browser.instances(), QStringLiteral("more10-")), 14);
    QStringList flooders {QStringLiteral("fake-")};
    for (int address = 3; address <= 9; ++address)
        flooders << QStringLiteral("more%1-").arg(address);
    for (const QString& prefix : std::as_const(flooders)) {
        const int kept = countNamed(browser.instances(), prefix);
        EXPECT_TRUE(kept == 14 || kept == 15) << prefix.toStdString() << ": " << kept;
    }
    browser.stop();
}

TEST(MdnsShare, OneFloodingAddressLeavesRoomForAnother)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kShareLink), pair.interfaceName(NetnsPair::A));
    const NetnsPair::Result result =
        pair.run(NetnsPair::A, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=MdnsShareChild.*")},
                 environment, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
}
