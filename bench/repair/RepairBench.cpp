// "Fix Alias..." of a favourite whose last title is the last entry of a
// 1,000-entry container (root, "Browse Folders", then every page of the
// container: the walk's pages, hand-overs to the main thread, alert lines and
// the store's save) beside curl sending the same Browse requests over one
// connection in the same run (goal: at most 1.3 times curl's time, as its own
// per-transfer clock tells it, its process start left out). minidlna
// serves the container in one namespace of a veth pair; both clients run in
// the other. Needs root.
//   build/bench/bench_repair [rounds]
#include "../BrowseRequests.h"
#include "../CurlTiming.h"
#include "../NamespaceBench.h"

#include "access/dlna/KDDLNABrowser.h"
#include "library/KDDLNAFavoritesAliasFixer.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/MediaBrowser.h"
#include "platform/upnp/Soap.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <future>
#include <vector>

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000f1a51");
const QString kName = QStringLiteral("Bench");
constexpr int kItems = 1000;

// Every child of `folder`, off the main thread.
QList<KNDLNAMediaItemPtr> children(const QString& folder)
{
    return std::async(std::launch::async, [folder] {
        QList<KNDLNAMediaItemPtr> all;
        qint32 start = 0;
        for (int guard = 0; guard < 100; ++guard) {
            QString error;
            if (KDDLNABrowser::shared().browse(kServer, folder, QString(), QString(), &start, all, error, QString()) <= 0)
                break;
        }
        return all;
    }).get();
}

KNDLNAMediaItemPtr named(const QList<KNDLNAMediaItemPtr>& items, const QString& title)
{
    for (const auto& item : items)
        if (item->name == title)
            return item;
    return nullptr;
}

// Seconds from "Fix Alias..." to its "Done"; false when it did not end fixed.
double repairSeconds(const KDMediaInfoPtr& favourite)
{
    // The main thread waits in its event loop, as the program's does; the
    // store's change notification (posted as the repair saves) ends it.
    QEventLoop loop;
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserver(KDFavorites::favoritesChangedNotification(), nullptr,
                       [&loop](const foundation::Notification&) { loop.quit(); }, &loop);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    auto command = KDCommand::command<KDFixDLNAFavoritesAliasCommand>();
    QElapsedTimer timer;
    timer.start();
    command->executeWithMedia(favourite);
    KNAlertController* alert = command->fixer()->alert();
    if (alert)
        loop.exec();
    center.removeObserver(&loop);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (!alert)
        return -1;
    const bool fixed = alert->message().endsWith(QLatin1String("Alias fixed!"));
    alert->performAction(0);
    return fixed ? seconds : -1;
}

// Seconds the same pages take through the browser alone, one after the
// other on one pool thread: the share of the walk that is not the repair's own.
double pagesSeconds(const QList<QPair<QString, int>>& pages)
{
    return std::async(std::launch::async, [&pages] {
        QElapsedTimer timer;
        timer.start();
        for (const auto& [object, first] : pages) {
            qint32 start = first;
            QList<KNDLNAMediaItemPtr> items;
            QString error;
            if (KDDLNABrowser::shared().browse(kServer, object, QString(), QString(), &start, items, error, QString()) < 0)
                return -1.0;
        }
        return timer.nsecsElapsed() / 1e9;
    }).get();
}

int child(int rounds)
{
    testsupport::TestHome home;
    ui::Animation::setAnimationsEnabled(false);
    ui::Window window;
    window.setRootViewController(new ui::ViewController);
    ui::Application::setKeyWindow(&window);
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    QElapsedTimer wait;
    wait.start();
    while (!browser.isOnlineServerWithUUID(kServer) && wait.elapsed() < 60000)
        nsbench::pump(100);
    if (!browser.isOnlineServerWithUUID(kServer)) {
        printf("the server did not appear\n");
        return 1;
    }
    KNDLNAMediaItemPtr folders, items;
    QList<KNDLNAMediaItemPtr> entries;
    wait.restart();
    while (wait.elapsed() < 120000) {
        folders = named(children(QStringLiteral("0")), QStringLiteral("Browse Folders"));
        items = folders ? named(children(folders->objectID), QStringLiteral("Items1000")) : nullptr;
        entries = items ? children(items->objectID) : QList<KNDLNAMediaItemPtr>();
        if (entries.size() == kItems)
            break;
        nsbench::pump(1000); // minidlna is still reading the files
    }
    if (entries.size() != kItems) {
        printf("the container holds %d entries, not %d\n", int(entries.size()), kItems);
        return 1;
    }
    // The last entry in the server's order; its title is nowhere before it.
    const QString last = entries.last()->name;
    if (named(entries, last) != entries.last()) {
        printf("the last title occurs twice\n");
        return 1;
    }
    auto favourite = std::make_shared<KDMediaInfo>();
    favourite->setLocation(KDMediaLocationDLNA);
    favourite->setType(KDMediaTypeVideo);
    favourite->setServerID(kName);
    favourite->setPath(QStringLiteral("Browse Folders/Items1000/") + last);
    favourite->setFilename(last);
    KDFavorites::shared().addFavorite(favourite);

    // The same requests for curl: the description names the control address.
    QNetworkAccessManager nam;
    const QUrl descriptionUrl(browser.mediaServers().first()->descriptionUrl());
    QNetworkReply* reply = nam.get(QNetworkRequest(descriptionUrl));
    while (!reply->isFinished())
        nsbench::pump(10);
    const auto device = upnp::parseDeviceDescription(reply->readAll(), descriptionUrl);
    const upnp::ServiceInfo* cd = device ? device->service(QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:")) : nullptr;
    if (!cd) {
        printf("no ContentDirectory in the description\n");
        return 1;
    }
    const QList<benchbrowse::Page> pages = QList<benchbrowse::Page>{{QStringLiteral("0"), 0}, {folders->objectID, 0}}
        + benchbrowse::pagesOf(items->objectID, kItems);
    QTemporaryDir bodies;
    const QStringList arguments = benchbrowse::curlArguments(*cd, pages, bodies);

    std::vector<double> ours, browsing, theirs, curlProcess;
    for (int round = 0; round < rounds; ++round) {
        const benchcurl::Timing curl = benchcurl::run(arguments, int(pages.size()));
        const double c = curl.ok() ? curl.transfers : -1;
        const double r = repairSeconds(favourite);
        const double b = pagesSeconds(pages);
        if (c < 0 || r < 0 || b < 0) {
            printf("round %d failed (curl %.3f, repair %.3f, pages %.3f)\n", round, c, r, b);
            return 1;
        }
        theirs.push_back(c);
        curlProcess.push_back(curl.process);
        ours.push_back(r);
        browsing.push_back(b);
    }
    const double ourMedian = nsbench::median(ours);
    const double pagesMedian = nsbench::median(browsing);
    const double curlMedian = nsbench::median(theirs);
    printf("Repair of a favourite at the end of a %d-entry container (%d Browse requests), median of %d rounds:\n",
           kItems, int(pages.size()), rounds);
    printf("  Fix Alias... to \"Done\" (saved):       %8.1f ms\n", ourMedian * 1000);
    printf("  the same pages through the browser:  %8.1f ms\n", pagesMedian * 1000);
    printf("  curl, same requests, one connection: %8.1f ms (its transfers; its process %.1f ms)\n", curlMedian * 1000,
           nsbench::median(curlProcess) * 1000);
    printf("  ratio to curl's transfers: %.2f (goal: at most 1.3); to the browser's pages: %.2f\n",
           ourMedian / curlMedian, ourMedian / pagesMedian);
    KDFavorites::resetShared();
    ui::Application::setKeyWindow(nullptr);
    KDDLNABrowser::resetShared();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return nsbench::run(argc, argv, child, [](NetnsPair& pair, const QString& folder) {
        if (!dlnapeers::fillFolder(folder + QStringLiteral("/media/Items1000"), fixtures::mp4(1), kItems)) {
            printf("no media\n");
            return false;
        }
        if (pair.start(NetnsPair::A, dlnapeers::miniDlna(folder + QStringLiteral("/server"), pair.interfaceName(NetnsPair::A), 8200,
                                                         kServer, kName, folder + QStringLiteral("/media")),
                       folder + QStringLiteral("/server.log")) <= 0) {
            printf("minidlna did not start\n");
            return false;
        }
        return true;
    });
}
