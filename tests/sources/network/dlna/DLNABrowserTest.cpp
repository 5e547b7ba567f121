// The DLNA browser's start: created only as its flag says, the flag set and
// stored at the first creation, and the two SSDP searches of a soft refresh
// (received on the loopback interface; nothing goes to the multicast group).
#include "sources/network/dlna/KDDLNABrowser.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

bool storedFlag()
{
    // What a later launch reads: the file, not the values in memory.
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    return onDisk.boolForKey(QStringLiteral("KDDLNABrowserInited"));
}

QMap<QByteArray, QByteArray> headersOf(const QByteArray& datagram)
{
    QMap<QByteArray, QByteArray> headers;
    const QList<QByteArray> lines = datagram.split('\n');
    headers.insert("START", lines.value(0).trimmed());
    for (const QByteArray& raw : lines.mid(1)) {
        const QByteArray line = raw.trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toUpper(), line.mid(colon + 1).trimmed());
    }
    return headers;
}

class DLNABrowserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_receiver.bind(QHostAddress::LocalHost, 0));
        upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, m_receiver.localPort());
    }
    void TearDown() override { KDDLNABrowser::resetShared(); }

    QList<QByteArray> receive(int count, int limitMs = 10000)
    {
        QList<QByteArray> got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < limitMs) {
            if (!m_receiver.hasPendingDatagrams())
                m_receiver.waitForReadyRead(50);
            while (m_receiver.hasPendingDatagrams())
                got.append(m_receiver.receiveDatagram().data());
        }
        return got;
    }

    testsupport::TestHome m_home;
    QUdpSocket m_receiver;
};

} // namespace

TEST_F(DLNABrowserTest, InitSharedCreatesTheBrowserOnlyWhenTheFlagIsSet)
{
    KDDLNABrowser::initShared();
    EXPECT_FALSE(KDDLNABrowser::hasShared());
    EXPECT_FALSE(storedFlag());

    foundation::UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("KDDLNABrowserInited"));
    KDDLNABrowser::initShared();
    EXPECT_TRUE(KDDLNABrowser::hasShared());
}

TEST_F(DLNABrowserTest, FirstCreationSetsAndStoresTheFlagAndSendsNothing)
{
    ASSERT_FALSE(storedFlag());
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    EXPECT_TRUE(storedFlag());
    EXPECT_EQ(&KDDLNABrowser::shared(), &browser);
    EXPECT_TRUE(receive(1, 500).isEmpty());

    // A later run starts it at launch.
    KDDLNABrowser::resetShared();
    foundation::UserDefaults::resetStandardUserDefaults();
    KDDLNABrowser::initShared();
    EXPECT_TRUE(KDDLNABrowser::hasShared());
}

TEST_F(DLNABrowserTest, SoftRefreshSearchesForRootDevicesThenMediaServers)
{
    KDDLNABrowser::shared().softRefresh();
    const QList<QByteArray> got = receive(2);
    ASSERT_EQ(got.size(), 2);
    const QByteArray host = "127.0.0.1:" + QByteArray::number(m_receiver.localPort());
    const QByteArray targets[] = {"upnp:rootdevice", "urn:schemas-upnp-org:device:MediaServer:1"};
    for (int i = 0; i < 2; ++i) {
        const auto headers = headersOf(got[i]);
        EXPECT_EQ(headers.value("START"), "M-SEARCH * HTTP/1.1") << i;
        EXPECT_EQ(headers.value("ST"), targets[i]) << i;
        EXPECT_EQ(headers.value("MX"), "5") << i;
        EXPECT_EQ(headers.value("MAN"), "\"ssdp:discover\"") << i;
        EXPECT_EQ(headers.value("HOST"), host) << i;
    }
}
