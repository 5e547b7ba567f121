// Paging a 1,000-object ContentDirectory container 30 objects at a time
// through the DLNA browser (SOAP, DIDL-Lite reading, content analysis) beside
// curl sending the same SOAP requests over one connection in the same run
// (goal: at most 1.2 times curl's time, as its own per-transfer clock tells
// it, its process start left out), and beside a bare QTcpSocket client
// sending the same requests from a pool thread's event loop, which tells how
// much of the time is Qt's own. minidlna serves the container in one
// namespace of a veth pair; all clients run in the other. Needs root.
//   build/bench/bench_dlna [rounds]
#include "../BrowseRequests.h"
#include "../CurlTiming.h"
#include "../NamespaceBench.h"

#include "access/dlna/KDDLNABrowser.h"
#include "platform/foundation/Dispatch.h"
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/MediaBrowser.h"
#include "platform/upnp/Soap.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "support/MediaFixtures.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <future>
#include <vector>

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000b3c40");
constexpr int kItems = 1000;

// Runs `fn` on the global pool, as the program's loaders do, and waits.
template <class Fn>
auto onPool(Fn fn)
{
    using R = decltype(fn());
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    foundation::Dispatch::globalAsync([promise, fn] { promise->set_value(fn()); });
    return future.get();
}

// Objects of `folder` titled `title`, by browsing page after page.
QString childId(KDDLNABrowser& browser, const QString& folder, const QString& title)
{
    qint32 start = 0;
    for (int guard = 0; guard < 100; ++guard) {
        QList<KNDLNAMediaItemPtr> items;
        QString error;
        const qint32 left = onPool([&] {
            return browser.browse(kServer, folder, QString(), QString(), &start, items, error, QString());
        });
        for (const auto& item : items)
            if (item->name == title)
                return item->objectID;
        if (left <= 0)
            break;
    }
    return QString();
}

// A bare Qt client: the same requests, each on a connection of its own as
// minidlna closes after every answer, sent by a QTcpSocket on a pool thread
// with an event loop of its own, and read until the answer's body is whole;
// nothing is parsed. Seconds for all pages, -1 on a failure.
double bareQtSeconds(const QUrl& control, const QList<QByteArray>& requests)
{
    return onPool([&] {
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& request : requests) {
            QTcpSocket socket;
            QEventLoop loop;
            QByteArray answer;
            qint64 needed = -1;
            bool whole = false;
            QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
            QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
                answer += socket.readAll();
                if (needed < 0) {
                    const qsizetype end = answer.indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = answer.first(end).toLower();
                    const qsizetype length = head.indexOf("content-length:");
                    if (length < 0)
                        return;
                    needed = end + 4 + head.mid(length + 15, head.indexOf("\r\n", length) - length - 15).trimmed().toLongLong();
                }
                if (answer.size() >= needed) {
                    whole = true;
                    loop.quit();
                }
            });
            QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
            QObject::connect(&socket, &QTcpSocket::errorOccurred, &loop, &QEventLoop::quit);
            socket.connectToHost(control.host(), quint16(control.port(80)));
            loop.exec();
            if (!whole)
                return -1.0;
        }
        return timer.nsecsElapsed() / 1e9;
    });
}

// The requests curl sends for `pages`, byte for byte.
QList<QByteArray> bareRequests(const upnp::ServiceInfo& cd, const QList<benchbrowse::Page>& pages)
{
    QList<QByteArray> requests;
    const QUrl& control = cd.controlUrl;
    for (const auto& [object, start] : pages) {
        const QByteArray body = benchbrowse::browseBody(cd, object, start);
        requests << "POST " + control.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.1\r\nHost: "
                        + control.authority(QUrl::FullyEncoded).toUtf8()
                        + "\r\nUser-Agent: Vantroc/2.0\r\nAccept: */*\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nSOAPACTION: \""
                        + cd.serviceType.toUtf8() + "#Browse\"\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\n\r\n" + body;
    }
    return requests;
}

// Seconds the browser takes for the whole container; objects counted in `count`.
double browserSeconds(KDDLNABrowser& browser, const QString& folder, int* count)
{
    return onPool([&] {
        QElapsedTimer timer;
        timer.start();
        qint32 start = 0;
        *count = 0;
        qint32 left = 1;
        while (left > 0) {
            QList<KNDLNAMediaItemPtr> items;
            QString error;
            left = browser.browse(kServer, folder, QString(), QString(), &start, items, error, QStringLiteral("169.254.77.1"));
            if (left < 0)
                return -1.0;
            *count += int(items.size());
        }
        return timer.nsecsElapsed() / 1e9;
    });
}

int child(int rounds)
{
    testsupport::TestHome home;
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    QElapsedTimer wait;
    wait.start();
    while (!browser.isOnlineServerWithUUID(kServer) && wait.elapsed() < 60000)
        nsbench::pump(100);
    if (!browser.isOnlineServerWithUUID(kServer)) {
        printf("the server did not appear\n");
        return 1;
    }
    const QString folders = childId(browser, QStringLiteral("0"), QStringLiteral("Browse Folders"));
    const QString folder = childId(browser, folders, QStringLiteral("Items1000"));
    int count = 0;
    wait.restart();
    while ((browserSeconds(browser, folder, &count), count < kItems) && wait.elapsed() < 120000)
        nsbench::pump(1000); // minidlna is still reading the files
    if (count != kItems) {
        printf("the container holds %d objects, not %d\n", count, kItems);
        return 1;
    }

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
    QTemporaryDir bodies;
    const QStringList arguments = benchbrowse::curlArguments(*cd, benchbrowse::pagesOf(folder, kItems), bodies);
    const QList<QByteArray> requests = bareRequests(*cd, benchbrowse::pagesOf(folder, kItems));

    const int pages = (kItems + upnp::MediaBrowser::kPageSize - 1) / upnp::MediaBrowser::kPageSize;
    std::vector<double> ours, theirs, curlProcess, bareQt;
    for (int round = 0; round < rounds; ++round) {
        const benchcurl::Timing curl = benchcurl::run(arguments, pages);
        const double c = curl.ok() ? curl.transfers : -1;
        const double b = browserSeconds(browser, folder, &count);
        if (c < 0 || b < 0 || count != kItems) {
            printf("round %d failed (curl %.3f, browser %.3f, %d objects)\n", round, c, b, count);
            return 1;
        }
        const double q = bareQtSeconds(cd->controlUrl, requests);
        if (q < 0) {
            printf("round %d: the bare Qt client failed\n", round);
            return 1;
        }
        theirs.push_back(c);
        curlProcess.push_back(curl.process);
        ours.push_back(b);
        bareQt.push_back(q);
    }
    const double ourMedian = nsbench::median(ours);
    const double curlMedian = nsbench::median(theirs);
    printf("DLNA paging of %d objects, %d per page, median of %d rounds:\n", kItems, upnp::MediaBrowser::kPageSize, rounds);
    printf("  browser (SOAP, DIDL-Lite, analysis): %8.1f ms\n", ourMedian * 1000);
    printf("  curl, same requests, one connection: %8.1f ms (its transfers; its process %.1f ms)\n", curlMedian * 1000,
           nsbench::median(curlProcess) * 1000);
    printf("  bare QTcpSocket client, same requests:%7.1f ms (each on its own connection, nothing parsed)\n",
           nsbench::median(bareQt) * 1000);
    printf("  ratio: %.2f (goal: at most 1.2); to the bare Qt client: %.2f\n", ourMedian / curlMedian,
           ourMedian / nsbench::median(bareQt));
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
                                                         kServer, QStringLiteral("Bench"), folder + QStringLiteral("/media")),
                       folder + QStringLiteral("/server.log")) <= 0) {
            printf("minidlna did not start\n");
            return false;
        }
        return true;
    });
}
