// Finding SMB hosts. The multicast DNS messages and NetBIOS node status
// answers are read from any bytes without reading past them or looping; the
// mDNS browser, pointed at a responder of the test's own on loopback, reports
// an instance once it has asked for what the first answer lacked, ignores
// answers from elsewhere, and drops an instance its responder withdraws; and
// the discoverer lists the Samba host (nmbd) in another network namespace of
// a veth pair under its NetBIOS name, and after refresh() empties and finds it
// again.
#include "access/smb/KNSMB3Discoverer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/MdnsBrowser.h"
#include "platform/net/MdnsMessage.h"
#include "platform/net/NetbiosNodeStatus.h"
#include "servers/NetnsPair.h"
#include "servers/Nmbd.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace net;

// Taking ints lets callers write bytes above 127, such as 0xC0, in a braced list without a
// narrowing error; the cast to char keeps the low eight bits.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The first half sends four records through response() and back through parse(), where a mistake
// shared by both could go unseen. The packets after it are therefore spelled out byte by byte.
TEST(MdnsMessage, ReadsAnswersAndRefusesMalformedOnes)
{
    mdns::Record ptr{QStringLiteral("_smb._tcp.local"), mdns::PTR, 1, 120, QStringLiteral("NAS._smb._tcp.local")};
    mdns::Record srv{QStringLiteral("NAS._smb._tcp.local"), mdns::SRV, 1, 120, QStringLiteral("nas.local")};
    srv.port = 4455;
    mdns::Record txt{QStringLiteral("NAS._smb._tcp.local"), mdns::TXT, 1, 120};
    txt.txt = {"model=Box", "x"};
    mdns::Record a{QStringLiteral("nas.local"), mdns::A, 1, 120};
    a.address = bytes({192, 168, 1, 20});
    const auto parsed = mdns::parse(mdns::response({ptr, srv, txt, a}));
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->isResponse);
    // Asserted rather than expected, because the lines below index the records by position.
    ASSERT_EQ(parsed->records.size(), 4);
    EXPECT_EQ(parsed->records[0].target, QStringLiteral("NAS._smb._tcp.local"));
    EXPECT_EQ(parsed->records[1].port, 4455);
    EXPECT_EQ(parsed->records[1].target, QStringLiteral("nas.local"));
    EXPECT_EQ(parsed->records[2].txt, (QList<QByteArray>{"model=Box", "x"}));
    EXPECT_EQ(parsed->records[3].address, bytes({192, 168, 1, 20}));

    // A compressed name: the answer's owner points back at the question.
    const QByteArray header = bytes({0, 0, 0x84, 0, 0, 1, 0, 1, 0, 0, 0, 0});
    // The question starts right after the 12-byte header, so its name lies at offset 12 of the
    // packet.
    const QByteArray question = bytes({4, 'h', 'o', 's', 't', 5, 'l', 'o', 'c', 'a', 'l', 0, 0, 1, 0, 1});
    // The two top bits of 0xC0 mark a pointer and the other 14 bits give the offset, here 12. Then
    // come type A, class 1, a TTL of 60, a length of 4 and the address 10.0.0.1.
    const QByteArray answer = bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 0, 1});
    const auto compressed = mdns::parse(header + question + answer);
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->records[0].name, QStringLiteral("host.local"));

    // This header announces one answer and no question, so the record appended to it begins at
    // offset 12. That is why a pointer to 12 at that place refers to itself and one to 14 points
    // ahead.
    const QByteArray one = bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0});
    struct Case {
        const char* name;
        QByteArray packet;
    };
    // The lengths in these rows contradict the bytes that follow: a label claims 9 bytes where 2
    // remain, record data claims 40 where 2 remain, and a TXT string claims 5 inside data of 3.
    // The five-byte A record has a consistent length, but an IPv4 address takes exactly four.
    const QList<Case> malformed{
        {"short header", bytes({0, 0, 0x84})},
        {"pointer to itself", one + bytes({0xC0, 12, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4})},
        {"pointer forward", one + bytes({0xC0, 14, 0, 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 1, 2, 3, 4})},
        {"label past the end", one + bytes({9, 'a', 'b'})},
        {"data past the end", one + bytes({1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 40, 1, 2})},
        {"A of five bytes", one + bytes({1, 'a', 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 5, 1, 2, 3, 4, 5})},
        {"TXT string past its data",
         one + bytes({1, 'a', 0, 0, 16, 0, 1, 0, 0, 0, 60, 0, 3, 5, 'x', 'y'})},
        {"reserved label type", one + bytes({0x80, 0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 0})},
        {"more records than sent", bytes({0, 0, 0x84, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : malformed)
        EXPECT_FALSE(mdns::parse(c.packet)) << c.name;
    // A 256-byte name is refused.
    QByteArray longName;
    // Each pass adds a length byte and 60 letters, so five passes give 305 bytes, past the 255
    // that DNS allows for a name, while each label stays within its own limit of 63.
    for (int i = 0; i < 5; ++i)
        longName += char(60) + QByteArray(60, 'a');
    EXPECT_FALSE(mdns::parse(one + longName + bytes({0, 0, 1, 0, 1, 0, 0, 0, 60, 0, 0})));
}

TEST(NetbiosNodeStatus, ReadsTheNameTableAndPicksTheFileServerName)
{
    const QByteArray request = netbios::nodeStatusRequest(0x1234);
    // 12 bytes of header, 34 of encoded name, 2 of type and 2 of class. The type therefore sits at
    // 12 + 34 = 46, which is checked below.
    ASSERT_EQ(request.size(), 50);
    EXPECT_EQ(request.mid(0, 2), bytes({0x12, 0x34}));
    EXPECT_EQ(request.mid(46, 2), bytes({0, 0x21}));

    // Builds one 18-byte table entry: the name padded with spaces to 15 bytes, the suffix byte,
    // and two flag bytes whose top bit, 0x80, marks a group name. Padding does not shorten, so
    // names passed in must not exceed 15 characters.
    const auto entry = [](const char* name, int suffix, bool group) {
        QByteArray out = QByteArray(name).leftJustified(15, ' ');
        out += char(suffix);
        out += char(group ? 0x84 : 0x04);
        out += char(0);
        return out;
    };
    // The leading byte is the number of entries. Suffix 0x20 is the file server service, and the
    // same machine name also appears under 0x00 beside a group name.
    QByteArray table = bytes({3}) + entry("NASBOX", 0x00, false) + entry("WORKGROUP", 0x00, true)
        + entry("NASBOX", 0x20, false);
    // The encoded name is copied from the request. The data length is the table, 1 + 3 * 18 = 55
    // bytes, plus the six zero bytes after it, so 61; it must stay below 256 because the high
    // length byte is fixed at 0.
    QByteArray answer = bytes({0x12, 0x34, 0x84, 0x00, 0, 0, 0, 1, 0, 0, 0, 0}) + request.mid(12, 34)
        + bytes({0, 0x21, 0, 1, 0, 0, 0, 0}) + bytes({0, char(table.size() + 6)}) + table + QByteArray(6, '\0');
    const auto names = netbios::parseNodeStatusResponse(answer, 0x1234);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->size(), 3);
    EXPECT_EQ(netbios::serverName(*names), QStringLiteral("NASBOX"));
    EXPECT_TRUE(names->at(1).group);

    EXPECT_FALSE(netbios::parseNodeStatusResponse(answer, 0x9999)) << "another transaction";
    // The whole answer is 117 bytes and its table ends at 111. Stopping before size - 6 means that
    // every cut tried, the last being 105, loses part of the table or something ahead of it, not
    // just the trailing zeros.
    for (int cut = 0; cut < answer.size() - 6; cut += 7)
        EXPECT_FALSE(netbios::parseNodeStatusResponse(answer.left(cut), 0x1234)) << cut;
    // The entry count is at offset 56: 12 of header, 34 of name, 8 of type, class and TTL, and 2
    // of length. Forty entries would need 720 bytes.
    QByteArray lying = answer;
    lying[56] = char(40); // more names than the data holds
    EXPECT_FALSE(netbios::parseNodeStatusResponse(lying, 0x1234));
    // A group name does not identify one machine, so it is not taken as the server name even with
    // suffix 0x20.
    EXPECT_TRUE(netbios::serverName({{QStringLiteral("WG"), 0x20, true}}).isEmpty());
}

// A multicast DNS responder of the test's own on 127.0.0.1: answers a PTR
// question with the pointer alone, and the follow-up questions with SRV, TXT
// and the address.
class LoopbackResponder {
public:
    LoopbackResponder()
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        socket.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&socket, &QUdpSocket::readyRead, [this] {
            // Drains the socket completely, since one readyRead may stand for several datagrams
            // and the signal is not repeated while some are left unread.
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram query = socket.receiveDatagram();
                // Stored before parsing, so it holds the sender of the latest datagram of whatever
                // kind. The browser test uses its port to send unrequested messages to the
                // browser.
                asker = query;
                const auto message = mdns::parse(query.data());
                if (!message || message->isResponse)
                    continue;
                ++queries;
                const QByteArray data = query.data();
                // Labels stand as plain text in a packet, so a byte search is enough. A question
                // for the service type gets the pointer; one that names the instance, or asks for
                // den.local and so lacks "_smb", gets the details.
                if (data.contains("_smb") && !data.contains("Den NAS"))
                    socket.writeDatagram(query.makeReply(mdns::response({pointer(120)})));
                else
                    socket.writeDatagram(query.makeReply(mdns::response(details())));
            }
        });
    }
    quint16 port() const { return socket.localPort(); }
    // A TTL of 120 announces the instance; a TTL of 0 is the multicast DNS way of withdrawing it.
    static mdns::Record pointer(quint32 ttl)
    {
        return {QStringLiteral("_smb._tcp.local"), mdns::PTR, 1, ttl, QStringLiteral("Den NAS._smb._tcp.local")};
    }
    // The records form a chain: the SRV target den.local is the owner name of the A record, which
    // is how a browser gets from the instance to its address.
    static QList<mdns::Record> details()
    {
        mdns::Record srv{QStringLiteral("Den NAS._smb._tcp.local"), mdns::SRV, 1, 120, QStringLiteral("den.local")};
        srv.port = 4455;
        mdns::Record txt{QStringLiteral("Den NAS._smb._tcp.local"), mdns::TXT, 1, 120};
        txt.txt = {"model=Box"};
        mdns::Record a{QStringLiteral("den.local"), mdns::A, 1, 120};
        a.address = bytes({127, 0, 0, 1});
        return {srv, txt, a};
    }
    // Public so that a test can send from the same port the browser queried.
    QUdpSocket socket;
    QNetworkDatagram asker;
    int queries = 0;
};

TEST(MdnsBrowser, AsksForWhatIsMissingReportsTheInstanceAndDropsItWhenWithdrawn)
{
    LoopbackResponder responder;
    // The port is known once the responder is bound, and the variable is set before the browser is
    // created.
    qputenv("VANTROC_MDNS_DESTINATION", QByteArray("127.0.0.1:") + QByteArray::number(responder.port()));
    MdnsBrowser browser(QStringLiteral("_smb._tcp.local"));
    QList<MdnsService> added;
    QStringList removed;
    QObject::connect(&browser, &MdnsBrowser::instanceAdded, [&](const MdnsService& s) { added << s; });
    QObject::connect(&browser, &MdnsBrowser::instanceRemoved, [&](const QString& i) { removed << i; });

    // An answer from another port (not the responder) is not taken.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(browser.start());
    // Browser and responder share this thread, so queries and answers move while qWaitFor runs the
    // event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return added.size() == 1; }, 10000));
    // At least one question for the pointer and one follow-up for the details.
    EXPECT_GE(responder.queries, 2);
    EXPECT_NE(responder.asker.senderPort(), 5353) << "queries come from an ephemeral port";
    EXPECT_EQ(added[0].name, QStringLiteral("Den NAS"));
    EXPECT_EQ(added[0].host, QStringLiteral("den.local"));
    EXPECT_EQ(added[0].port, 4455);
    EXPECT_EQ(added[0].txt, QList<QByteArray>{"model=Box"});
    ASSERT_EQ(added[0].addresses.size(), 1);
    EXPECT_EQ(added[0].addresses[0], QHostAddress(QStringLiteral("127.0.0.1")));

    mdns::Record goodbye = LoopbackResponder::pointer(0);
    // Same message and same address as the real withdrawal below; the source port alone differs.
    // It goes first, while the instance is still listed, so a wrongful removal would show.
    stranger.writeDatagram(mdns::response({goodbye}), QHostAddress::LocalHost, responder.asker.senderPort());
    // An event that must not happen cannot be waited for by condition, hence a fixed pause.
    QTest::qWait(300);
    EXPECT_TRUE(removed.isEmpty());
    responder.socket.writeDatagram(mdns::response({goodbye}), QHostAddress::LocalHost, responder.asker.senderPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return removed.size() == 1; }, 5000));
    EXPECT_EQ(removed[0], QStringLiteral("Den NAS._smb._tcp.local"));
    EXPECT_TRUE(browser.instances().isEmpty());
    // The variable belongs to the whole process, so it is pointed away from this responder's port,
    // which closes with the test.
    qputenv("VANTROC_MDNS_DESTINATION", "127.0.0.1:5353");
}

TEST(SMBDiscovery, AnInstanceFoundByMulticastDnsIsListedWithItsAddressAndPort)
{
    LoopbackResponder responder;
    qputenv("VANTROC_MDNS_DESTINATION", QByteArray("127.0.0.1:") + QByteArray::number(responder.port()));
    KNSMB3Discoverer::resetShared();
    int announced = 0;
    // Registered before shared() is called, so the count includes the first announcement. The
    // responder's address serves as the token by which the observer is removed.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KNSMB3Discoverer::serverAddedNotification(), nullptr, [&](const foundation::Notification&) { ++announced; },
        &responder);
    KNSMB3Discoverer& discoverer = KNSMB3Discoverer::shared();
    EXPECT_TRUE(discoverer.isDiscovering());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !discoverer.serversList().isEmpty(); }, 10000));
    const KNSMB3ServerPtr server = discoverer.serversList().first();
    EXPECT_EQ(server->name(), QStringLiteral("Den NAS"));
    // The address comes from the A record and the port from the SRV record.
    EXPECT_EQ(server->url(), QUrl(QStringLiteral("smb://127.0.0.1:4455/")));
    EXPECT_EQ(discoverer.nameForHost(QStringLiteral("127.0.0.1")), QStringLiteral("Den NAS"));
    // Later answers for the same host do not list it twice.
    QTest::qWait(1500);
    EXPECT_EQ(discoverer.serversList().size(), 1);
    EXPECT_EQ(announced, 1);
    // The handler refers to a local counter, so it has to be removed before the test returns.
    foundation::NotificationCenter::defaultCenter().removeObserver(&responder);
    KNSMB3Discoverer::resetShared();
    qputenv("VANTROC_MDNS_DESTINATION", "127.0.0.1:5353");
}

// Run in the other namespace by the test below, as a process of its own.
TEST(SMBDiscoveryChild, ListsAndRefreshes)
{
    if (!qEnvironmentVariableIsSet("VANTROC_TEST_DISCOVERY_CHILD"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    // Returns a null pointer when no listed server has the name. The first call also brings the
    // shared discoverer into being, with the parent's environment already in place.
    const auto named = [](const QString& name) {
        for (const auto& server : KNSMB3Discoverer::shared().serversList())
            if (server->name() == name)
                return server;
        return KNSMB3ServerPtr();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return named(QStringLiteral("VTNAS")) != nullptr; }, 30000));
    const KNSMB3ServerPtr server = named(QStringLiteral("VTNAS"));
    // The parent test searches the child's standard output for this line and for the REFOUND line.
    printf("FOUND=%s %s\n", qPrintable(server->name()), qPrintable(server->url().toString()));
    EXPECT_EQ(KNSMB3Discoverer::shared().nameForHost(QStringLiteral("169.254.77.1")), QStringLiteral("VTNAS"));

    int emptied = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KNSMB3Discoverer::allServersRemovedNotification(), nullptr,
        [&](const foundation::Notification&) {
            ++emptied;
            EXPECT_TRUE(KNSMB3Discoverer::shared().serversList().isEmpty());
        });
    KNSMB3Discoverer::shared().refresh();
    // No event loop runs between refresh() and this check, so the notification must be posted
    // before refresh() returns.
    EXPECT_EQ(emptied, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return named(QStringLiteral("VTNAS")) != nullptr; }, 30000));
    printf("REFOUND=%d\n", named(QStringLiteral("VTNAS")) != nullptr);
    // Output to something other than a terminal is buffered, so it is written out before the
    // teardown.
    fflush(stdout);
    KNSMB3Discoverer::resetShared();
}

TEST(SMBDiscovery, ListsTheNamespacesSambaHostUnderItsNetbiosNameAndRefreshFindsItAgain)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QStringList nmbdCommand = nmbdpeer::command(dir.path(), pair.address(NetnsPair::A));
    ASSERT_FALSE(nmbdCommand.isEmpty());
    const pid_t nmbd = pair.start(NetnsPair::A, nmbdCommand, dir.path() + QStringLiteral("/log/stdout.log"));
    ASSERT_GT(nmbd, 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_TEST_DISCOVERY_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VANTROC_NETBIOS_DESTINATION"), NetnsPair::broadcastAddress());
    // The test starts nothing but nmbd on side A, so the name is expected through NetBIOS, not
    // multicast DNS.
    environment.insert(QStringLiteral("VANTROC_MDNS_DESTINATION"), pair.address(NetnsPair::A) + ":5353");
    const NetnsPair::Result result =
        pair.run(NetnsPair::B,
                 {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=SMBDiscoveryChild.*")},
                 environment, 120000);
    // A failed expectation in the child gives a nonzero exit code. A skipped test exits with 0 as
    // well, so the two output checks below are what prove that the child did its work.
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_TRUE(result.output.contains("FOUND=VTNAS smb://169.254.77.1/")) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains("REFOUND=1")) << result.output.toStdString();
}

} // namespace
