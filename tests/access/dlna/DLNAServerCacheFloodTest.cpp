// The DLNA server cache while a host on the link announces ever new media
// servers, beside a real one (minidlna), across a network namespace pair:
// minidlna in namespace A; the browser (this binary again) and the
// announcing host (a third process, tests/servers/SsdpChurnHost) in B, the
// host on nine addresses of its own, each announcing ten new servers a second
// with a byebye for the old, for four seconds.
// - During the flood and after it, the cache holds at most 16 records per
//   host and 128 in all, and so does the preferences file, which stays small.
// - The cache is written a few times, not once per server seen.
// - minidlna, recorded before the flood (its sighting older than all of the
//   flood's), stays recorded and listed, and a song of it as a favourite
//   keeps it (id, kind, title and address) is still the same item and is
//   served.
// - A server seen right before the browser goes (as the program ends) is in
//   the file.
// - The next run, searching nowhere and hearing no announcement, lists
//   minidlna through the cache alone, and its song is still found.
#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAObjectCheck.h"
#include "access/dlna/KNDLNACache.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"
#include "platform/upnp/DeviceTable.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/SsdpChurnHost.h"
#include "support/FolderEvents.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>

#include <sys/stat.h>

#include <gtest/gtest.h>

// Named, as this file shares a unity build with others.
namespace dlnacacheflood {

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000000c7");
const QString kServerName = QStringLiteral("VT Cached");
const QString kServerHost = QStringLiteral("169.254.77.1");
const char* const kBrowseMode = "VANTROC_TEST_DLNA_CACHE_FLOOD_BROWSE";
const char* const kHostMode = "VANTROC_TEST_DLNA_CACHE_FLOOD_HOST";
const char* const kFolder = "VANTROC_TEST_DLNA_CACHE_FLOOD_FOLDER";

constexpr int kAddresses = 9;
constexpr int kPerSecond = 10;
constexpr int kFloodMs = 4000;
// The preferences file with the cache full holds some 20 KiB.
constexpr qint64 kPreferencesBound = 48 * 1024;

QString hostAddress(int index)
{
    return QStringLiteral("169.254.67.%1").arg(index + 1);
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

// The line of `path` that begins with `word`, after it; null when none.
QString lineAfter(const QString& path, const QByteArray& word)
{
    for (const QByteArray& line : readFile(path).split('\n'))
        if (line.startsWith(word + ' '))
            return QString::fromUtf8(line.mid(word.size() + 1)).trimmed();
    return QString();
}

QStringList uuidsOf(const QList<KNDLNACacheServerPtr>& servers)
{
    QStringList out;
    for (const auto& server : servers)
        out.append(server->uuid);
    return out;
}

// The cache as the preferences file holds it now.
QList<KNDLNACacheServerPtr> stored()
{
    const QString path = foundation::UserDefaults::standardUserDefaults().filePath();
    foundation::FileWriteQueue::flush(path);
    const QByteArray data = foundation::PropertyList::fromData(readFile(path))
                                .toMap()
                                .value(QStringLiteral("KNDLNACacheKey"))
                                .toByteArray();
    QList<KNDLNACacheServerPtr> out;
    for (const QVariant& each : foundation::KeyedUnarchiver::unarchiveObjectWithData(data).toList())
        if (const auto server = foundation::archivedObjectCast<KNDLNACacheServer>(each))
            out.append(server);
    return out;
}

QHash<QString, int> heldByHost(const QList<KNDLNACacheServerPtr>& servers)
{
    QHash<QString, int> held;
    for (const auto& server : servers)
        ++held[upnp::DeviceTable::hostOf(QUrl(server->urlString))];
    return held;
}

int mostOnOneHost(const QList<KNDLNACacheServerPtr>& servers)
{
    int most = 0;
    for (const int held : heldByHost(servers))
        most = std::max(most, held);
    return most;
}

template <class Fn>
auto offMain(Fn fn)
{
    auto future = std::async(std::launch::async, fn);
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                                120000));
    return future.get();
}

// minidlna's song, as a search lists it (and a favourite keeps it); none
// until minidlna has read its folder.
KNDLNAMediaItemPtr song(KDDLNABrowser& browser)
{
    const QString ip = browser.ipAddressForServerWithUUID(kServer);
    return offMain([&browser, ip] {
        qint32 start = 0;
        QList<KNDLNAMediaItemPtr> items;
        QString error;
        browser.browse(kServer, QStringLiteral("0"), QString(), QStringLiteral("Tone"), &start, items, error, ip);
        for (const KNDLNAMediaItemPtr& item : items)
            if (item->type == KNDLNAMediaItemTypeMusic)
                return item;
        return KNDLNAMediaItemPtr();
    });
}

// Whether the server still has the song as remembered and serves its bytes.
void expectSongServed(KDDLNABrowser& browser, const KNDLNAMediaItem& remembered)
{
    KDDLNAObjectCheck::Remembered kept;
    kept.objectID = remembered.objectID;
    kept.type = remembered.type;
    kept.title = remembered.name;
    kept.address = remembered.url;
    const QString ip = browser.ipAddressForServerWithUUID(kServer);
    EXPECT_EQ(ip, kServerHost);
    EXPECT_EQ(offMain([ip, kept] { return KDDLNAObjectCheck::check(kServer, ip, kept); }),
              KDDLNAObjectCheck::Verdict::same);
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(remembered.url)};
    request.setRawHeader("Range", "bytes=0-4095");
    QNetworkReply* reply = network.get(request);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 60000));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    EXPECT_TRUE(status == 200 || status == 206) << status << " " << reply->errorString().toStdString();
    EXPECT_GT(reply->readAll().size(), 0);
    reply->deleteLater();
}

} // namespace

// The announcing host, run in namespace B by the test below: floods once the
// file "go" exists in the folder, and announces one more server once "one
// more" exists.
TEST(DLNACacheFloodHostChild, Serves)
{
    const QString addresses = qEnvironmentVariable(kHostMode);
    if (addresses.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    const QDir folder(qEnvironmentVariable(kFolder));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.exists(QStringLiteral("go")); }, 240000));
    SsdpChurnHost host;
    ASSERT_TRUE(host.start(addresses.split(QLatin1Char(',')), kPerSecond));
    QTest::qWait(kFloodMs);
    host.stop();
    say("DONE " + QByteArray::number(host.announced()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return folder.exists(QStringLiteral("one more")); }, 240000));
    say("LAST " + host.announceOne().toUtf8());
    // Serving descriptions for the next run's checks until stopped.
    QTest::qWait(240000);
}

// The browser, run in namespace B by the test below.
TEST(DLNACacheFloodBrowseChild, KeepsTheCacheBoundedAndTheServerKnown)
{
    if (qEnvironmentVariableIsEmpty(kBrowseMode))
        GTEST_SKIP() << "only run as a child in a network namespace";
    const QDir folder(qEnvironmentVariable(kFolder));
    const QString hostLog = folder.filePath(QStringLiteral("host.log"));
    // Searches every 3 s, so that minidlna answers soon after it starts.
    upnp::ControlPoint::setDefaultIntervals(3000, 0, 0);
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.uuidForServerWithName(kServerName) == kServer; }, 90000))
        << "minidlna was never listed";
    KNDLNAMediaItemPtr remembered;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (remembered = song(browser)) != nullptr; }, 90000))
        << "minidlna never listed its song";

    // What the cache and the preferences file hold, while the flood comes and after.
    const QString preferences = foundation::UserDefaults::standardUserDefaults().filePath();
    testsupport::FolderEvents events(QFileInfo(preferences).absolutePath());
    std::atomic<bool> sampling{true};
    std::atomic<qint64> largestFile{0};
    std::thread fileSampler([&] {
        while (sampling) {
            struct stat status {};
            if (::stat(QFile::encodeName(preferences).constData(), &status) == 0)
                largestFile = std::max<qint64>(largestFile, status.st_size);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    qsizetype mostRecords = 0;
    int mostOnAHost = 0;
    QStringList last;
    QElapsedTimer sinceChange;
    sinceChange.start();
    QTimer cacheSampler;
    QObject::connect(&cacheSampler, &QTimer::timeout, [&] {
        const QList<KNDLNACacheServerPtr> now = browser.dlnaCache().allServers();
        mostRecords = std::max(mostRecords, now.size());
        mostOnAHost = std::max(mostOnAHost, mostOnOneHost(now));
        if (uuidsOf(now) != last) {
            last = uuidsOf(now);
            sinceChange.restart();
        }
    });
    cacheSampler.start(20);

    QElapsedTimer flood;
    flood.start();
    QFile(folder.filePath(QStringLiteral("go"))).open(QIODevice::WriteOnly);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lineAfter(hostLog, "DONE").isNull(); }, 60000));
    // Until every server announced has been taken in and the cache saved.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return sinceChange.elapsed() > 2000 && uuidsOf(stored()) == uuidsOf(browser.dlnaCache().allServers()); },
        180000))
        << "the cache did not settle";
    const qint64 floodMs = flood.elapsed();
    cacheSampler.stop();
    sampling = false;
    fileSampler.join();

    const QList<KNDLNACacheServerPtr> cached = browser.dlnaCache().allServers();
    const int writes = events.replaced(QFileInfo(preferences).fileName());
    say("servers announced " + lineAfter(hostLog, "DONE").toUtf8() + ", cached at most " + QByteArray::number(mostRecords)
        + " (" + QByteArray::number(mostOnAHost) + " on one host), preferences at most "
        + QByteArray::number(largestFile) + " bytes, " + QByteArray::number(writes) + " writes in "
        + QByteArray::number(floodMs) + " ms");
    EXPECT_LE(mostRecords, KNDLNACache::kMaxServers);
    EXPECT_LE(mostOnAHost, KNDLNACache::kMaxServersPerHost);
    EXPECT_LT(largestFile, kPreferencesBound);
    // The flood did reach the cache's bounds: more hosts than its size holds
    // at a full share, each at most at a share.
    const QHash<QString, int> held = heldByHost(cached);
    for (int i = 0; i < kAddresses; ++i)
        EXPECT_GE(held.value(hostAddress(i)), KNDLNACache::kMaxServersPerHost / 2) << hostAddress(i).toStdString();
    EXPECT_EQ(cached.size(), KNDLNACache::kMaxServers);
    // A write at most every few seconds, not one per server seen.
    EXPECT_LE(writes, 2 + floodMs / KNDLNACache::kSaveDelayMs);

    // minidlna's record and listing stayed, and its song is still its song.
    EXPECT_EQ(held.value(kServerHost), 1);
    EXPECT_TRUE(uuidsOf(stored()).contains(kServer));
    EXPECT_EQ(browser.uuidForServerWithName(kServerName), kServer);
    expectSongServed(browser, *remembered);

    // A server seen right before the program ends is saved as it ends.
    QFile(folder.filePath(QStringLiteral("one more"))).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lineAfter(hostLog, "LAST").isNull(); }, 60000));
    const QString lastOne = lineAfter(hostLog, "LAST");
    ASSERT_TRUE(QTest::qWaitFor([&] { return uuidsOf(browser.dlnaCache().allServers()).contains(lastOne); }, 60000));
    KDDLNABrowser::resetShared();
    EXPECT_TRUE(uuidsOf(stored()).contains(lastOne));

    // The next run hears nothing and searches nowhere: minidlna comes back
    // through its cached address alone.
    foundation::UserDefaults::resetStandardUserDefaults();
    upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, 9);
    KDDLNABrowser& next = KDDLNABrowser::shared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return next.uuidForServerWithName(kServerName) == kServer; }, 90000))
        << "minidlna did not come back through the cache";
    if (next.isOnlineServerWithUUID(kServer))
        expectSongServed(next, *remembered);
    KDDLNABrowser::resetShared();
}

TEST(DLNACacheFlood, AHostAnnouncingNewServersLeavesTheCacheBoundedAndTheServerKnown)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QStringList addresses;
    for (int i = 0; i < kAddresses; ++i) {
        addresses.append(hostAddress(i));
        ASSERT_TRUE(pair.addAddress(NetnsPair::B, addresses.last())) << pair.error().toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(media + QStringLiteral("/Tunes")));
    ASSERT_TRUE(QFile::copy(fixtures::tone(440, 6), media + QStringLiteral("/Tunes/tone.mp3")));
    QFile::setPermissions(dir.path(), QFile::permissions(dir.path()) | QFileDevice::ExeOther | QFileDevice::ReadOther);
    const QString peersLog = dir.filePath(QStringLiteral("peers.log"));
    ASSERT_GT(pair.start(NetnsPair::A,
                         dlnapeers::miniDlna(dir.filePath(QStringLiteral("minidlna")), pair.interfaceName(NetnsPair::A),
                                             8200, kServer, kServerName, media),
                         peersLog),
              0);
    const QString folder = dir.filePath(QStringLiteral("steps"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_GT(pair.start(NetnsPair::B,
                         {QStringLiteral("/usr/bin/env"),
                          QString::fromLatin1(kHostMode) + QLatin1Char('=') + addresses.join(QLatin1Char(',')),
                          QString::fromLatin1(kFolder) + QLatin1Char('=') + folder,
                          QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=DLNACacheFloodHostChild.*")},
                         folder + QStringLiteral("/host.log")),
              0);
    const dlnapeers::ChildRun run = dlnapeers::runChild(
        pair,
        {QString::fromLatin1(kBrowseMode) + QStringLiteral("=1"), QString::fromLatin1(kFolder) + QLatin1Char('=') + folder},
        QStringLiteral("DLNACacheFloodBrowseChild.*"), dir.filePath(QStringLiteral("browse.log")), 280000);
    for (const QByteArray& line : run.output.split('\n'))
        if (line.startsWith("servers announced"))
            say(line);
    EXPECT_TRUE(run.passed) << run.output.right(8000).toStdString();
    if (!run.passed)
        std::printf("%s\n%s\n", readFile(folder + QStringLiteral("/host.log")).right(2000).constData(),
                    readFile(peersLog).right(2000).constData());
}

} // namespace dlnacacheflood
