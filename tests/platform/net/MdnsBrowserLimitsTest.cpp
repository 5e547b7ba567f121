// What an mDNS browse keeps from a responder that floods it, against a
// hostile responder of the test's own on loopback: at most 128 instances, at
// most 8 addresses for a host, addresses only of hosts its own instances
// name, and no message of more than 64 records.
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

using namespace net;

const QString kType = QStringLiteral("_smb._tcp.local");

mdns::Record pointer(const QString& instance, quint32 ttl = 120)
{
    return {kType, mdns::PTR, 1, ttl, instance + QLatin1Char('.') + kType};
}

mdns::Record service(const QString& instance, const QString& host)
{
    mdns::Record srv {instance + QLatin1Char('.') + kType, mdns::SRV, 1, 120, host};
    srv.port = 445;
    return srv;
}

mdns::Record address(const QString& host, quint8 last)
{
    mdns::Record a {host, mdns::A, 1, 120};
    a.address = QByteArray("\x0a\x00\x00", 3) + char(last);
    return a;
}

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

TEST_F(Flood, KeepsAtMost128Instances)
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
    EXPECT_EQ(m_browser.instances().size(), 127);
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
