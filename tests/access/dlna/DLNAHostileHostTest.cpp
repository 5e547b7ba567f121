// The DLNA browser against a hostile host on the link and a real media server
// (minidlna), across a network namespace pair: minidlna in namespace A, the
// browser in namespace B as a process of its own (the test binary again), and
// the hostile host as a third process in B answering from addresses of its
// own on B's veth end (169.254.66.x; on A's end minidlna would announce from
// them too). The hostile host announces its devices to the SSDP group every
// second.
// - A host announcing the real server's UUID first, with a description of its
//   own, does not keep the real server out: minidlna, started once the
//   impostor is listed, is listed beside it and answers a browse; and the
//   server cache keeps no address for the UUID two hosts gave.
// - A host flooding from nine addresses (630 servers and 198 descriptions of
//   4 MiB that stall at their end) gets at most 16 servers listed per address
//   and 128 in all, and the browser's peak memory stays within a generous
//   bound. Once the list is full, four more addresses take every description
//   download with descriptions that stall; minidlna, started then, is still
//   listed and answers a browse.
#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KNDLNACache.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "support/ProcessMemory.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>
#include <future>

#include <gtest/gtest.h>

// Named, as this file shares a unity build with others.
namespace dlnahostile {

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000000a1");
const QString kServerName = QStringLiteral("VT Media");
const QString kImpostorName = QStringLiteral("Impostor");
const char* const kBrowseMode = "VANTROC_TEST_DLNA_HOSTILE_BROWSE";
const char* const kHostMode = "VANTROC_TEST_DLNA_HOSTILE_HOST";
const char* const kHostAddresses = "VANTROC_TEST_DLNA_HOSTILE_ADDRESSES";

const char* const kStallFile = "VANTROC_TEST_DLNA_HOSTILE_STALL_FILE";

// The flood, per address of the flooding host: servers with small
// descriptions and descriptions of 4 MiB that stall at their end, each
// address serving on kPorts ports, so that the browser can read from it on
// many connections at once. Once the list is full, kStallingAddresses more
// addresses announce servers whose descriptions stall at their start, until
// they hold every description download the browser allows.
constexpr int kFloodAddresses = 9;
constexpr int kStallingAddresses = 4;
constexpr int kSmallPerAddress = 70;
constexpr int kBigPerAddress = 22;
constexpr int kStallingPerAddress = 8;
constexpr int kPorts = 4;
// Description downloads the browser runs at once.
constexpr int kDownloadsAllowed = 16;
constexpr qint64 kBigBytes = 4 * 1024 * 1024;
constexpr qint64 kMiB = 1024 * 1024;

QString hostileAddress(int index)
{
    return QStringLiteral("169.254.66.%1").arg(index + 1);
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

bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    return QTest::qWaitFor(done, limitMs);
}

QByteArray description(const QString& uuid, const QString& name)
{
    return QStringLiteral("<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                          "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
                          "<deviceType>urn:schemas-upnp-org:device:MediaServer:1</deviceType>"
                          "<friendlyName>%1</friendlyName><UDN>uuid:%2</UDN><serviceList><service>"
                          "<serviceType>urn:schemas-upnp-org:service:ContentDirectory:1</serviceType>"
                          "<serviceId>urn:upnp-org:serviceId:ContentDirectory</serviceId>"
                          "<controlURL>/control</controlURL><eventSubURL>/event</eventSubURL>"
                          "<SCPDURL>/scpd.xml</SCPDURL></service></serviceList></device></root>\n")
        .arg(name, uuid)
        .toUtf8();
}

// The hostile host: on each of its addresses an HTTP server on kPorts ports
// and a socket announcing its devices to the SSDP group every second.
// "spoof": one server with the real server's UUID and a name of its own;
// "flood": the flood above, the stalling addresses (the last
// kStallingAddresses) joining in once `stallFile` exists.
class HostileHost : public QObject {
public:
    bool start(const QStringList& addresses, const QString& mode, const QString& stallFile)
    {
        m_flood = mode == QLatin1String("flood");
        m_stallFile = stallFile;
        for (const QString& address : addresses) {
            Host host;
            host.address = QHostAddress(address);
            host.stalling = m_flood && m_hosts.size() >= kFloodAddresses;
            host.announcer = new QUdpSocket(this);
            if (!host.announcer->bind(host.address, 0))
                return false;
            for (int p = 0; p < kPorts; ++p) {
                auto* server = new QTcpServer(this);
                if (!server->listen(host.address, 0))
                    return false;
                connect(server, &QTcpServer::newConnection, this, [this, server] { accept(server); });
                host.ports.append(server->serverPort());
            }
            m_hosts.append(host);
        }
        connect(&m_timer, &QTimer::timeout, this, &HostileHost::announce);
        m_timer.start(1000);
        announce();
        return true;
    }

private:
    struct Host {
        QHostAddress address;
        bool stalling = false;
        QUdpSocket* announcer = nullptr;
        QList<quint16> ports;
    };

    void send(const Host& host, const QString& uuid, const QString& path, int n)
    {
        const QByteArray location =
            QStringLiteral("http://%1:%2%3").arg(host.address.toString()).arg(host.ports[n % kPorts]).arg(path).toUtf8();
        const QByteArray notify = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
                                  "LOCATION: " + location + "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\n"
                                  "SERVER: Linux UPnP/1.0 X/1\r\nUSN: uuid:" + uuid.toUtf8() + "::upnp:rootdevice\r\n\r\n";
        host.announcer->writeDatagram(notify, QHostAddress(QStringLiteral("239.255.255.250")), 1900);
    }

    // Every address in turn: a host on several addresses sends from all of them at once.
    void announce()
    {
        if (!m_flood) {
            for (const Host& host : std::as_const(m_hosts))
                send(host, kServer, QStringLiteral("/spoof.xml"), 0);
            return;
        }
        const bool stallNow = QFile::exists(m_stallFile);
        const struct {
            const char* kind;
            int count;
            bool stalling;
        } kinds[] = {{"small", kSmallPerAddress, false}, {"big", kBigPerAddress, false}, {"stall", kStallingPerAddress, true}};
        for (const auto& kind : kinds)
            for (int n = 0; n < kind.count; ++n)
                for (int h = 0; h < m_hosts.size(); ++h)
                    if (m_hosts[h].stalling == kind.stalling && (stallNow || !kind.stalling))
                        send(m_hosts[h], QStringLiteral("%1-%2-%3").arg(QLatin1String(kind.kind)).arg(h).arg(n),
                             QStringLiteral("/%1-%2.xml").arg(QLatin1String(kind.kind)).arg(n), n);
    }

    void accept(QTcpServer* server)
    {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            auto head = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                *head += socket->readAll();
                if (!head->contains("\r\n\r\n"))
                    return;
                disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                answer(socket, head->left(head->indexOf("\r\n")).split(' ').value(1));
            });
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& path)
    {
        // One request a connection.
        const auto head = [](qint64 length) {
            return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                + QByteArray::number(length) + "\r\n\r\n";
        };
        const auto whole = [&](const QByteArray& body) {
            socket->write(head(body.size()) + body);
            socket->disconnectFromHost();
        };
        if (path == "/spoof.xml") {
            whole(description(kServer, kImpostorName));
        } else if (m_flood && path.startsWith("/small-")) {
            const QString n = QString::fromLatin1(path.mid(7).chopped(4));
            const int h = hostIndex(socket->localAddress());
            whole(description(QStringLiteral("small-%1-%2").arg(h).arg(n), QStringLiteral("Flood %1-%2").arg(h).arg(n)));
        } else if (m_flood && path.startsWith("/big-")) {
            // 4 MiB of a body one byte longer, written as the socket drains,
            // and then nothing: the reader holds what it read until it gives up.
            socket->write(head(kBigBytes + 1));
            auto left = std::make_shared<qint64>(kBigBytes);
            const auto more = [socket, left] {
                static const QByteArray chunk(64 * 1024, ' ');
                while (*left > 0 && socket->bytesToWrite() < 256 * 1024) {
                    const qint64 n = std::min<qint64>(*left, chunk.size());
                    socket->write(chunk.constData(), n);
                    *left -= n;
                }
            };
            connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        } else if (m_flood && path.startsWith("/stall-")) {
            socket->write(head(100000) + QByteArray(1024, ' '));
            ++m_stalled;
            connect(socket, &QObject::destroyed, this, [this] { --m_stalled; });
            if (m_stalled >= kDownloadsAllowed && !m_holding) {
                m_holding = true;
                say("HOLDING");
            }
        } else {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    int hostIndex(const QHostAddress& address) const
    {
        for (int h = 0; h < m_hosts.size(); ++h)
            if (m_hosts[h].address.isEqual(address, QHostAddress::TolerantConversion))
                return h;
        return -1;
    }

    QList<Host> m_hosts;
    QTimer m_timer;
    QString m_stallFile;
    bool m_flood = false;
    int m_stalled = 0;
    bool m_holding = false;
};

struct Page {
    qint32 result = -2;
    int items = 0;
    QString error;
};

// The first page of the root container of the server known by `id`, read off the main thread.
Page rootPage(const QString& id)
{
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    const QString ip = browser.ipAddressForServerWithUUID(id);
    auto future = std::async(std::launch::async, [&browser, id, ip] {
        Page page;
        qint32 start = 0;
        QList<KNDLNAMediaItemPtr> items;
        page.result = browser.browse(id, QStringLiteral("0"), QString(), QString(), &start, items, page.error, ip);
        page.items = int(items.size());
        return page;
    });
    waitUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }, 60000);
    return future.get();
}

// Runs the browsing child and the hostile host in namespace B, starts
// minidlna in A once the hostile host has done its part, and checks that the
// child passed.
void runAgainstHostileHost(const QString& mode, int addresses)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QStringList hostile;
    for (int i = 0; i < addresses; ++i) {
        hostile.append(hostileAddress(i));
        ASSERT_TRUE(pair.addAddress(NetnsPair::B, hostile.last())) << pair.error().toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString browseLog = dir.filePath(QStringLiteral("browse.log"));
    const pid_t browse = pair.start(
        NetnsPair::B,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
         QString::fromLatin1(kBrowseMode) + QLatin1Char('=') + mode, QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=DLNAHostileBrowseChild.*")},
        browseLog);
    ASSERT_GT(browse, 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(browseLog).contains("READY"); }, 30000))
        << readFile(browseLog).toStdString();
    const QString hostLog = dir.filePath(QStringLiteral("hostile.log"));
    const QString stallFile = dir.filePath(QStringLiteral("stall"));
    ASSERT_GT(pair.start(NetnsPair::B,
                         {QStringLiteral("/usr/bin/env"), QString::fromLatin1(kHostMode) + QLatin1Char('=') + mode,
                          QString::fromLatin1(kHostAddresses) + QLatin1Char('=') + hostile.join(QLatin1Char(',')),
                          QString::fromLatin1(kStallFile) + QLatin1Char('=') + stallFile,
                          QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=DLNAHostileHostChild.*")},
                         hostLog),
              0);
    const auto logs = [&] { return (readFile(browseLog) + readFile(hostLog)).toStdString(); };
    bool holding = true;
    if (mode == QLatin1String("spoof")) {
        ASSERT_TRUE(waitUntil([&] { return readFile(browseLog).contains("IMPOSTOR-LISTED"); }, 90000)) << logs();
    } else {
        // The list is full; then the stalling addresses take every download
        // (a browser overwhelmed by the flood may never read theirs).
        ASSERT_TRUE(waitUntil([&] { return readFile(browseLog).contains("FULL"); }, 90000)) << logs();
        QFile stall(stallFile);
        ASSERT_TRUE(stall.open(QIODevice::WriteOnly));
        stall.close();
        holding = waitUntil([&] { return readFile(hostLog).contains("HOLDING"); }, 30000);
    }
    const QString media = dir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media));
    const QString peersLog = dir.filePath(QStringLiteral("peers.log"));
    ASSERT_GT(pair.start(NetnsPair::A,
                         dlnapeers::miniDlna(dir.filePath(QStringLiteral("minidlna")), pair.interfaceName(NetnsPair::A),
                                             8200, kServer, kServerName, media),
                         peersLog),
              0);
    EXPECT_TRUE(testservers::reap(browse, 240000));
    const QByteArray output = readFile(browseLog);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(8000).toStdString();
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith("FULL") || line.startsWith("servers "))
            say(line);
    EXPECT_TRUE(holding) << "the stalling addresses never held every description download";
    if (::testing::Test::HasFailure())
        std::printf("%s\n%s\n", readFile(hostLog).right(2000).constData(), readFile(peersLog).right(2000).constData());
}

} // namespace

// The hostile host, run in namespace B by the tests below until they stop it.
TEST(DLNAHostileHostChild, Serves)
{
    const QString mode = qEnvironmentVariable(kHostMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    HostileHost host;
    ASSERT_TRUE(host.start(qEnvironmentVariable(kHostAddresses).split(QLatin1Char(',')), mode,
                           qEnvironmentVariable(kStallFile)));
    say("SERVING");
    QTest::qWait(270000);
}

// The browser, run in namespace B by the tests below.
TEST(DLNAHostileBrowseChild, KeepsTheRealServer)
{
    const QString mode = qEnvironmentVariable(kBrowseMode);
    if (mode.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    // Searches every 3 s, so that the server answers soon after it starts.
    upnp::ControlPoint::setDefaultIntervals(3000, 0, 0);
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    const auto serversOn = [&](const QString& address) {
        int count = 0;
        for (const KNDLNAMediaServerPtr& server : browser.mediaServers())
            count += server->ipAddress() == address ? 1 : 0;
        return count;
    };
    QTest::qWait(1000);
    ASSERT_TRUE(processmemory::resetPeak());
    const qint64 before = processmemory::peakResident();
    ASSERT_GT(before, 0);
    say("READY");

    if (mode == QLatin1String("spoof")) {
        ASSERT_TRUE(waitUntil([&] { return browser.nameForServerWithUUID(kServer) == kImpostorName; }, 60000));
        say("IMPOSTOR-LISTED");
        // minidlna starts now and announces the same UUID.
        ASSERT_TRUE(waitUntil([&] { return !browser.uuidForServerWithName(kServerName).isEmpty(); }, 90000))
            << "the real server was never listed";
        const QString id = browser.uuidForServerWithName(kServerName);
        EXPECT_NE(id, kServer);
        EXPECT_EQ(browser.ipAddressForServerWithUUID(id), QStringLiteral("169.254.77.1"));
        EXPECT_EQ(browser.nameForServerWithUUID(kServer), kImpostorName);
        const Page page = rootPage(id);
        EXPECT_GE(page.result, 0) << page.error.toStdString();
        EXPECT_GT(page.items, 0);
        // A later run finds no address for the UUID two hosts gave.
        KDDLNABrowser::resetShared();
        foundation::UserDefaults::resetStandardUserDefaults();
        KNDLNACache later;
        for (const KNDLNACacheServerPtr& server : later.allServers())
            EXPECT_NE(server->uuid, kServer) << server->description().toStdString();
        return;
    }

    ASSERT_EQ(mode, QStringLiteral("flood"));
    QElapsedTimer filling;
    filling.start();
    waitUntil([&] { return browser.mediaServers().size() >= 128; }, 60000);
    say(QByteArray("FULL after ") + QByteArray::number(filling.elapsed()) + " ms: "
        + QByteArray::number(browser.mediaServers().size()) + " servers");
    // The stalling addresses come, and then minidlna, while the flood goes on.
    EXPECT_TRUE(waitUntil([&] { return !browser.uuidForServerWithName(kServerName).isEmpty(); }, 90000))
        << "the real server was never listed";
    QTest::qWait(5000);
    const QString id = browser.uuidForServerWithName(kServerName);
    EXPECT_FALSE(id.isEmpty());
    EXPECT_LE(browser.mediaServers().size(), 128);
    int flood = 0;
    for (int i = 0; i < kFloodAddresses; ++i) {
        EXPECT_LE(serversOn(hostileAddress(i)), 16) << hostileAddress(i).toStdString();
        flood += serversOn(hostileAddress(i));
    }
    EXPECT_GT(flood, 64); // the flood did fill the list
    for (int i = kFloodAddresses; i < kFloodAddresses + kStallingAddresses; ++i)
        EXPECT_EQ(serversOn(hostileAddress(i)), 0) << hostileAddress(i).toStdString();
    if (!id.isEmpty()) {
        const Page page = rootPage(id);
        EXPECT_GE(page.result, 0) << page.error.toStdString();
    }
    const qint64 growth = processmemory::peakResident() - before;
    say("servers " + QByteArray::number(browser.mediaServers().size()) + ", of the flood " + QByteArray::number(flood)
        + ", peak memory grew by " + QByteArray::number(growth / kMiB) + " MiB");
    EXPECT_LT(growth, (processmemory::underAddressSanitizer ? 600 : 300) * kMiB)
        << "the peak grew by " << growth / kMiB << " MiB";
    KDDLNABrowser::resetShared();
}

TEST(DLNAHostileHost, AHostGivingTheServersUuidFirstDoesNotKeepItOut)
{
    runAgainstHostileHost(QStringLiteral("spoof"), 1);
}

TEST(DLNAHostileHost, AFloodFromOneHostLeavesTheServerListedInBoundedMemory)
{
    runAgainstHostileHost(QStringLiteral("flood"), kFloodAddresses + kStallingAddresses);
}

} // namespace dlnahostile
