// The discovery overrides (VANTROC_SSDP_DESTINATION, VANTROC_MDNS_DESTINATION,
// VANTROC_NETBIOS_DESTINATION) are read by one parser: "address:port" with a
// full dotted-quad IPv4 address or an IPv6 address in brackets, never a name.
// Here: its table of accepted and refused forms, and the mDNS browser seen
// from outside, in a network namespace of the test's own: a form that is
// taken reaches a listener on loopback, and no form, taken or refused, puts
// anything on the link, where the neighbouring namespace captures every packet.
#include "platform/net/DiscoveryDestination.h"
#include "platform/net/MdnsBrowser.h"
#include "servers/NetnsPair.h"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkDatagram>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// The parent test at the end of the file sets these two variables for its child process: the name
// of the neighbouring namespace and of the interface to capture on there. An empty namespace name
// tells the child test that it is in an ordinary run.
const char* const kWatchNamespace = "VANTROC_TEST_MDNS_WATCH_NETNS";
const char* const kWatchInterface = "VANTROC_TEST_MDNS_WATCH_LINK";
// The listeners bind this port and the override values are built from it, so both sides have to
// keep using the one constant. It differs from the 5353 of the mDNS group.
constexpr quint16 kLoopbackPort = 45353;

// IPv6 is off in a pair's namespaces; loopback gets it back for "[::1]".
bool enableLoopbackIpv6()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv6/conf/lo/disable_ipv6"));
    // QFile buffers the write, so a result of 1 only says that the byte was accepted. The close
    // below hands it to the kernel, and must come before the probing.
    if (!file.open(QIODevice::WriteOnly) || file.write("0") != 1)
        return false;
    file.close();
    QUdpSocket probe;
    // The address may not be usable at once after the switch, so a bind is tried up to 100 times,
    // 20 ms apart, which gives up after about two seconds. Port 0 lets the system choose a free
    // port, and the probe socket gives it back on return.
    for (int i = 0; i < 100; ++i) {
        if (probe.bind(QHostAddress::LocalHostIPv6, 0))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

TEST(DiscoveryDestination, ReadsHostAndPortAndRefusesTheRest)
{
    const struct {
        const char* text;
        quint16 defaultPort;
        bool ipv4Only;
        const char* address; // nullptr: refused
        quint16 port;
    } cases[] = {
        {"127.0.0.1:5353", 0, false, "127.0.0.1", 5353},
        {" 169.254.77.1:137 ", 0, false, "169.254.77.1", 137},
        {"0.0.0.0:1900", 0, false, "0.0.0.0", 1900},
        {"255.255.255.255:65535", 0, false, "255.255.255.255", 65535},
        {"10.0.0.1:5353", 0, false, "10.0.0.1", 5353},
        {"[::1]:5353", 0, false, "::1", 5353},
        {"[2001:DB8::7]:1", 0, false, "2001:db8::7", 1},
        {"[::ffff:127.0.0.1]:5353", 0, false, "::ffff:127.0.0.1", 5353},
        {"127.0.0.1", 137, true, "127.0.0.1", 137},
        {"169.254.255.255:1137", 137, true, "169.254.255.255", 1137},
        {"[::1]", 5353, false, "::1", 5353},
        // Names and shortened or unusual forms of an address: nothing is
        // resolved, and "10.1" is not taken for 10.0.0.1.
        {"10.1:5353", 0, false, nullptr, 0},
        {"10.1", 137, true, nullptr, 0},
        {"127.1:5353", 0, false, nullptr, 0},
        {"1.2.3:5353", 0, false, nullptr, 0},
        {"2130706433:5353", 0, false, nullptr, 0},
        {"0x7f.0.0.1:5353", 0, false, nullptr, 0},
        {"0177.0.0.1:5353", 0, false, nullptr, 0},
        {"127.0.0.01:5353", 0, false, nullptr, 0},
        {"1.2.3.4.5:5353", 0, false, nullptr, 0},
        {"1..2.3:5353", 0, false, nullptr, 0},
        {"1.2.3.:5353", 0, false, nullptr, 0},
        {".1.2.3:5353", 0, false, nullptr, 0},
        {"\xef\xbc\x91.2.3.4:5353", 0, false, nullptr, 0}, // a full-width digit
        {"localhost", 137, true, nullptr, 0},
        {"localhost:1900", 0, false, nullptr, 0},
        {"LocalHost:1900", 0, false, nullptr, 0},
        {"no-such-name.invalid:5353", 0, false, nullptr, 0},
        {"[localhost]:5353", 0, false, nullptr, 0},
        {"[::ffff:10.1]:5353", 0, false, nullptr, 0},
        {"[::1%]:5353", 0, false, nullptr, 0},
        {"256.1.1.1", 137, true, nullptr, 0},
        {"256.1.1.1:5353", 0, false, nullptr, 0},
        {"127.0.0.256:5353", 0, false, nullptr, 0},
        {"1.2.3.4:99999", 0, false, nullptr, 0},
        {"[::1]:137", 137, true, nullptr, 0},
        {"127.0.0.1", 0, false, nullptr, 0},
        {"garbage", 0, false, nullptr, 0},
        {"", 0, false, nullptr, 0},
        {"", 137, true, nullptr, 0},
        {":5353", 0, false, nullptr, 0},
        {"127.0.0.1:", 0, false, nullptr, 0},
        {"127.0.0.1:0", 0, false, nullptr, 0},
        {"127.0.0.1:65536", 0, false, nullptr, 0},
        {"127.0.0.1:-1", 0, false, nullptr, 0},
        {"127.0.0.1:53a", 0, false, nullptr, 0},
        {"127.0.0.1:+53", 0, false, nullptr, 0},
        {"::1:5353", 0, false, nullptr, 0},
        {"[::1]5353", 0, false, nullptr, 0},
        {"[::1:5353", 0, false, nullptr, 0},
        {"[127.0.0.1]:5353", 0, false, nullptr, 0},
        {"[]:5353", 0, false, nullptr, 0},
        {"host name:5353", 0, false, nullptr, 0},
        {"host/x:5353", 0, false, nullptr, 0},
    };
    for (const auto& c : cases) {
        // Decoding as UTF-8 turns the three bytes of the full-width digit into one character,
        // which Unicode counts as a digit, so that row checks that only ASCII digits are taken.
        const auto parsed = net::parseDiscoveryDestination(QString::fromUtf8(c.text), c.defaultPort, c.ipv4Only);
        if (!c.address) {
            EXPECT_FALSE(parsed) << c.text;
            continue;
        }
        // This has to be an ASSERT, since the lines below dereference the result.
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->state, net::DiscoveryDestination::State::Set) << c.text;
        // Addresses are compared as values and not as text, so "[2001:DB8::7]" matches the
        // lower-case "2001:db8::7" of the table.
        EXPECT_EQ(parsed->address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
        EXPECT_EQ(parsed->port, c.port) << c.text;
    }

    // From the environment: unset, empty, taken, refused.
    const QByteArray saved = qgetenv("VANTROC_TEST_DESTINATION");
    qunsetenv("VANTROC_TEST_DESTINATION");
    EXPECT_EQ(net::discoveryDestination("VANTROC_TEST_DESTINATION", 0, "test").state, net::DiscoveryDestination::State::Unset);
    // A variable set to nothing counts as no override. The parser itself refuses empty text, as
    // the table shows, so the two must not be confused.
    qputenv("VANTROC_TEST_DESTINATION", "");
    EXPECT_EQ(net::discoveryDestination("VANTROC_TEST_DESTINATION", 0, "test").state, net::DiscoveryDestination::State::Unset);
    qputenv("VANTROC_TEST_DESTINATION", "127.0.0.1:9");
    EXPECT_EQ(net::discoveryDestination("VANTROC_TEST_DESTINATION", 0, "test").state, net::DiscoveryDestination::State::Set);
    // A refused value has a state of its own, apart from Unset. Otherwise a mistyped override
    // would look like none, and the browser would go on to query the group.
    qputenv("VANTROC_TEST_DESTINATION", "localhost:9");
    EXPECT_EQ(net::discoveryDestination("VANTROC_TEST_DESTINATION", 0, "test").state, net::DiscoveryDestination::State::Invalid);
    qputenv("VANTROC_TEST_DESTINATION", "[::1]:x");
    EXPECT_EQ(net::discoveryDestination("VANTROC_TEST_DESTINATION", 0, "test").state, net::DiscoveryDestination::State::Invalid);
    // If the variable was unset before, this leaves it set but empty, which reads as Unset too.
    qputenv("VANTROC_TEST_DESTINATION", saved);
}

// Run inside the test's namespace by the test below, as a process of its own.
TEST(MdnsOverrideChild, SendsToTheOverrideOrNowhere)
{
    const QString watchNamespace = qEnvironmentVariable(kWatchNamespace);
    // In a normal run of the whole binary the variable is missing and the test skips, so it does
    // not touch the loopback settings or send queries on the host's own network.
    if (watchNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    ASSERT_TRUE(enableLoopbackIpv6());
    QUdpSocket loopback4;
    QUdpSocket loopback6;
    // Both listeners are bound before the first browser starts, so a datagram sent to either waits
    // in its queue until the loop looks for it.
    ASSERT_TRUE(loopback4.bind(QHostAddress::LocalHost, kLoopbackPort));
    ASSERT_TRUE(loopback6.bind(QHostAddress::LocalHostIPv6, kLoopbackPort));
    const QString port = QString::number(kLoopbackPort);

    const struct {
        QString value;
        QUdpSocket* reached; // nullptr: nothing is sent anywhere
    } cases[] = {
        {QString(), nullptr}, // no override: the group (seen by the watcher)
        {QStringLiteral("127.0.0.1:") + port, &loopback4},
        {QStringLiteral("localhost:") + port, nullptr}, // names are not resolved
        {QStringLiteral("[::1]:") + port, &loopback6},
        {QStringLiteral("garbage"), nullptr},
        {QStringLiteral("::1:") + port, nullptr},
        {QStringLiteral("[::1]"), nullptr},
        {QStringLiteral("127.0.0.1:0"), nullptr},
        {QStringLiteral("no-such-name.invalid:") + port, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Each case gets a fresh capture, opened before the browser starts, so early packets are
        // seen and those of the previous case are not counted again.
        const int watch = NetnsPair::captureIn(watchNamespace, qEnvironmentVariable(kWatchInterface));
        ASSERT_GE(watch, 0);
        // The override has to be in place before the browser is created and started. The first
        // case writes an empty value, which is the same as no override.
        qputenv("VANTROC_MDNS_DESTINATION", c.value.toUtf8());
        net::MdnsBrowser browser(QStringLiteral("_smb._tcp.local"));
        const bool started = browser.start();
        const QStringList onLink = NetnsPair::udpDestinations(NetnsPair::readDatagrams(watch, 1000));
        ::close(watch);
        // This case is the control: it proves that the watcher can see a query to the group.
        // Without it, the empty captures expected from the other cases would prove nothing.
        if (c.value.isEmpty()) {
            EXPECT_TRUE(started);
            EXPECT_TRUE(onLink.contains(QStringLiteral("224.0.0.251:5353")))
                << "the watcher saw no query: it would see none below either";
            continue;
        }
        // This holds for accepted overrides as well as refused ones: a query that reaches loopback
        // must not also go out to the link.
        EXPECT_TRUE(onLink.isEmpty()) << onLink.join(QLatin1Char(' ')).toStdString();
        if (c.reached) {
            EXPECT_TRUE(started);
            // The datagram may have arrived while the capture was being read, so the queue is
            // checked first and the wait is only for one that is still to come.
            EXPECT_TRUE(c.reached->hasPendingDatagrams() || c.reached->waitForReadyRead(1000));
            // Emptying the queue keeps a datagram of this case from satisfying a later one that
            // uses the same listener.
            while (c.reached->hasPendingDatagrams())
                c.reached->receiveDatagram();
        } else {
            // Silence is not enough for a refused value: start() must also report the failure to
            // its caller.
            EXPECT_FALSE(started);
        }
        browser.stop();
    }
}

// The test runs its own binary again inside namespace A, limited to the child test, while
// namespace B serves as the watcher. The environment is a copy of the current one with the two
// names added, so the child keeps everything else it may need to start.
TEST(DiscoveryDestination, MdnsOverrideNeverFallsBackToTheGroup)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kWatchNamespace), pair.name(NetnsPair::B));
    environment.insert(QString::fromLatin1(kWatchInterface), pair.interfaceName(NetnsPair::B));
    const NetnsPair::Result result =
        pair.run(NetnsPair::A, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=MdnsOverrideChild.*")},
                 environment, 60000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.toStdString();
    // The exit code alone is not enough, because a skipped child or a filter that matches no test
    // also ends with 0. In those cases googletest reports "0 tests" as passed, and this check
    // fails.
    EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << result.output.toStdString();
}
