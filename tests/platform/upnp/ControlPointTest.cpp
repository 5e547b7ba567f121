// SSDP searches of the control point: the request text, and what reaches a
// socket on the loopback interface. Nothing here sends to the multicast group.
#include "platform/upnp/ControlPoint.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

// The headers of one SSDP request, names upper-cased.
struct Request {
    // The first line without its CR. It is stored apart because a request line has no name and
    // value to split.
    QByteArray startLine;
    // Lookups must use upper-case names, since QMap compares keys exactly. A header sent twice
    // keeps its last value, because insert replaces the earlier one.
    QMap<QByteArray, QByteArray> headers;
    bool endsWithBlankLine = false;
};

// Splits at LF and takes one CR off each line, so a line ended by a bare LF is accepted as well.
// Only endsWithBlankLine shows whether the request closes with proper CRLF pairs.
Request parse(const QByteArray& data)
{
    Request r;
    // Taken from the raw bytes, because the loop below drops the line ends.
    r.endsWithBlankLine = data.endsWith("\r\n\r\n");
    const QList<QByteArray> lines = data.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0) {
            r.startLine = line;
            continue;
        }
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
    }
    return r;
}

// Returns once count datagrams are in or about ten seconds have gone by. The list can be shorter
// than count, so callers check its size before they index it.
QList<QByteArray> receive(QUdpSocket& socket, int count)
{
    QList<QByteArray> datagrams;
    QElapsedTimer timer;
    timer.start();
    while (datagrams.size() < count && timer.elapsed() < 10000) {
        // A datagram that is already queued is taken without waiting. The wait is cut into slices
        // of 100 ms so that the loop looks at the overall time limit again.
        if (!socket.hasPendingDatagrams())
            socket.waitForReadyRead(100);
        // Empties the queue even when count is passed, so an extra datagram shows up as a wrong
        // size in the caller.
        while (socket.hasPendingDatagrams())
            datagrams.append(socket.receiveDatagram().data());
    }
    return datagrams;
}

} // namespace

TEST(ControlPoint, SearchesGoToTheSSDPGroupUnlessToldOtherwise)
{
    // The test main points the process's default at loopback; forget it.
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress(), 0);
    // Has to come after the reset, because a control point keeps the default that held when it was
    // made.
    upnp::ControlPoint controlPoint;
    EXPECT_EQ(controlPoint.searchAddress(), QHostAddress(QStringLiteral("239.255.255.250")));
    EXPECT_EQ(controlPoint.searchPort(), 1900);

    const Request r = parse(upnp::ControlPoint::searchRequest(QStringLiteral("upnp:rootdevice"), 5,
                                                              upnp::ControlPoint::ssdpMulticastAddress(), 1900));
    EXPECT_EQ(r.startLine, "M-SEARCH * HTTP/1.1");
    // A missing header gives an empty value, so these comparisons also fail when a header is left
    // out.
    EXPECT_EQ(r.headers.value("HOST"), "239.255.255.250:1900");
    EXPECT_EQ(r.headers.value("MAN"), "\"ssdp:discover\"");
    EXPECT_EQ(r.headers.value("MX"), "5");
    EXPECT_EQ(r.headers.value("ST"), "upnp:rootdevice");
    EXPECT_TRUE(r.endsWithBlankLine);
}

TEST(ControlPoint, MaximumWaitIsKeptInTheAllowedRange)
{
    // Values below 1 are raised to 1 and values above 120 are lowered to 120: -3 is sent as "1"
    // and 500 as "120".
    const struct {
        int mx;
        QByteArray expected;
    } cases[] = {{0, "1"}, {-3, "1"}, {1, "1"}, {5, "5"}, {120, "120"}, {500, "120"}};
    for (const auto& c : cases) {
        const Request r = parse(upnp::ControlPoint::searchRequest(QStringLiteral("ssdp:all"), c.mx,
                                                                  QHostAddress::LocalHost, 1900));
        EXPECT_EQ(r.headers.value("MX"), c.expected) << c.mx;
    }
}

TEST(ControlPoint, SearchReachesTheDestinationSet)
{
    // Port 0 lets the system pick a free port, which localPort() then gives, so test runs side by
    // side don't clash.
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    upnp::ControlPoint controlPoint;
    controlPoint.setSearchDestination(QHostAddress::LocalHost, receiver.localPort());

    ASSERT_TRUE(controlPoint.search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), 5));
    const QList<QByteArray> got = receive(receiver, 1);
    // Stops the test here when nothing came, since got[0] on an empty list is not allowed.
    ASSERT_EQ(got.size(), 1);
    const Request r = parse(got[0]);
    EXPECT_EQ(r.startLine, "M-SEARCH * HTTP/1.1");
    EXPECT_EQ(r.headers.value("ST"), "urn:schemas-upnp-org:device:MediaServer:1");
    EXPECT_EQ(r.headers.value("HOST"), "127.0.0.1:" + QByteArray::number(receiver.localPort()));
}

TEST(ControlPoint, DefaultDestinationAppliesToControlPointsMadeAfterwards)
{
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress(), 0);
    // Made under the reset default but read only after the default has changed, which shows that a
    // later change leaves it alone.
    upnp::ControlPoint before;
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, 4242);
    upnp::ControlPoint after;
    EXPECT_EQ(before.searchAddress(), upnp::ControlPoint::ssdpMulticastAddress());
    EXPECT_EQ(after.searchAddress(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(after.searchPort(), 4242);

    // The default belongs to the whole process, so 4242 would otherwise carry over into control
    // points made by later tests.
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress(), 0);
    upnp::ControlPoint restored;
    EXPECT_EQ(restored.searchAddress(), upnp::ControlPoint::ssdpMulticastAddress());
    EXPECT_EQ(restored.searchPort(), 1900);
}

TEST(ControlPoint, OverrideDestinationTakesOnlyLoopbackOrAnyAddresses)
{
    const struct {
        const char* text;
        bool taken;
        const char* address;
        quint16 port;
    } cases[] = {
        {"127.0.0.1:41234", true, "127.0.0.1", 41234},
        {"127.0.0.5:1900", true, "127.0.0.5", 1900},
        {"[::1]:5000", true, "::1", 5000},
        {"0.0.0.0:5000", true, "0.0.0.0", 5000},
        {"239.255.255.250:1900", false, "", 0},
        {"192.168.1.10:1900", false, "", 0},
        {"[ff02::c]:1900", false, "", 0},
        {"::1:5000", false, "", 0},
        {"127.0.0.1", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},
        {"localhost:5000", false, "", 0},
        {"127.1:5000", false, "", 0},
        {"[127.0.0.1]:5000", false, "", 0},
        {"[::1]", false, "", 0},
        {"garbage", false, "", 0},
        {"127.0.0.1:12a", false, "", 0},
        {":5000", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        // Fresh for each case, so a result left by an earlier row can't make a later one pass.
        QHostAddress address;
        quint16 port = 0;
        EXPECT_EQ(upnp::ControlPoint::parseOverrideDestination(c.text, &address, &port), c.taken) << c.text;
        // For refused text only the return value is checked; the address and port columns of those
        // rows are fillers.
        if (c.taken) {
            EXPECT_EQ(address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

TEST(ControlPoint, EmptyTargetSendsNothing)
{
    QUdpSocket receiver;
    ASSERT_TRUE(receiver.bind(QHostAddress::LocalHost, 0));
    upnp::ControlPoint controlPoint;
    controlPoint.setSearchDestination(QHostAddress::LocalHost, receiver.localPort());
    EXPECT_FALSE(controlPoint.search(QString(), 5));
    // Nothing should arrive, so a passing run spends the full 300 ms here.
    EXPECT_FALSE(receiver.waitForReadyRead(300));
}
