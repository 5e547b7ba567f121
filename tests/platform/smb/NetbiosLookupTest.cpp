// The NetBIOS name lookup: the query it sends and the replies it accepts
// (built by hand here, byte by byte as RFC 1002 lays them out), the hosts for
// which it sends nothing, an answer from a responder on loopback, and a real
// nmbd in one network namespace of a veth pair answering a broadcast query
// sent from the other namespace by a child process.
#include "platform/smb/NetbiosLookup.h"
#include "platform/smb/NetbiosPacket.h"
#include "servers/NetnsPair.h"
#include "servers/Nmbd.h"
#include "servers/ServerProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <unistd.h>

namespace {

using namespace smb::netbios;

QByteArray encoded(const QByteArray& name16)
{
    QByteArray out(1, char(32));
    for (char c : name16) {
        out.append(char('A' + (quint8(c) >> 4)));
        out.append(char('A' + (quint8(c) & 15)));
    }
    out.append(char(0));
    return out;
}

QByteArray be16(quint16 v)
{
    QByteArray bytes;
    bytes.append(char(v >> 8));
    bytes.append(char(v & 0xff));
    return bytes;
}
QByteArray be32(quint32 v) { return be16(quint16(v >> 16)) + be16(quint16(v)); }

// A positive name query response with the given fields.
QByteArray response(quint16 id, const QByteArray& name16, QList<quint32> addresses, quint16 flags = 0x8500,
                    quint16 type = 0x20)
{
    QByteArray rdata;
    for (quint32 address : addresses)
        rdata += be16(0) + be32(address);
    return be16(id) + be16(flags) + be16(0) + be16(1) + be16(0) + be16(0) + encoded(name16) + be16(type) + be16(1)
        + be32(300000) + be16(quint16(rdata.size())) + rdata;
}

const quint32 kAddress = 0xA9FE4D01; // 169.254.77.1

TEST(NetbiosPacket, NamesAndTheQuery)
{
    EXPECT_EQ(netbiosName(QStringLiteral("nas")), QByteArray("NAS            \x20", 16));
    EXPECT_EQ(netbiosName(QStringLiteral("FIFTEEN-CHARSXY")).size(), 16);
    for (const char* host : {"", "sixteen-chars-xy", "nas.local", "192.168.1.2", "::1", "na s", "n\xc3\xa4s"})
        EXPECT_TRUE(netbiosName(QString::fromUtf8(host)).isEmpty()) << host;

    const QByteArray query = nameQuery(0xBEEF, netbiosName(QStringLiteral("nas")), true);
    const QByteArray expected = be16(0xBEEF) + be16(0x0110) + be16(1) + be16(0) + be16(0) + be16(0)
        + QByteArray(1, char(32)) + QByteArray("EOEBFDCACACACACACACACACACACACACA") + QByteArray(1, char(0)) + be16(0x20) + be16(1);
    EXPECT_EQ(query.toHex(), expected.toHex());
    EXPECT_EQ(quint8(nameQuery(1, netbiosName(QStringLiteral("nas")), false)[3]), 0x00) << "no broadcast flag";
}

TEST(NetbiosPacket, AcceptsOnlyTheAnswerToItsQuestion)
{
    const QByteArray name = netbiosName(QStringLiteral("nas"));
    EXPECT_EQ(parseNameQueryResponse(response(7, name, {kAddress}), 7, name), kAddress);
    EXPECT_EQ(parseNameQueryResponse(response(7, name, {kAddress, 0x0A000001}), 7, name), kAddress) << "the first address";
    QByteArray lower = response(7, name, {kAddress});
    lower.replace(13, 32, QByteArray(encoded(name).mid(1, 32)).toLower());
    EXPECT_EQ(parseNameQueryResponse(lower, 7, name), kAddress) << "encoded names compare without case";

    struct Case {
        const char* what;
        QByteArray packet;
    };
    const QList<Case> refused = {
        {"another transaction", response(8, name, {kAddress})},
        {"another name", response(7, netbiosName(QStringLiteral("other")), {kAddress})},
        {"another type", response(7, name, {kAddress}, 0x8500, 0x21)},
        {"a query, not a response", response(7, name, {kAddress}, 0x0500)},
        {"a negative response", response(7, name, {kAddress}, 0x8503)},
        {"no address", response(7, name, {})},
        {"address 0.0.0.0", response(7, name, {0})},
        {"empty", QByteArray()},
    };
    for (const Case& c : refused)
        EXPECT_FALSE(parseNameQueryResponse(c.packet, 7, name)) << c.what;

    const QByteArray whole = response(7, name, {kAddress});
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parseNameQueryResponse(whole.left(n), 7, name)) << "cut after " << n << " bytes";
    QByteArray longer = whole;
    longer[whole.size() - 7] = char(60); // a record length past the end
    EXPECT_FALSE(parseNameQueryResponse(longer, 7, name));
}

TEST(NetbiosPacket, FollowsNamePointersBackwardsOnly)
{
    const QByteArray name = netbiosName(QStringLiteral("nas"));
    // The question, then an answer whose name points back at it.
    const QByteArray head = be16(9) + be16(0x8500) + be16(1) + be16(1) + be16(0) + be16(0);
    const QByteArray tail = be16(0x20) + be16(1) + be32(0) + be16(6) + be16(0) + be32(kAddress);
    const QByteArray question = encoded(name) + be16(0x20) + be16(1);
    EXPECT_EQ(parseNameQueryResponse(head + question + be16(0xC00C) + tail, 9, name), kAddress);

    const QByteArray selfPointer = head + question + be16(quint16(0xC000 | (12 + question.size()))) + tail;
    EXPECT_FALSE(parseNameQueryResponse(selfPointer, 9, name)) << "a pointer to itself";
    const QByteArray forward = head + question + be16(quint16(0xC000 | 200)) + tail;
    EXPECT_FALSE(parseNameQueryResponse(forward, 9, name)) << "a pointer forward";
}

// A responder on a loopback port, answering with `reply(query)` once.
class LoopbackResponder {
public:
    LoopbackResponder() { socket.bind(QHostAddress::LocalHost, 0); }
    QString destination() const { return QStringLiteral("127.0.0.1:%1").arg(socket.localPort()); }
    QUdpSocket socket;
};

class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const QByteArray& value)
        : m_name(name)
        , m_previous(qgetenv(name))
        , m_had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentValue()
    {
        if (m_had)
            qputenv(m_name, m_previous);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    QByteArray m_previous;
    bool m_had;
};

TEST(NetbiosLookup, AnswersFromTheDestinationAndSendsNothingForAddresses)
{
    LoopbackResponder responder;
    EnvironmentValue destination("VANTROC_NETBIOS_DESTINATION", responder.destination().toLatin1());

    for (const char* host : {"192.168.1.20", "::1", "fe80::1", "nas.example", "a-name-longer-than-15"}) {
        EXPECT_EQ(smb::netbiosLookup(QString::fromLatin1(host)), QString::fromLatin1(host));
        EXPECT_FALSE(responder.socket.hasPendingDatagrams()) << host << " sent a query";
    }

    // A name: the query arrives and the answer is used. The responder runs
    // in a thread while the lookup blocks this one.
    QThread* thread = QThread::create([&] {
        QUdpSocket& socket = responder.socket;
        if (!socket.waitForReadyRead(5000))
            return;
        QHostAddress from;
        quint16 port = 0;
        QByteArray query(1500, 0);
        query.resize(socket.readDatagram(query.data(), query.size(), &from, &port));
        const quint16 id = quint16((quint8(query[0]) << 8) | quint8(query[1]));
        // Noise first: another transaction and a packet cut short.
        socket.writeDatagram(response(quint16(id + 1), netbiosName(QStringLiteral("nas")), {0x0A000002}), from, port);
        socket.writeDatagram(response(id, netbiosName(QStringLiteral("nas")), {kAddress}).left(30), from, port);
        socket.writeDatagram(response(id, netbiosName(QStringLiteral("nas")), {kAddress}), from, port);
    });
    responder.socket.moveToThread(thread);
    thread->start();
    EXPECT_EQ(smb::netbiosLookup(QStringLiteral("nas")), QStringLiteral("169.254.77.1"));
    thread->wait();
    delete thread;

    // Nobody answers: the host comes back unchanged after the short limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(smb::netbiosLookup(QStringLiteral("silent")), QStringLiteral("silent"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Run in the pair's namespace by the test below: each override value either
// reaches a responder on loopback or sends nothing at all; nothing crosses
// the link, where the other namespace captures every packet.
TEST(NetbiosOverrideChild, QueriesGoToTheOverrideOrNowhere)
{
    const QString watchNamespace = qEnvironmentVariable("VANTROC_TEST_NETBIOS_WATCH_NETNS");
    if (watchNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    QUdpSocket loopback;
    ASSERT_TRUE(loopback.bind(QHostAddress::LocalHost, 41137));
    const struct {
        QByteArray value;
        bool reaches;
    } cases[] = {
        {"", false}, // no override: the broadcast, seen by the capture
        {"127.0.0.1:41137", true},
        {"localhost:41137", false}, // names are not resolved
        {"garbage", false},
        {"[::1]:41137", false},
        {"127.0.0.1:0", false},
        {"no-such-name.invalid:41137", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const int watch = NetnsPair::captureIn(watchNamespace, qEnvironmentVariable("VANTROC_TEST_NETBIOS_WATCH_LINK"));
        ASSERT_GE(watch, 0);
        EnvironmentValue destination("VANTROC_NETBIOS_DESTINATION", c.value);
        EXPECT_EQ(smb::netbiosLookup(QStringLiteral("vtnas")), QStringLiteral("vtnas"));
        const QStringList onLink = NetnsPair::udpDestinations(NetnsPair::readDatagrams(watch, 200));
        ::close(watch);
        bool reached = false;
        while (loopback.hasPendingDatagrams()) {
            loopback.receiveDatagram();
            reached = true;
        }
        if (c.value.isEmpty()) {
            EXPECT_FALSE(onLink.isEmpty()) << "the capture saw no query: it would see none below either";
            continue;
        }
        EXPECT_TRUE(onLink.isEmpty()) << onLink.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(reached, c.reaches);
    }
}

TEST(NetbiosLookup, OverrideNeverFallsBackToTheBroadcast)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    // The limited broadcast needs a route out of the namespace.
    ASSERT_EQ(testservers::runTool({QStringLiteral("/usr/sbin/ip"), QStringLiteral("-n"), pair.name(NetnsPair::A),
                                    QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                                    QStringLiteral("dev"), pair.interfaceName(NetnsPair::A)}),
              0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_TEST_NETBIOS_WATCH_NETNS"), pair.name(NetnsPair::B));
    environment.insert(QStringLiteral("VANTROC_TEST_NETBIOS_WATCH_LINK"), pair.interfaceName(NetnsPair::B));
    const NetnsPair::Result result = pair.run(
        NetnsPair::A, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=NetbiosOverrideChild.*")},
        environment, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
}

// Run in the other namespace by the test below, as a process of its own.
TEST(NetbiosLookupChild, PrintsTheAddress)
{
    const QString host = qEnvironmentVariable("VANTROC_TEST_NETBIOS_HOST");
    if (host.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    printf("RESULT=%s\n", qPrintable(smb::netbiosLookup(host)));
    fflush(stdout);
}

TEST(NetbiosLookup, FindsNmbdAcrossTheVethPair)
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
    environment.insert(QStringLiteral("VANTROC_TEST_NETBIOS_HOST"), QStringLiteral("vtnas"));
    environment.insert(QStringLiteral("VANTROC_NETBIOS_DESTINATION"), NetnsPair::broadcastAddress());
    const QStringList child = {QCoreApplication::applicationFilePath(),
                               QStringLiteral("--gtest_filter=NetbiosLookupChild.PrintsTheAddress")};
    // nmbd answers once it has claimed its name on the link; each child's
    // lookup gives up after its own short limit, so ask until it answers.
    QByteArray output;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        const NetnsPair::Result result = pair.run(NetnsPair::B, child, environment);
        ASSERT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
        output = result.output;
        if (output.contains("RESULT=169.254.77.1"))
            break;
    }
    EXPECT_TRUE(output.contains("RESULT=169.254.77.1")) << output.toStdString();

    // Another name is not answered: the lookup gives the name back.
    environment.insert(QStringLiteral("VANTROC_TEST_NETBIOS_HOST"), QStringLiteral("nobody"));
    const NetnsPair::Result other = pair.run(NetnsPair::B, child, environment);
    EXPECT_TRUE(other.output.contains("RESULT=nobody")) << other.output.toStdString();
}

} // namespace
