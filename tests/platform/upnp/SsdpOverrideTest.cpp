// VANTROC_SSDP_DESTINATION seen from outside, in a network namespace of the
// test's own (the override is read once per process, so each value gets a
// child process): a form that is taken sends the search to loopback, and no
// form, taken or refused (a host name included), puts anything on the link,
// where the neighbouring namespace captures every packet.
#include "platform/upnp/ControlPoint.h"
#include "servers/NetnsPair.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char* const kWatchNamespace = "VANTROC_TEST_SSDP_WATCH_NETNS";
const char* const kWatchInterface = "VANTROC_TEST_SSDP_WATCH_LINK";
const char* const kExpectLoopback = "VANTROC_TEST_SSDP_REACHES";
constexpr quint16 kLoopbackPort = 41900;

bool enableLoopbackIpv6()
{
    QFile file(QStringLiteral("/proc/sys/net/ipv6/conf/lo/disable_ipv6"));
    if (!file.open(QIODevice::WriteOnly) || file.write("0") != 1)
        return false;
    file.close();
    QUdpSocket probe;
    for (int i = 0; i < 100; ++i) {
        if (probe.bind(QHostAddress::LocalHostIPv6, 0))
            return true;
        QThread::msleep(20);
    }
    return false;
}

} // namespace

// Run inside the test's namespace by the test below, one process per value.
TEST(SsdpOverrideChild, SearchesGoToTheOverrideOrNowhere)
{
    const QString watchNamespace = qEnvironmentVariable(kWatchNamespace);
    if (watchNamespace.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const QString reaches = qEnvironmentVariable(kExpectLoopback); // "4", "6", "group" or empty
    ASSERT_TRUE(enableLoopbackIpv6());
    QUdpSocket loopback;
    ASSERT_TRUE(loopback.bind(reaches == QLatin1String("6") ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost,
                              kLoopbackPort));
    const int watch = NetnsPair::captureIn(watchNamespace, qEnvironmentVariable(kWatchInterface));
    ASSERT_GE(watch, 0);

    upnp::ControlPoint controlPoint(QStringLiteral("upnp:rootdevice"));
    controlPoint.start();
    controlPoint.search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), 1);
    const QStringList onLink = NetnsPair::udpDestinations(NetnsPair::readDatagrams(watch, 1000));
    ::close(watch);
    if (reaches == QLatin1String("group")) {
        EXPECT_TRUE(onLink.contains(QStringLiteral("239.255.255.250:1900")))
            << "the capture saw no search: it would see none for the other values either";
        return;
    }
    EXPECT_TRUE(onLink.isEmpty()) << onLink.join(QLatin1Char(' ')).toStdString();
    const bool reached = loopback.hasPendingDatagrams() || loopback.waitForReadyRead(500);
    EXPECT_EQ(reached, !reaches.isEmpty());
}

TEST(SsdpOverride, NeverFallsBackToTheGroup)
{
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    const QString port = QString::number(kLoopbackPort);
    const struct {
        QString value;
        const char* reaches;
    } cases[] = {
        {QString(), "group"}, // no override: the group, as on a real network
        {QStringLiteral("127.0.0.1:") + port, "4"},
        {QStringLiteral("localhost:") + port, ""}, // names are not resolved
        {QStringLiteral("[::1]:") + port, "6"},
        {QStringLiteral("garbage"), ""},
        {QStringLiteral("127.0.0.1"), ""},
        {QStringLiteral("::1:") + port, ""},
        {QStringLiteral("169.254.77.2:") + port, ""}, // not this machine
        {QStringLiteral("no-such-name.invalid:") + port, ""},
    };
    for (const auto& c : cases) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kWatchNamespace), pair.name(NetnsPair::B));
        environment.insert(QString::fromLatin1(kWatchInterface), pair.interfaceName(NetnsPair::B));
        environment.insert(QString::fromLatin1(kExpectLoopback), QString::fromLatin1(c.reaches));
        environment.insert(QStringLiteral("VANTROC_SSDP_DESTINATION"), c.value);
        const NetnsPair::Result result = pair.run(
            NetnsPair::A, {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=SsdpOverrideChild.*")},
            environment, 60000);
        EXPECT_EQ(result.exitCode, 0) << c.value.toStdString() << "\n"
                                      << result.output.toStdString() << result.errors.toStdString();
        EXPECT_TRUE(result.output.contains("[  PASSED  ] 1 test")) << c.value.toStdString();
    }
}
