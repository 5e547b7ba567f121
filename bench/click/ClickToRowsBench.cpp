// A click on a folder row of a server's browse screen until the pushed list is
// complete: the loader reports done and the collection view holds and has
// laid out every row. The screens are the program's own (the main screen's
// column stack, the server's browse column), offscreen; the folders hold
// 10,000 entries. Each figure stands beside its protocol's anchor in the same
// run, alternating, medians compared (goal: at most 1.5 times each anchor):
//  - FTP (pyftpdlib on loopback): curl's LIST of the same folder;
//  - SMB (smbd on loopback, SMB3): `smbclient ls` of the same folder;
//  - DLNA (minidlna in one namespace of a veth pair, the screens in the
//    other; needs root): curl sending the same Browse requests, page after
//    page, over one connection.
// curl is timed by its own per-transfer clock (its process start left out);
// its process time is printed too. smbclient has no such clock: its process
// time is the anchor.
//   build/bench/bench_click [rounds] [ftp] [smb] [dlna]
#include "BrowseRequests.h"
#include "CurlTiming.h"
#include "NamespaceBench.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/KDCustomServersList.h"
#include "app/KDHierarchyColumn.h"
#include "app/KDHierarchyHolder.h"
#include "app/KDShadowView.h"
#include "browser/KDCollectionView.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/MediaBrowser.h"
#include "platform/upnp/Soap.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "settings/KDDLNASettings.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "support/FakeKeychainStore.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kEntries = 10000;
constexpr int kWaitMs = 120000;
const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000b3c41");
const QString kContainer = QStringLiteral("Items10000");

KDPlainCollectionViewHolder* topList(const KDHierarchyHolder& stack)
{
    if (stack.columns().isEmpty())
        return nullptr;
    return qobject_cast<KDPlainCollectionViewHolder*>(stack.columns().constLast()->collectionView());
}

int rowNamed(const KDPlainCollectionViewHolder* list, const QString& name)
{
    const auto& rows = list->displayArray();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i]->value() && rows[i]->value()->name() == name)
            return i;
    return -1;
}

// Runs the event loop as the program does, sleeping while nothing comes,
// until `done` (looked at after every event, and at least every 5 ms).
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// One round: a main window's column stack whose home column is `home` (the
// server's browse screen), shown; once it lists `folder`, the seconds from
// the click on that row until the pushed column's list is complete with
// `rows` rows. Negative when it failed.
double clickSeconds(const KDColumnProvider& home, const QString& folder, qsizetype rows)
{
    QWidget window;
    window.resize(1024, 768);
    auto* stack = new KDHierarchyHolder(QRectF(0, 0, 1024, 768), &window, home);
    window.show();
    KDPlainCollectionViewHolder* list = topList(*stack);
    if (!list || !waitFor([list] { return list->loader()->result() != KDLoaderResultLoading; }, kWaitMs)) {
        std::fprintf(stderr, "the browse screen did not load\n");
        return -1;
    }
    const int index = rowNamed(list, folder);
    if (index < 0) {
        std::fprintf(stderr, "no row %s in the browse screen\n", qPrintable(folder));
        return -1;
    }
    list->collectionView()->layoutIfNeeded();
    QCoreApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    list->didSelectItemAtIndexPath(list->collectionView(), ui::IndexPath{0, index});
    KDPlainCollectionViewHolder* pushed = nullptr;
    const bool complete = waitFor(
        [&] {
            if (stack->columns().size() < 2)
                return false;
            pushed = topList(*stack);
            return pushed && pushed->loader() && pushed->loader()->result() != KDLoaderResultLoading
                && pushed->items().size() >= rows;
        },
        kWaitMs);
    if (!complete || pushed->loader()->result() != KDLoaderResultDone) {
        std::fprintf(stderr, "the folder's list did not complete (%lld rows)\n",
                     pushed ? (long long)pushed->items().size() : -1LL);
        return -1;
    }
    pushed->collectionView()->layoutIfNeeded();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (pushed->items().size() != rows) {
        std::fprintf(stderr, "the folder's list holds %lld rows, not %lld\n", (long long)pushed->items().size(),
                     (long long)rows);
        return -1;
    }
    delete stack;
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seconds;
}

bool makeEntries(const QString& folder, int entries)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < entries; ++i) {
        QFile file(QDir(folder).filePath(QStringLiteral("file %1.mkv").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

void report(const char* what, const std::vector<double>& ours, const char* anchor, const std::vector<double>& theirs)
{
    const double a = nsbench::median(ours);
    const double b = nsbench::median(theirs);
    std::printf("  %-5s click to rows %8.1f ms, %-38s %8.1f ms, ratio %.2f (goal: at most 1.5)\n", what, a * 1000,
                anchor, b * 1000, a / b);
}

// A private home whose manual servers keep their passwords in memory.
struct Home {
    Home()
    {
        foundation::UserDefaults::resetStandardUserDefaults();
        KDCustomServersList::resetShared();
        testsupport::FakeKeychainStore::install();
        KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);
    }
    ~Home() { KDCustomServersList::resetShared(); }
    testsupport::TestHome home;
};

// The uuid of a new manual server of `type`.
QString addServer(qint32 type, const QString& host, const QString& user, const QString& password)
{
    KDCustomServersList::shared().addServerWithType(type, host, QStringLiteral("Bench"), user, password);
    return KDCustomServersList::shared().servers().constLast()->uuid();
}

int ftpRounds(int rounds, int entries)
{
    Home home;
    testservers::FtpServer ftp;
    if (!makeEntries(QDir(ftp.root()).filePath(QStringLiteral("many")), entries) || !ftp.start()) {
        std::fprintf(stderr, "the FTP server did not start\n");
        return 1;
    }
    const QString uuid = addServer(KDCustomServerTypeFTP, ftp.hostField(), testservers::FtpServer::user(),
                                   testservers::FtpServer::password());
    const QStringList curlList{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-u"),
                               testservers::FtpServer::user() + u':' + testservers::FtpServer::password(),
                               QStringLiteral("ftp://%1/many/").arg(ftp.hostField())};
    const KDColumnProvider screen = [uuid](const QRectF& frame) {
        return KDBrowseFTPCommand::commandWithServerUuid(uuid, QString())->controllerWithFrame(frame);
    };
    std::vector<double> click, curlTransfer, curlProcess;
    for (int round = 0; round < rounds; ++round) {
        const benchcurl::Timing curl = benchcurl::run(curlList);
        const double seconds = clickSeconds(screen, QStringLiteral("many"), entries);
        if (!curl.ok() || seconds < 0) {
            std::fprintf(stderr, "round %d failed (curl %.3f, click %.3f)\n", round, curl.transfers, seconds);
            return 1;
        }
        curlTransfer.push_back(curl.transfers);
        curlProcess.push_back(curl.process);
        click.push_back(seconds);
    }
    std::printf("A click on a %d-entry FTP folder until its list is complete, median of %d rounds:\n", entries, rounds);
    report("FTP", click, "curl LIST (its transfer time)", curlTransfer);
    report("", click, "curl LIST (its process)", curlProcess);
    return 0;
}

int smbRounds(int rounds, int entries)
{
    Home home;
    SambaServer smb(SambaServer::Generation::SMB2);
    if (!makeEntries(smb.privatePath() + QStringLiteral("/many"), entries) || !smb.start()) {
        std::fprintf(stderr, "smbd: %s\n", qPrintable(smb.error()));
        return 1;
    }
    const QString uuid = addServer(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:%1/private").arg(smb.port()),
                                   smb.user(), smb.password());
    const QStringList smbclientLs{QStringLiteral("//127.0.0.1/private"), QStringLiteral("-p"), QString::number(smb.port()),
                                  QStringLiteral("-m"), QStringLiteral("SMB3"), QStringLiteral("-U"),
                                  smb.user() + u'%' + smb.password(), QStringLiteral("-c"), QStringLiteral("ls many/*")};
    const KDColumnProvider screen = [uuid](const QRectF& frame) {
        return KDBrowseSMBCommand::commandWithServerUuid(uuid, QString())->controllerWithFrame(frame);
    };
    std::vector<double> click, smbclient;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        QProcess ls;
        ls.start(QStringLiteral("smbclient"), smbclientLs);
        const bool listed = ls.waitForFinished(kWaitMs) && ls.exitCode() == 0
            && ls.readAllStandardOutput().count('\n') >= entries;
        const double lsSeconds = timer.nsecsElapsed() / 1e9;
        const double seconds = clickSeconds(screen, QStringLiteral("many"), entries);
        if (!listed || seconds < 0) {
            std::fprintf(stderr, "round %d failed (smbclient %d, click %.3f)\n", round, int(listed), seconds);
            return 1;
        }
        smbclient.push_back(lsSeconds);
        click.push_back(seconds);
    }
    std::printf("A click on a %d-entry SMB folder until its list is complete, median of %d rounds:\n", entries, rounds);
    report("SMB", click, "smbclient ls (its process)", smbclient);
    return 0;
}

// Objects of `folder` titled `title`, by browsing page after page.
QString childId(KDDLNABrowser& browser, const QString& folder, const QString& title)
{
    qint32 start = 0;
    for (int guard = 0; guard < 1000; ++guard) {
        QList<KNDLNAMediaItemPtr> items;
        QString error;
        const qint32 left = browser.browse(kServer, folder, QString(), QString(), &start, items, error, QString());
        for (const auto& item : items)
            if (item->name == title)
                return item->objectID;
        if (left <= 0)
            break;
    }
    return QString();
}

// The container's size as the server tells it now (minidlna may still be
// reading the files).
qint32 containerSize(KDDLNABrowser& browser, const QString& folder)
{
    qint32 start = 0;
    QList<KNDLNAMediaItemPtr> items;
    QString error;
    const qint32 left = browser.browse(kServer, folder, QString(), QString(), &start, items, error, QString());
    return left < 0 ? -1 : qint32(items.size()) + left;
}

int dlnaChild(int rounds)
{
    testsupport::TestHome home;
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagAuto);
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    if (!waitFor([&] { return browser.isOnlineServerWithUUID(kServer); }, 60000)) {
        std::printf("the server did not appear\n");
        return 1;
    }
    const QString folders = childId(browser, QStringLiteral("0"), QStringLiteral("Browse Folders"));
    const QString container = childId(browser, folders, kContainer);
    QElapsedTimer wait;
    wait.start();
    while (containerSize(browser, container) < kEntries && wait.elapsed() < 1800000)
        nsbench::pump(1000); // minidlna is still reading the files
    if (containerSize(browser, container) != kEntries) {
        std::printf("the container holds %d objects, not %d\n", containerSize(browser, container), kEntries);
        return 1;
    }

    // curl's requests: the description names the control address.
    QNetworkAccessManager nam;
    const QUrl descriptionUrl(browser.mediaServers().first()->descriptionUrl());
    QNetworkReply* reply = nam.get(QNetworkRequest(descriptionUrl));
    waitFor([reply] { return reply->isFinished(); }, kWaitMs);
    const auto device = upnp::parseDeviceDescription(reply->readAll(), descriptionUrl);
    const upnp::ServiceInfo* cd =
        device ? device->service(QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:")) : nullptr;
    if (!cd) {
        std::printf("no ContentDirectory in the description\n");
        return 1;
    }
    QTemporaryDir bodies;
    const QList<benchbrowse::Page> pageList = benchbrowse::pagesOf(container, kEntries);
    const int pages = int(pageList.size());
    const QStringList arguments = benchbrowse::curlArguments(*cd, pageList, bodies);

    const KDColumnProvider dlnaHome = [folders](const QRectF& frame) {
        return KDBrowseDLNACommand::commandWithServerName(QStringLiteral("Bench"), kServer, folders,
                                                          QStringLiteral("Browse Folders"))
            ->controllerWithFrame(frame, QVariant());
    };
    std::vector<double> click, curlTransfer, curlProcess;
    for (int round = 0; round < rounds; ++round) {
        const benchcurl::Timing curl = benchcurl::run(arguments, pages);
        const double seconds = clickSeconds(dlnaHome, kContainer, kEntries);
        if (!curl.ok() || seconds < 0) {
            std::printf("round %d failed (curl %.3f, click %.3f)\n", round, curl.transfers, seconds);
            return 1;
        }
        curlTransfer.push_back(curl.transfers);
        curlProcess.push_back(curl.process);
        click.push_back(seconds);
    }
    std::printf("A click on a %d-object DLNA container until its list is complete, %d per page, median of %d rounds:\n",
                kEntries, upnp::MediaBrowser::kPageSize, rounds);
    report("DLNA", click, "curl, same pages (its transfer time)", curlTransfer);
    report("", click, "curl, same pages (its process)", curlProcess);
    KDDLNABrowser::resetShared();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("VANTROC_NETBIOS_DESTINATION", "127.0.0.1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantroc"));
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--child")))
        return dlnaChild(args.value(args.indexOf(QStringLiteral("--child")) + 1).toInt());
    int rounds = 5;
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args.at(i - 1) != QLatin1String("--entries") && args.at(i).toInt() > 0)
            rounds = args.at(i).toInt();
    // "ftp", "smb", "dlna": only those figures (all three without any).
    const bool all = !args.contains(QStringLiteral("ftp")) && !args.contains(QStringLiteral("smb"))
        && !args.contains(QStringLiteral("dlna"));
    // FTP and SMB at 10,000 and at 100,000 entries (--entries N: that size only).
    QList<int> sizes{kEntries, 10 * kEntries};
    if (const qsizetype at = args.indexOf(QStringLiteral("--entries")); at > 0 && args.value(at + 1).toInt() > 0)
        sizes = {args.value(at + 1).toInt()};
    for (const int entries : sizes) {
        if (all || args.contains(QStringLiteral("ftp")))
            if (const int rc = ftpRounds(rounds, entries))
                return rc;
        if (all || args.contains(QStringLiteral("smb")))
            if (const int rc = smbRounds(rounds, entries))
                return rc;
    }
    if (!all && !args.contains(QStringLiteral("dlna")))
        return 0;
    return nsbench::runPeers(rounds, [](NetnsPair& pair, const QString& folder) {
        if (!dlnapeers::fillFolder(folder + QStringLiteral("/media/") + kContainer, fixtures::mp4(1), kEntries)) {
            std::printf("no media\n");
            return false;
        }
        if (pair.start(NetnsPair::A,
                       dlnapeers::miniDlna(folder + QStringLiteral("/server"), pair.interfaceName(NetnsPair::A), 8200,
                                           kServer, QStringLiteral("Bench"), folder + QStringLiteral("/media")),
                       folder + QStringLiteral("/server.log"))
            <= 0) {
            std::printf("minidlna did not start\n");
            return false;
        }
        return true;
    }, 2400000); // minidlna reads 10,000 videos first
}
