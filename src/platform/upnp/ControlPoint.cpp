/*
 * Finds UPnP devices by SSDP, downloads their descriptions, keeps a table of them with leases,
 * sends them SOAP actions and receives their events. Network state belongs to one worker thread
 * per control point; public methods hand it work, blocking through runSync() or queued through
 * runAsync(), while the device table is also read from other threads under a mutex. A datagram
 * leads through handleSsdp(), download() and downloaded() to addRoot(), which tells the listener.
 * A timer drives expiry, rechecks and subscription renewals. Construction starts the thread,
 * start() opens the network, and the destructor takes the worker apart before stopping the thread.
 */
#include "platform/upnp/ControlPoint.h"

#include "platform/net/DiscoveryDestination.h"
#include "platform/upnp/DeviceTable.h"
#include "platform/upnp/EventRequest.h"
#include "platform/upnp/HttpClient.h"
#include "platform/upnp/HttpResponse.h"
#include "platform/upnp/SsdpMessage.h"
#include "platform/upnp/XmlLimits.h"

#include <QDebug>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpServer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QThread>
#include <QThreadStorage>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace upnp {

namespace {

using Clock = std::chrono::steady_clock;

// Guards the process-wide settings below. A control point copies the search destination when it is
// constructed and the notify port and intervals when it starts, so later changes do not reach it;
// the lease length is read anew for each injected device and each housekeeping round.
std::mutex g_defaultMutex;
QHostAddress g_defaultAddress;
quint16 g_defaultPort = ControlPoint::kSSDPPort;
quint16 g_notifyPort = ControlPoint::kSSDPPort;
int g_leaseSeconds = 1800;
int g_searchIntervalMs = 0;   // 0: the constant below
int g_housekeepingMs = 0;
int g_resubscribeDelayMs = 0;
// True once the environment was looked at, or once setDefaultSearchDestination() made looking at
// it pointless.
bool g_environmentRead = false;
bool g_searchesOff = false; // an override that cannot be used: no SSDP at all

constexpr int kSearchIntervalMs = 50000;
constexpr int kHousekeepingMs = 1000;
constexpr int kDescriptionTimeoutMs = 30000;
// Description downloads: at most this many run per host and in all; the
// rest wait their turn, at most as many as the devices a host, or all, may
// bring.
constexpr int kMaxDownloadsPerHost = 4;
constexpr int kMaxDownloads = 16;
constexpr int kSubscriptionSeconds = 1800;
constexpr int kResubscribeDelayMs = 30000;
// Limit for answers to SUBSCRIBE; description downloads use kMaxDescriptionBytes instead.
constexpr qsizetype kMaxBody = kMaxXmlBytes;
// What Qt reads ahead of a description download while it is not yet handed over.
constexpr qint64 kDescriptionReadBuffer = 64 * 1024;
// The event server: connections open at once, and the time a caller has for
// its request head and for the whole request.
constexpr int kMaxEventConnections = 16;
constexpr int kEventHeadTimeMs = 3000;
constexpr int kEventRequestTimeMs = 10000;

// The override may name only this machine: loopback or "any".
bool takenForSearches(const QHostAddress& address)
{
    return address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv4)
        || address == QHostAddress(QHostAddress::AnyIPv6);
}

// VANTROC_SSDP_DESTINATION ("127.0.0.1:41234", "[::1]:41234"; numeric
// addresses only) sets the first default destination of the process, so
// that test runs of the whole program never reach the real SSDP group; one
// that cannot be read turns SSDP off. Called with
// g_defaultMutex held.
void readEnvironmentLocked()
{
    if (g_environmentRead)
        return;
    // Set before the value is judged, so a bad override is reported once and not again for each
    // control point.
    g_environmentRead = true;
    const net::DiscoveryDestination override = net::discoveryDestination("VANTROC_SSDP_DESTINATION", 0, "ControlPoint");
    if (override.state == net::DiscoveryDestination::State::Invalid) {
        g_searchesOff = true;
    } else if (override.state == net::DiscoveryDestination::State::Set && !takenForSearches(override.address)) {
        // Falling back to the default here would send queries to the real group, which is just
        // what an override is meant to prevent.
        qWarning("[ControlPoint] VANTROC_SSDP_DESTINATION is not a loopback address: no SSDP queries are sent");
        g_searchesOff = true;
    } else if (override.state == net::DiscoveryDestination::State::Set) {
        g_defaultAddress = override.address;
        g_defaultPort = override.port;
    }
}

// Builds the host and port as HTTP writes them. An IPv6 address needs brackets to set its own
// colons apart from the one before the port: ::1 with port 1900 becomes [::1]:1900. Used for the
// HOST line of searches and for callback URLs.
QString hostHeader(const QHostAddress& address, quint16 port)
{
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(address.toString())
        : address.toString();
    return QStringLiteral("%1:%2").arg(host).arg(port);
}

bool sameAddress(const QString& host, const QHostAddress& sender)
{
    QHostAddress address;
    if (!address.setAddress(host))
        return false;
    return address.isEqual(sender, QHostAddress::TolerantConversion);
}

// Flattens a device tree depth first, each device before those embedded in it. The listener
// therefore hears of a root before its embedded devices, both when they are added and when they
// are removed.
void collect(const DeviceInfo& device, QList<DeviceInfo>& out)
{
    out.append(device);
    for (const DeviceInfo& embedded : device.embedded)
        collect(embedded, out);
}

// The local address this machine uses to reach `host` (nothing is sent).
QHostAddress localAddressFor(const QString& host, quint16 port)
{
    QUdpSocket probe;
    // Connecting a UDP socket makes the system choose a route and with it the local address,
    // without a packet going out. The port has no other use here, so 80 stands in for 0.
    probe.connectToHost(QHostAddress(host), port ? port : 80);
    probe.waitForConnected(100);
    // Null when no route was found; sendSubscribe() then puts the subscription off.
    return probe.localAddress();
}

} // namespace

// One description download, running or waiting its turn.
struct Download {
    // Discovered comes from an SSDP message, Injected from inspectDevice() and Recheck from
    // houseKeep(). The result of a recheck goes to DeviceTable::rechecked() instead of addRoot(),
    // and a recheck is exempt from the limits on the waiting list and from the room check when its
    // turn comes.
    enum class Kind { Discovered, Injected, Recheck };
    Kind kind = Kind::Discovered;
    QUrl url;
    QString host; // DeviceTable::hostOf(url)
    int leaseSeconds = 0;
    // Null while the download waits, also after it was put back in line by download().
    QNetworkReply* reply = nullptr; // while it runs
};
using DownloadPtr = std::shared_ptr<Download>;

// The place in `list`, all of whose places are taken, that one more download
// for `host` takes: one of the host holding the most places (its first in
// the list, or its last), unless `host` would then hold as many as that host
// held (-1), so that two hosts never take turns over one place.
static qsizetype placeFor(const QList<DownloadPtr>& list, const QString& host, bool first)
{
    // Say host A holds 10 places and host B holds 6. A place of A goes to B, since 10 > 6 + 1, and
    // they end with 9 and 7. At 8 and 7 the answer is -1: one more move would only turn them into
    // 7 and 8, and the next request would turn them back.
    QHash<QString, int> held;
    for (const DownloadPtr& each : list)
        ++held[each->host];
    const int own = held.value(host);
    const int most = held.isEmpty() ? 0 : *std::max_element(held.cbegin(), held.cend());
    // The test for own > 0 lets a host that holds nothing get in even when every other host holds
    // a single place.
    if (most == 0 || (own > 0 && most <= own + 1))
        return -1;
    // Several hosts may tie for the most; the first entry met that belongs to one of them is
    // taken, scanning from the front or from the back.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const qsizetype at = first ? i : list.size() - 1 - i;
        if (held.value(list[at]->host) == most)
            return at;
    }
    return -1;
}

// One event subscription to one service of a device. Answers and events find their entry by
// callbackPath, never by a kept pointer, because entries move and vanish as devices come and go.
struct Subscription {
    QString uuid;
    QString serviceType;
    QUrl eventUrl;
    // Empty until the device has granted a subscription, and again after a renewal failed;
    // sendSubscribe() tells a new subscription from a renewal by it.
    QString sid;
    // When houseKeep() next sends a SUBSCRIBE for this entry, be it a renewal or another try.
    Clock::time_point renewAt;
    // True while a SUBSCRIBE awaits its answer. It keeps houseKeep() from sending a second one and
    // lets readEventRequest() accept an event that overtakes the answer.
    bool pending = false;
    QString callbackPath;
    QString callbackAddress; // the local address its events are listened for on
};

// Lives on the control point's thread; every member is touched there only,
// except `devices` (guarded by `mutex`) and the destination fields.
struct ControlPoint::Private {
    QThread thread;
    // Parent of the sockets, timers and HTTP clients, so deleting it ends them all together.
    QObject* worker = nullptr; // context on `thread` for queued calls
    ControlPointListener* listener = nullptr;
    // When empty, startNetwork() sends no search and leaves the periodic timer stopped, but still
    // listens for announcements.
    QString searchTarget;
    bool started = false;

    // Not recursive, so it is released before the listener is called: a listener may well call
    // findDevice(), which locks it again.
    mutable QMutex mutex;
    // Null means SSDP is off; startNetwork() and sendSearch() both test for it.
    QHostAddress searchAddress;
    quint16 searchPort = kSSDPPort;
    DeviceTable devices;

    // Worker-thread state.
    QUdpSocket* searchSocket = nullptr;
    // Null before startNetwork() and, with SSDP off, after it too.
    QUdpSocket* notifySocket = nullptr;
    QNetworkAccessManager* nam = nullptr; // descriptions and subscriptions
    HttpClient* soap = nullptr;           // actions
    // Event servers, one per local address a subscription's callback names,
    // open only while such a subscription exists.
    QHash<QString, QTcpServer*> eventServers;
    // Raised in acceptEventConnection() and lowered when the socket is destroyed.
    int eventConnections = 0;
    QTimer* housekeeping = nullptr;
    QTimer* periodicSearch = nullptr;
    QList<DownloadPtr> downloads; // running, in the order they started
    QList<DownloadPtr> waiting;   // in the order they start
    QList<Subscription> subscriptions;
    // Only counts up, so a late event for a dropped subscription cannot land on the path of a
    // newer one.
    int callbackSerial = 0;
    int resubscribeDelayMs = kResubscribeDelayMs;

    // Runs `fn` on the control point's thread and waits (at once when called there).
    void runSync(const std::function<void()>& fn)
    {
        // A blocking queued call from the thread to itself would wait forever, so a call made
        // there runs directly. Listener methods run on this thread and can therefore call the
        // public methods that go through here.
        if (QThread::currentThread() == &thread)
            fn();
        else
            QMetaObject::invokeMethod(worker, fn, Qt::BlockingQueuedConnection);
    }
    // Queued even when called on the worker's own thread, so the caller returns before `fn` runs.
    // Calls still queued when the worker is deleted are dropped by Qt.
    void runAsync(std::function<void()> fn) { QMetaObject::invokeMethod(worker, std::move(fn), Qt::QueuedConnection); }

    void setUpWorker();
    void tearDownWorker();
    void startNetwork();
    bool sendSearch(const QString& target, int mx);
    void readDatagrams(QUdpSocket* socket);
    void handleSsdp(const SsdpMessage& message, const QHostAddress& sender);
    void download(Download::Kind kind, const QUrl& url, int leaseSeconds);
    void startDownload(const DownloadPtr& download);
    void startWaitingDownloads();
    void downloaded(const Download& download, int status, const QByteArray& body, const QString& error);
    void addRoot(const DeviceInfo& device, int leaseSeconds, bool injected);
    void removeRoot(const QString& id);
    void forget(const DeviceTable::Root& root);
    void houseKeep();
    static QNetworkRequest request(const QUrl& url);
    // Reads a reply of at most `maxBody` bytes; `done` gets (status, body, error text, timed out).
    static void watchReply(QNetworkReply* reply, int timeoutMs, qsizetype maxBody,
                           std::function<void(int, const QByteArray&, const QString&, bool)> done);
    void sendSubscribe(Subscription& subscription);
    QTcpServer* eventServerFor(const QHostAddress& local);
    void closeUnusedEventServers();
    const Subscription* subscriptionFrom(const QHostAddress& peer, const QString& local) const;
    void acceptEventConnection(QTcpServer* server);
    void readEventRequest(QTcpSocket* socket, QByteArray& buffer, QTimer* timer, bool& headRead);
};

QNetworkRequest ControlPoint::Private::request(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, ControlPoint::userAgent());
    // A redirect is not followed but arrives as an answer with its own status, which callers treat
    // as a failure since they want 200.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// Collects a reply's body and reports to `done` once. A timeout and an oversized body both abort
// the reply, which makes Qt emit finished(), so the handler of that signal is the single way out.
// The reply is the context of the connections and the parent of the timer, so nothing here
// outlives it. A caller that disconnects the reply, as download() does, gets no report.
void ControlPoint::Private::watchReply(QNetworkReply* reply, int timeoutMs, qsizetype maxBody,
                                       std::function<void(int, const QByteArray&, const QString&, bool)> done)
{
    // Shared by the handlers below, which run after this function has returned.
    struct State {
        QByteArray body;
        bool tooLarge = false;
        bool timedOut = false;
        bool finished = false;
    };
    auto state = std::make_shared<State>();
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, state] {
        // Set before abort(), which may emit finished() before it returns; the handler there reads
        // this flag.
        state->timedOut = true;
        reply->abort();
    });
    timer->start(std::max(1, timeoutMs));
    // A body announced longer than the limit is not read at all.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, state, maxBody] {
        // A missing length header reads as 0 and passes; the running count in the readyRead
        // handler then holds the limit.
        if (!state->tooLarge && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBody) {
            state->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, maxBody] {
        if (state->tooLarge)
            return;
        state->body += reply->readAll();
        // A body of exactly `maxBody` bytes still passes. Once it is longer, what was collected is
        // freed at once.
        if (state->body.size() > maxBody) {
            state->tooLarge = true;
            state->body.clear();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, state, done = std::move(done)] {
        // Whatever emits finished() a second time, `done` is not called again.
        if (state->finished)
            return;
        state->finished = true;
        // The last bytes may still sit in the reply without a readyRead of their own.
        if (!state->tooLarge)
            state->body += reply->readAll();
        // 0 when no HTTP answer arrived at all.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        QString error;
        // The two flags come before the reply's own error, because an aborted reply would only say
        // that the operation was cancelled.
        if (state->tooLarge)
            error = QStringLiteral("Response too large");
        else if (state->timedOut)
            error = QStringLiteral("Timeout");
        else if (reply->error() != QNetworkReply::NoError)
            error = reply->errorString();
        const QByteArray body = state->tooLarge ? QByteArray() : state->body;
        // Deletion waits for the event loop, so `done` can still read headers from the reply, as
        // sendSubscribe() does.
        reply->deleteLater();
        done(status, body, error, state->timedOut);
    });
}

// Must run on the worker's thread, because Qt wants children created on the thread of their
// parent. Nothing goes out yet: the search socket is bound by the first search and the timers are
// started by startNetwork().
void ControlPoint::Private::setUpWorker()
{
    nam = new QNetworkAccessManager(worker);
    nam->setProxy(QNetworkProxy::NoProxy); // descriptions and GENA talk to devices on the local network
    soap = new HttpClient(ControlPoint::userAgent(), worker);
    searchSocket = new QUdpSocket(worker);
    QObject::connect(searchSocket, &QUdpSocket::readyRead, worker, [this] { readDatagrams(searchSocket); });
    housekeeping = new QTimer(worker);
    QObject::connect(housekeeping, &QTimer::timeout, worker, [this] { houseKeep(); });
    periodicSearch = new QTimer(worker);
    QObject::connect(periodicSearch, &QTimer::timeout, worker, [this] {
        sendSearch(searchTarget, 5);
    });
}

// Must run on the worker's thread, since sockets and timers have to be destroyed on the thread
// they live on. Disconnecting first keeps signals emitted during destruction from reaching
// handlers that use members already half gone.
void ControlPoint::Private::tearDownWorker()
{
    // Deleting the children aborts every reply still running without calling back.
    for (QObject* child : worker->children())
        child->disconnect();
    delete worker;
    worker = nullptr;
}

void ControlPoint::Private::startNetwork()
{
    if (started)
        return;
    started = true;
    QHostAddress destination;
    {
        QMutexLocker lock(&mutex);
        // A snapshot: it decides how announcements are listened for from now on. A later
        // setSearchDestination() redirects searches but leaves the notify socket as it is.
        destination = searchAddress;
    }
    // Announcements: none with SSDP off; on loopback only while searches go
    // there; the group is joined only while searches go to it.
    const bool off = destination.isNull();
    const bool loopback = destination.isLoopback();
    const bool multicast = destination.isMulticast();
    quint16 notifyPort;
    {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        notifyPort = g_notifyPort;
    }
    notifySocket = off ? nullptr : new QUdpSocket(worker);
    // On loopback, announcements from other machines do not reach the socket. The bind below
    // shares the port, so another UPnP program on this machine can listen on it at the same time.
    const QHostAddress bindAddress = loopback ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(QHostAddress::AnyIPv4);
    if (off) {
        qInfo("[ControlPoint] SSDP is off: no searches, no announcements");
    } else if (notifySocket->bind(bindAddress, notifyPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        if (multicast) {
            // Every multicast-capable interface of this machine (in a test's
            // namespace: its veth end only).
            for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
                const auto flags = iface.flags();
                if ((flags & QNetworkInterface::IsUp) && (flags & QNetworkInterface::CanMulticast)
                    && !(flags & QNetworkInterface::IsLoopBack))
                    notifySocket->joinMulticastGroup(ssdpMulticastAddress(), iface);
            }
        }
        QObject::connect(notifySocket, &QUdpSocket::readyRead, worker, [this] { readDatagrams(notifySocket); });
    } else {
        // Not fatal: devices are still found through their answers to searches, which come in on
        // the search socket.
        qWarning("[ControlPoint] not listening for announcements: %s", qPrintable(notifySocket->errorString()));
    }

    int searchIntervalMs;
    int housekeepingMs;
    {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        searchIntervalMs = g_searchIntervalMs > 0 ? g_searchIntervalMs : kSearchIntervalMs;
        housekeepingMs = g_housekeepingMs > 0 ? g_housekeepingMs : kHousekeepingMs;
        resubscribeDelayMs = g_resubscribeDelayMs > 0 ? g_resubscribeDelayMs : kResubscribeDelayMs;
    }
    // Started even with SSDP off, because injected devices have leases and subscriptions to look
    // after too.
    housekeeping->start(housekeepingMs);
    if (!searchTarget.isEmpty()) {
        // The timer fires only after its first full interval, so the first search is sent by hand.
        sendSearch(searchTarget, 5);
        periodicSearch->start(searchIntervalMs);
    }
}

// Sends one search and returns true when the system took the whole datagram, which says nothing
// about whether a device will answer. Answers arrive on the same socket and go through
// readDatagrams(). Returns false for an empty target, with SSDP off, or when binding or sending
// fails.
bool ControlPoint::Private::sendSearch(const QString& target, int mx)
{
    if (target.isEmpty())
        return false;
    QHostAddress address;
    quint16 port;
    {
        // Copied under the lock, because setSearchDestination() may change both from another
        // thread.
        QMutexLocker lock(&mutex);
        address = searchAddress;
        port = searchPort;
    }
    if (address.isNull())
        return false; // SSDP is off
    // Bound once, to a port the system picks, and then kept, since devices send their answers to
    // the port a search came from.
    if (searchSocket->state() != QAbstractSocket::BoundState) {
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        if (!searchSocket->bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0)) {
            qWarning("[ControlPoint] no socket for searches: %s", qPrintable(searchSocket->errorString()));
            return false;
        }
    }
    // Lets the search pass a few routers; the usual limit for multicast is the local network
    // alone.
    if (address.isMulticast())
        searchSocket->setSocketOption(QAbstractSocket::MulticastTtlOption, 4);
    const QByteArray datagram = searchRequest(target, mx, address, port);
    const qint64 sent = searchSocket->writeDatagram(datagram, address, port);
    // Covers failure, reported as -1, as well as a short write.
    if (sent != datagram.size()) {
        qWarning("[ControlPoint] search for %s not sent: %s", qPrintable(target),
                 qPrintable(searchSocket->errorString()));
        return false;
    }
    return true;
}

void ControlPoint::Private::readDatagrams(QUdpSocket* socket)
{
    // Drained completely, because Qt may not signal readyRead again while datagrams are left
    // unread.
    while (socket->hasPendingDatagrams()) {
        // At most 8193 bytes are kept; the rest of a longer datagram is discarded.
        const QNetworkDatagram datagram = socket->receiveDatagram(8192 + 1);
        if (const auto message = parseSsdpMessage(datagram.data()))
            handleSsdp(*message, datagram.senderAddress());
    }
}

void ControlPoint::Private::handleSsdp(const SsdpMessage& message, const QHostAddress& sender)
{
    // The table judges the message under the lock, and the verdict is acted on after the lock is
    // released, since removeRoot() takes the same mutex. A verdict that is neither Remove nor
    // Fetch needs nothing more here.
    DeviceTable::Verdict verdict;
    {
        QMutexLocker lock(&mutex);
        verdict = devices.judge(message, sender, Clock::now());
    }
    if (verdict.action == DeviceTable::Verdict::Action::Remove)
        removeRoot(verdict.id);
    else if (verdict.action == DeviceTable::Verdict::Action::Fetch)
        download(Download::Kind::Discovered, verdict.location, verdict.leaseSeconds);
}

// Starts a description download, queues it or drops it. At most four run per host and sixteen in
// all; beyond that, hosts with many downloads make way for hosts with few, so one machine
// announcing many devices cannot keep the others out. Each download that ends calls
// startWaitingDownloads() to move the queue on.
void ControlPoint::Private::download(Download::Kind kind, const QUrl& url, int leaseSeconds)
{
    // A URL already running or waiting is not asked for twice; the earlier entry keeps its own
    // kind and lease.
    const auto sameUrl = [&](const DownloadPtr& each) { return each->url == url; };
    if (std::any_of(downloads.cbegin(), downloads.cend(), sameUrl)
        || std::any_of(waiting.cbegin(), waiting.cend(), sameUrl))
        return;
    auto next = std::make_shared<Download>();
    next->kind = kind;
    next->url = url;
    next->host = DeviceTable::hostOf(url);
    next->leaseSeconds = leaseSeconds;
    const auto onHost = [&](const QList<DownloadPtr>& list) {
        return std::count_if(list.cbegin(), list.cend(), [&](const DownloadPtr& each) { return each->host == next->host; });
    };
    // With four hosts running 4 each, a fifth host runs none, so placeFor() takes one place from a
    // host with 4 and the counts become 3, 4, 4, 4 and 1. A host already running 3 gets nothing
    // that way, as 4 <= 3 + 1, and goes on to the waiting list.
    if (onHost(downloads) < kMaxDownloadsPerHost) {
        if (downloads.size() < kMaxDownloads) {
            startDownload(next);
            return;
        }
        // All run: the host running the most gives up its oldest, which
        // waits again first in line.
        if (const qsizetype given = placeFor(downloads, next->host, true); given >= 0) {
            const DownloadPtr back = downloads.takeAt(given);
            // Disconnected before it is aborted, so the finished handler of watchReply() does not
            // run; it would report a failure for a download that is only postponed. The download
            // later starts again from the beginning.
            QNetworkReply* reply = std::exchange(back->reply, nullptr);
            reply->disconnect();
            reply->abort();
            reply->deleteLater();
            waiting.prepend(back);
            startDownload(next);
            return;
        }
    }
    // A recheck of a known device always waits its turn.
    if (kind != Download::Kind::Recheck) {
        // Stays -1 while the waiting list has room. placeFor() is asked only when the list is
        // full, and its answer is the entry to give up.
        qsizetype given = -1;
        if (onHost(waiting) >= DeviceTable::kMaxDevicesPerHost
            || (waiting.size() >= DeviceTable::kMaxDevices && (given = placeFor(waiting, next->host, false)) < 0)) {
            qInfo("[ControlPoint] description %s not read: too many waiting", qPrintable(url.toString()));
            return;
        }
        // Unlike a running download, which goes back in line, a displaced waiting one is dropped
        // for good.
        if (given >= 0)
            waiting.removeAt(given);
    }
    waiting.append(next);
}

void ControlPoint::Private::startDownload(const DownloadPtr& download)
{
    // Listed while it runs, so that it counts against both limits and its URL is recognised as a
    // duplicate.
    downloads.append(download);
    download->reply = nam->get(request(download->url));
    download->reply->setReadBufferSize(kDescriptionReadBuffer);
    watchReply(download->reply, kDescriptionTimeoutMs, kMaxDescriptionBytes,
               [this, download](int status, const QByteArray& body, const QString& error, bool) {
                   // The reply deletes itself after this handler, so the pointer is cleared. The
                   // handler's own shared pointer keeps the Download alive once it has left the
                   // list.
                   download->reply = nullptr;
                   // Its place is freed before the result is handled, otherwise the finished
                   // download would still count against its host.
                   downloads.removeOne(download);
                   downloaded(*download, status, body, error);
                   // Runs last, when a device just added is in the table already and hasRoomFor()
                   // can count it.
                   startWaitingDownloads();
               });
}

void ControlPoint::Private::startWaitingDownloads()
{
    // Goes through the queue in order but passes over entries whose host already runs four, so a
    // slow host does not hold up those behind it.
    for (auto it = waiting.begin(); it != waiting.end() && downloads.size() < kMaxDownloads;) {
        const QString host = (*it)->host;
        const auto running = std::count_if(downloads.cbegin(), downloads.cend(),
                                           [&](const DownloadPtr& each) { return each->host == host; });
        if (running >= kMaxDownloadsPerHost) {
            ++it;
            continue;
        }
        const DownloadPtr next = *it;
        it = waiting.erase(it);
        bool room = true;
        // The table may have filled up while the download waited; then it is dropped without being
        // fetched. A recheck is about a device in the table already and needs no room.
        if (next->kind != Download::Kind::Recheck) {
            QMutexLocker lock(&mutex);
            room = devices.hasRoomFor(host);
        }
        if (room)
            startDownload(next);
    }
}

// Handles the end of a download that was not postponed. A recheck reports to the table whatever
// happened; any other kind needs status 200 and a readable description, or it ends with a log
// line.
void ControlPoint::Private::downloaded(const Download& download, int status, const QByteArray& body,
                                       const QString& error)
{
    const QString address = download.url.toString();
    if (download.kind == Download::Kind::Recheck) {
        // A transport error, another status and an unreadable description all become nullopt, so
        // the table sees a single form of failure.
        const auto device = error.isEmpty() && status == 200 ? parseDeviceDescription(body, download.url) : std::nullopt;
        QString gone;
        {
            QMutexLocker lock(&mutex);
            // Names the root to remove, or is empty when none has to go. The removal waits until
            // the lock is released.
            gone = devices.rechecked(download.url, device, download.leaseSeconds, Clock::now());
        }
        if (!gone.isEmpty())
            removeRoot(gone);
        return;
    }
    if (!error.isEmpty() || status != 200) {
        qInfo("[ControlPoint] description %s not read: %s (HTTP %d)", qPrintable(address), qPrintable(error), status);
        return;
    }
    QString why;
    const auto device = parseDeviceDescription(body, download.url, &why);
    if (!device) {
        qInfo("[ControlPoint] description %s not read: %s", qPrintable(address), qPrintable(why));
        return;
    }
    addRoot(*device, download.leaseSeconds, download.kind == Download::Kind::Injected);
}

// Puts a device into the table and tells the listener of it and of its embedded devices. Nothing
// is announced when the table returns no device, but the roots it pushed out are reported in
// either case.
void ControlPoint::Private::addRoot(const DeviceInfo& device, int leaseSeconds, bool injected)
{
    QList<DeviceTable::Root> removed;
    std::optional<DeviceInfo> added;
    {
        QMutexLocker lock(&mutex);
        added = devices.add(device, leaseSeconds, injected, Clock::now(), removed);
    }
    // Reported before the addition, so that a listener which files devices by uuid ends up with
    // the new one.
    for (const DeviceTable::Root& root : std::as_const(removed))
        forget(root);
    if (!added)
        return;
    QList<DeviceInfo> all;
    collect(*added, all);
    qInfo("[ControlPoint] device %s (%s) added", qPrintable(added->uuid), qPrintable(added->friendlyName));
    if (listener)
        for (const DeviceInfo& each : all)
            listener->deviceAdded(each);
}

void ControlPoint::Private::removeRoot(const QString& id)
{
    std::optional<DeviceTable::Root> root;
    {
        QMutexLocker lock(&mutex);
        root = devices.take(id);
    }
    // An id the table does not hold is passed over silently, so the listener is not told of a
    // removal that did not happen.
    if (root)
        forget(*root);
}

// Cleans up after a root that has already left the table: drops the subscriptions of it and its
// embedded devices, closes event servers nobody needs now and tells the listener. Must be called
// without the mutex held. No request goes to the device, which may be gone from the network.
void ControlPoint::Private::forget(const DeviceTable::Root& root)
{
    QList<DeviceInfo> all;
    collect(root.device, all);
    QSet<QString> ids;
    for (const DeviceInfo& each : all)
        ids.insert(each.uuid);
    subscriptions.removeIf([&](const Subscription& s) { return ids.contains(s.uuid); });
    // After the removal above, since a server counts as used as long as one subscription names its
    // address.
    closeUnusedEventServers();
    qInfo("[ControlPoint] device %s removed", qPrintable(root.device.uuid));
    if (listener)
        for (const DeviceInfo& each : all)
            listener->deviceRemoved(each);
}

// The regular round: removes expired devices, asks for the descriptions of devices due for a
// recheck, and sends each SUBSCRIBE whose time has come. The table is asked under the lock, and
// the work is done after its release.
void ControlPoint::Private::houseKeep()
{
    const auto now = Clock::now();
    DeviceTable::Due due;
    {
        QMutexLocker lock(&mutex);
        // 30000 + 5000 = 35000 ms, a little longer than a single description download can run
        // before its timeout.
        due = devices.due(now, std::chrono::milliseconds(kDescriptionTimeoutMs + 5000));
    }
    for (const QString& id : std::as_const(due.expired))
        removeRoot(id);
    int lease;
    {
        std::lock_guard<std::mutex> l(g_defaultMutex);
        lease = g_leaseSeconds;
    }
    for (const QUrl& url : std::as_const(due.recheck))
        download(Download::Kind::Recheck, url, lease);
    // sendSubscribe() changes an entry in place and neither adds nor removes any, so the loop can
    // hold references into the list.
    for (Subscription& s : subscriptions)
        if (!s.pending && s.renewAt <= now)
            sendSubscribe(s);
}

// Sends a new subscription when the entry has no SID, otherwise a renewal. The two differ in their
// headers: a new one carries CALLBACK and NT, a renewal only the SID. Success and failure both set
// `renewAt`, which brings houseKeep() back to the entry later.
void ControlPoint::Private::sendSubscribe(Subscription& subscription)
{
    subscription.pending = true;
    QNetworkRequest req = request(subscription.eventUrl);
    if (subscription.sid.isEmpty()) {
        // Events are listened for on the address this machine reaches the
        // device from, and there only.
        const QHostAddress local = localAddressFor(subscription.eventUrl.host(), quint16(subscription.eventUrl.port(80)));
        QTcpServer* server = local.isNull() ? nullptr : eventServerFor(local);
        if (!server) {
            // With no local address or no listening port there is nothing to put into CALLBACK.
            // Clearing `pending` lets houseKeep() try again after the delay.
            subscription.pending = false;
            subscription.renewAt = Clock::now() + std::chrono::milliseconds(resubscribeDelayMs);
            return;
        }
        // Stored before the sweep on the next line, which would otherwise find the server just
        // opened unused and close it. The sweep is for a server on the address this subscription
        // used before, if this machine's address has changed.
        subscription.callbackAddress = server->serverAddress().toString();
        closeUnusedEventServers();
        // The URL is enclosed in angle brackets, as GENA requires. The first subscription, with
        // its server on port 40000, gives a URL that ends in :40000/event/1.
        const QByteArray callback = QStringLiteral("<http://%1%2>")
                                        .arg(hostHeader(server->serverAddress(), server->serverPort()),
                                             subscription.callbackPath)
                                        .toUtf8();
        req.setRawHeader("CALLBACK", callback);
        req.setRawHeader("NT", "upnp:event");
    } else {
        req.setRawHeader("SID", subscription.sid.toUtf8());
    }
    req.setRawHeader("TIMEOUT", "Second-" + QByteArray::number(kSubscriptionSeconds));
    QNetworkReply* reply = nam->sendCustomRequest(req, "SUBSCRIBE");
    // The path is captured instead of the reference, because the list may have changed by the time
    // the answer comes. If the subscription was removed meanwhile, the loop below finds no match
    // and the answer is ignored.
    const QString path = subscription.callbackPath;
    auto* replyRef = reply;
    watchReply(reply, 30000, kMaxBody, [this, path, replyRef](int status, const QByteArray&, const QString& error, bool) {
        for (Subscription& s : subscriptions) {
            if (s.callbackPath != path)
                continue;
            s.pending = false;
            if (error.isEmpty() && status == 200) {
                // A grant of 1800 seconds gives 1800 * 500 = 900000 ms, so the renewal goes out
                // after 15 minutes and leaves as long again for further tries.
                const SubscribeAnswer answer = parseSubscribeAnswer(
                    replyRef->rawHeader("SID"), replyRef->rawHeader("TIMEOUT"), kSubscriptionSeconds);
                // An answer without a SID leaves the one already known, perhaps taken from an
                // early event, in place.
                if (!answer.sid.isEmpty())
                    s.sid = answer.sid;
                // Renewed halfway through the time granted.
                s.renewAt = Clock::now() + std::chrono::milliseconds(qint64(answer.seconds) * 500);
            } else {
                // A renewal refused starts a new subscription; a new one is tried again later.
                s.sid.clear();
                s.renewAt = Clock::now() + std::chrono::milliseconds(resubscribeDelayMs);
            }
            break;
        }
    });
}

// Returns the event server listening on `local`, opening one on a port the system picks if there
// is none yet, or nullptr when it cannot listen. The caller must then store the address in a
// subscription, as closeUnusedEventServers() closes servers that none names.
QTcpServer* ControlPoint::Private::eventServerFor(const QHostAddress& local)
{
    // The same text form goes into `callbackAddress`, and the two are compared as strings.
    const QString key = local.toString();
    if (QTcpServer* server = eventServers.value(key))
        return server;
    auto* server = new QTcpServer(worker);
    if (!server->listen(local, 0)) {
        qWarning("[ControlPoint] no event server on %s: %s", qPrintable(key), qPrintable(server->errorString()));
        delete server;
        return nullptr;
    }
    QObject::connect(server, &QTcpServer::newConnection, worker, [this, server] { acceptEventConnection(server); });
    eventServers.insert(key, server);
    return server;
}

// Closes each server whose address no subscription names. Called when subscriptions are dropped or
// change their address. Connections accepted earlier go on, since they belong to the worker and
// not to the server.
void ControlPoint::Private::closeUnusedEventServers()
{
    for (auto it = eventServers.begin(); it != eventServers.end();) {
        const QString key = it.key();
        const bool used = std::any_of(subscriptions.cbegin(), subscriptions.cend(),
                                      [&](const Subscription& s) { return s.callbackAddress == key; });
        if (used) {
            ++it;
            continue;
        }
        it.value()->close();
        it.value()->deleteLater();
        it = eventServers.erase(it);
    }
}

// A subscription whose device is `peer` and whose events come to `local`.
const Subscription* ControlPoint::Private::subscriptionFrom(const QHostAddress& peer, const QString& local) const
{
    // One match is enough to let a caller in; which subscription an event belongs to is settled
    // later from its path and SID.
    for (const Subscription& s : subscriptions)
        if (s.callbackAddress == local && sameAddress(s.eventUrl.host(), peer))
            return &s;
    return nullptr;
}

void ControlPoint::Private::acceptEventConnection(QTcpServer* server)
{
    // One newConnection signal may stand for several connections, so the loop takes them until
    // none is pending.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Only the devices subscribed to may talk to the event server, and
        // only a few connections at once: anything else is closed unread.
        if (eventConnections >= kMaxEventConnections
            || !subscriptionFrom(socket->peerAddress(), server->serverAddress().toString())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Counted until the socket is destroyed and not until it disconnects: the timer, an error
        // and a disconnect may each ask for deletion, but destruction happens once, so the count
        // stays right.
        ++eventConnections;
        // A socket belongs to its server at first and would be deleted with it; under the worker,
        // a request in progress survives the closing of the server.
        socket->setParent(worker);
        // Bounds what Qt holds for a caller that sends more than it may.
        socket->setReadBufferSize(kMaxEventHeadBytes + kMaxEventBodyBytes);
        QObject::connect(socket, &QObject::destroyed, worker, [this] { --eventConnections; });
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(kEventHeadTimeMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
        // Both values carry over from one readyRead to the next and are freed with the connection.
        auto buffer = std::make_shared<QByteArray>();
        auto headRead = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, timer, headRead] {
            readEventRequest(socket, *buffer, timer, *headRead);
        });
    }
}

// Runs on each arrival of data and judges the request afresh from the start of the buffer until it
// is complete or refused. The order matters: the size of the head, then its syntax, then whether
// it belongs to a subscription, then the body length. `headRead` is the one thing remembered
// between calls besides the buffer.
void ControlPoint::Private::readEventRequest(QTcpSocket* socket, QByteArray& buffer, QTimer* timer, bool& headRead)
{
    // Stops listening for data first, so further bytes cannot lead to a second answer.
    // disconnectFromHost() closes only after the pending answer is written.
    const auto refuse = [socket](const char* status) {
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->write(QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
    };
    // Reads no more than still fits, so the buffer stays within both limits plus 4 bytes however
    // much is sent.
    buffer += socket->read(kMaxEventHeadBytes + kMaxEventBodyBytes + 4 - buffer.size());
    const qsizetype headEnd = eventRequestHeadEnd(buffer);
    // The head is not complete yet: wait for more, unless it is over its limit already.
    if (headEnd < 0) {
        if (buffer.size() > kMaxEventHeadBytes)
            refuse("431 Request Header Fields Too Large");
        return;
    }
    // Everything is decided from the head: method, path, SID, the caller's
    // host and the length; the body is read only for a request that passes.
    const auto head = parseEventRequestHead(buffer.left(headEnd));
    if (!head) {
        refuse("400 Bad Request");
        return;
    }
    const QString path = QString::fromUtf8(head->path);
    const QString sid = QString::fromUtf8(head->sid);
    // Needed because several event servers may be open at once; an event counts only on the
    // address its subscription announced.
    const QString local = socket->localAddress().toString();
    // The first event may come before the answer to the subscription (and
    // its SID) has been read: on the subscription's own path it is taken,
    // and its SID with it.
    Subscription* match = nullptr;
    for (Subscription& s : subscriptions)
        if (s.callbackPath == path && s.callbackAddress == local && !sid.isEmpty()
            && (s.sid == sid || (s.sid.isEmpty() && s.pending)))
            match = &s;
    // The sender must be the device itself: a right path and SID coming from another machine are
    // turned down too.
    if (head->method != "NOTIFY" || !match || !sameAddress(match->eventUrl.host(), socket->peerAddress())) {
        refuse("412 Precondition Failed");
        return;
    }
    // The length has to be known in advance, as it is what tells below when the body is complete.
    if (head->contentLength < 0 || head->contentLength > kMaxEventBodyBytes) {
        refuse(head->contentLength < 0 ? "411 Length Required" : "413 Payload Too Large");
        return;
    }
    // The longer time is granted once, when the head has passed, and `headRead` keeps later data
    // from extending it. A head accepted 2 s after connecting leaves until 12 s for the body.
    if (!headRead) {
        headRead = true;
        timer->start(kEventRequestTimeMs);
    }
    // The rest of the body brings another readyRead and another pass through here.
    if (buffer.size() - headEnd < head->contentLength)
        return;
    const QByteArray body = buffer.mid(headEnd, head->contentLength);
    // The SID of an event that overtook the answer to SUBSCRIBE is taken only now, when the whole
    // request has arrived.
    if (match->sid.isEmpty())
        match->sid = sid;
    // Copied, because the listener may have devices removed during its call, which would leave
    // `match` pointing at a dropped entry.
    const QString uuid = match->uuid;
    const QString serviceType = match->serviceType;
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    // A body that cannot be parsed was still answered with 200; the listener just does not hear of
    // it.
    if (const auto variables = parseEventBody(body); variables && listener)
        listener->stateVariablesChanged(uuid, serviceType, *variables);
}

// ---------------------------------------------------------------------------

QHostAddress ControlPoint::ssdpMulticastAddress()
{
    return QHostAddress(QStringLiteral("239.255.255.250"));
}

QByteArray ControlPoint::userAgent()
{
    return QByteArrayLiteral("Vantroc/2.0");
}

// Checks text by the same rule as the environment override: it must parse and name loopback or
// "any". Either output pointer may be null, and both targets stay untouched on failure.
bool ControlPoint::parseOverrideDestination(const QString& text, QHostAddress* address, quint16* port)
{
    const auto parsed = net::parseDiscoveryDestination(text, 0);
    if (!parsed || !takenForSearches(parsed->address))
        return false;
    if (address)
        *address = parsed->address;
    if (port)
        *port = parsed->port;
    return true;
}

// Sets the destination for control points constructed from now on. It counts as reading the
// environment, so it wins over an override not yet looked at and also undoes one that had turned
// SSDP off. A null address goes back to the SSDP group and port, whatever `port` says.
void ControlPoint::setDefaultSearchDestination(const QHostAddress& address, quint16 port)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_environmentRead = true;
    g_searchesOff = false;
    g_defaultAddress = address;
    g_defaultPort = address.isNull() ? kSSDPPort : port;
}

QHostAddress ControlPoint::defaultSearchAddress()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    readEnvironmentLocked();
    // The null address is what a control point takes as its sign that SSDP is off.
    if (g_searchesOff)
        return QHostAddress();
    return g_defaultAddress.isNull() ? ssdpMulticastAddress() : g_defaultAddress;
}

quint16 ControlPoint::defaultSearchPort()
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    readEnvironmentLocked();
    return g_defaultPort;
}

void ControlPoint::setDefaultNotifyPort(quint16 port)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    // Port 0 brings back the standard one.
    g_notifyPort = port ? port : kSSDPPort;
}

void ControlPoint::setDefaultLeaseSeconds(int seconds)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    // Zero or a negative number brings back 1800.
    g_leaseSeconds = seconds > 0 ? seconds : 1800;
}

// Takes milliseconds; negative values count as 0, and 0 selects the built-in constants. Read by
// startNetwork(), so it has to be called before start() to have an effect.
void ControlPoint::setDefaultIntervals(int searchMs, int checkMs, int resubscribeMs)
{
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_searchIntervalMs = std::max(0, searchMs);
    g_housekeepingMs = std::max(0, checkMs);
    g_resubscribeDelayMs = std::max(0, resubscribeMs);
}

// The plain fields are filled in before the thread runs, so they need no lock here. The
// constructor returns only after setUpWorker() is done, which lets the public methods rely on the
// worker's objects. No traffic starts before start() or search().
ControlPoint::ControlPoint(const QString& searchTarget)
    : d(std::make_unique<Private>())
{
    d->searchTarget = searchTarget;
    d->searchAddress = defaultSearchAddress();
    d->searchPort = defaultSearchPort();
    d->thread.setObjectName(QStringLiteral("upnp-control-point"));
    // Has no parent, because Qt does not move an object with a parent to another thread.
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
    d->thread.start();
    d->runSync([this] { d->setUpWorker(); });
}

// The order is fixed: the worker's objects are deleted on their own thread while its event loop
// still runs, and only then is the loop ended and waited for. No listener call comes after the
// first step. Must not run on the control point's own thread, which cannot wait for itself.
ControlPoint::~ControlPoint()
{
    d->runSync([this] { d->tearDownWorker(); });
    d->thread.quit();
    d->thread.wait();
}

// Waits for the worker, so when it returns to another thread, no call to the previous listener is
// still running there. Pass nullptr before destroying a listener.
void ControlPoint::setListener(ControlPointListener* listener)
{
    d->runSync([this, listener] { d->listener = listener; });
}

void ControlPoint::start()
{
    d->runSync([this] { d->startNetwork(); });
}

// A null address means the SSDP group and port, with `port` ignored; it does not turn SSDP off.
// Each search reads the destination anew, so the change applies from the next one.
void ControlPoint::setSearchDestination(const QHostAddress& address, quint16 port)
{
    QMutexLocker lock(&d->mutex);
    if (address.isNull()) {
        d->searchAddress = ssdpMulticastAddress();
        d->searchPort = kSSDPPort;
    } else {
        d->searchAddress = address;
        d->searchPort = port;
    }
}

QHostAddress ControlPoint::searchAddress() const
{
    QMutexLocker lock(&d->mutex);
    return d->searchAddress;
}

quint16 ControlPoint::searchPort() const
{
    QMutexLocker lock(&d->mutex);
    return d->searchPort;
}

// Builds the text of an SSDP search. HOST names the real destination, so it differs from the usual
// group when searches are redirected. The blank line at the end is part of the format.
QByteArray ControlPoint::searchRequest(const QString& target, int mx, const QHostAddress& address, quint16 port)
{
    QByteArray request("M-SEARCH * HTTP/1.1\r\n");
    request += "HOST: " + hostHeader(address, port).toLatin1() + "\r\n";
    request += "MAN: \"ssdp:discover\"\r\n";
    // The longest wait, in seconds, a device may take before it answers, kept within 1 to 120: 0
    // becomes 1, and 500 becomes 120.
    request += "MX: " + QByteArray::number(std::clamp(mx, 1, 120)) + "\r\n";
    request += "ST: " + target.toUtf8() + "\r\n";
    request += "USER-AGENT: Linux UPnP/1.0 VantrocControlPoint/1.0\r\n";
    request += "\r\n";
    return request;
}

bool ControlPoint::search(const QString& target, int mx)
{
    bool sent = false;
    // Capturing locals by reference works only because runSync() waits until the call has
    // finished.
    d->runSync([&] { sent = d->sendSearch(target, mx); });
    return sent;
}

// Has a device added by the URL of its description, without SSDP. The result 0 means only that the
// download was asked for; the device itself is reported to the listener later, and a failed
// download just logged. A null pointer gives -20000, and a URL that is invalid, has no host or is
// neither http nor https gives -1.
int ControlPoint::inspectDevice(const char* descriptionUrl)
{
    if (!descriptionUrl) {
        qCritical("[ControlPoint] @@@ NULL pointer parameter");
        return -20000;
    }
    const QUrl url(QString::fromUtf8(descriptionUrl), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qWarning("[ControlPoint] Invalid device description url: %s", descriptionUrl);
        return -1;
    }
    int lease;
    {
        std::lock_guard<std::mutex> lock(g_defaultMutex);
        lease = g_leaseSeconds;
    }
    d->runAsync([this, url, lease] { d->download(Download::Kind::Injected, url, lease); });
    return 0;
}

void ControlPoint::forgetAllDevices()
{
    d->runSync([this] {
        QStringList all;
        {
            QMutexLocker lock(&d->mutex);
            // The ids are copied first, as removeRoot() locks the same mutex and changes the
            // table.
            all = d->devices.ids();
        }
        for (const QString& uuid : all)
            d->removeRoot(uuid);
    });
}

QString ControlPoint::announcedUuid(const QString& id)
{
    return DeviceTable::uuidOf(id);
}

// Returns a copy, because the worker may change or remove the entry as soon as the lock is
// released. The copy is not kept up to date.
std::optional<DeviceInfo> ControlPoint::findDevice(const QString& uuid) const
{
    QMutexLocker lock(&d->mutex);
    if (const DeviceInfo* found = d->devices.find(uuid))
        return *found;
    return std::nullopt;
}

namespace {

// The SOAPACTION value includes its quotation marks: service type T and action A give "T#A" with
// the quotes sent along.
HttpHeaders actionHeaders(const QString& serviceType, const QString& action)
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("text/xml; charset=\"utf-8\"")},
            {QByteArrayLiteral("SOAPACTION"), QStringLiteral("\"%1#%2\"").arg(serviceType, action).toUtf8()}};
}

// Turns an HTTP answer into the result of an action. UPnP devices report a failed action as status
// 500 with a SOAP fault in the body, so that body is parsed too, but `ok` needs status 200 as
// well. Without a body to parse, the description is the transport's error text or, failing that,
// text such as "HTTP 404".
ActionResult actionResult(const QString& action, const HttpAnswer& answer)
{
    const int status = answer.status;
    const QByteArray& body = answer.body;
    const QString& error = answer.error;
    ActionResult result;
    result.issued = true;
    result.timedOut = answer.timedOut;
    result.httpStatus = status;
    result.responseText = body;
    if (!body.isEmpty() && (status == 200 || status == 500)) {
        const SoapResponse response = parseSoapResponse(body, action);
        result.ok = status == 200 && response.ok;
        result.arguments = response.arguments;
        result.errorCode = response.errorCode;
        result.errorDescription = response.errorDescription;
    } else {
        result.errorDescription = error.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : error;
    }
    return result;
}

// The calling thread's own client, kept for its next requests (and their
// connections). Qt deletes it while that thread ends (the main thread: with
// the application), while its event dispatcher still exists.
HttpClient& callingThreadClient()
{
    static QThreadStorage<HttpClient*> clients;
    if (!clients.hasLocalData())
        clients.setLocalData(new HttpClient(ControlPoint::userAgent()));
    return *clients.localData();
}

} // namespace

// Queues an action on the control point's thread, where the callback runs too. False means the
// device or a usable control URL for the service is not known, and the callback then never runs;
// true does not mean the action succeeded.
bool ControlPoint::invokeAction(const QString& uuid, const QString& serviceType, const QString& action,
                                const ActionArguments& arguments, ActionCallback callback, int timeoutMs)
{
    const auto device = findDevice(uuid);
    const ServiceInfo* service = device ? device->service(serviceType) : nullptr;
    if (!service || !service->controlUrl.isValid() || service->controlUrl.isEmpty())
        return false;
    // Copied out of the local `device`, which is gone by the time the queued call runs.
    const QUrl controlUrl = service->controlUrl;
    const QString fullType = service->serviceType;
    d->runAsync([this, controlUrl, fullType, action, arguments, callback = std::move(callback), timeoutMs] {
        d->soap->post(controlUrl, actionHeaders(fullType, action), soapRequest(fullType, action, arguments), timeoutMs,
                      [action, callback](const HttpAnswer& answer) {
                          if (callback)
                              callback(actionResult(action, answer));
                      });
    });
    return true;
}

// Like invokeAction(), but the request goes out through the calling thread's own client, so it
// does not wait behind work queued for the control point's thread.
bool ControlPoint::invokeActionHere(const QString& uuid, const QString& serviceType, const QString& action,
                                    const ActionArguments& arguments, ActionCallback callback, int timeoutMs)
{
    const auto device = findDevice(uuid);
    const ServiceInfo* service = device ? device->service(serviceType) : nullptr;
    if (!service || !service->controlUrl.isValid() || service->controlUrl.isEmpty())
        return false;
    // The worker already has a client of its own in `soap`, so no second one is made for that
    // thread.
    if (QThread::currentThread() == &d->thread)
        return invokeAction(uuid, serviceType, action, arguments, std::move(callback), timeoutMs);
    callingThreadClient().post(service->controlUrl, actionHeaders(service->serviceType, action),
                               soapRequest(service->serviceType, action, arguments), timeoutMs,
                               [action, callback = std::move(callback)](const HttpAnswer& answer) {
                                   if (callback)
                                       callback(actionResult(action, answer));
                               });
    return true;
}

// Blocks the calling thread until the answer, the timeout or `abort` ends the wait. A
// default-constructed result means that nothing was sent, while actionResult() sets `issued` even
// for a failed request.
ActionResult ControlPoint::invokeActionSync(const QString& uuid, const QString& serviceType, const QString& action,
                                            const ActionArguments& arguments, int timeoutMs, const Abort* abort)
{
    const auto device = findDevice(uuid);
    const ServiceInfo* service = device ? device->service(serviceType) : nullptr;
    if (!service || !service->controlUrl.isValid() || service->controlUrl.isEmpty())
        return {};
    // Waiting here would stop the thread that serves the sockets, timers and other threads'
    // runSync() calls.
    if (QThread::currentThread() == &d->thread) {
        qWarning("[ControlPoint] a synchronous action on the control point's own thread is refused");
        return {};
    }
    const HttpAnswer answer = callingThreadClient().postAndWait(service->controlUrl, actionHeaders(service->serviceType, action),
                                                  soapRequest(service->serviceType, action, arguments), timeoutMs,
                                                  abort);
    return actionResult(action, answer);
}

// Returns true once the request is queued, not once the device has agreed; a refused subscription
// is tried again by houseKeep(). Events reach the listener through stateVariablesChanged().
bool ControlPoint::subscribe(const QString& uuid, const QString& serviceType)
{
    const auto device = findDevice(uuid);
    const ServiceInfo* service = device ? device->service(serviceType) : nullptr;
    if (!service || service->eventSubUrl.isEmpty())
        return false;
    const QUrl eventUrl = service->eventSubUrl;
    const QString fullType = service->serviceType;
    d->runAsync([this, uuid, fullType, eventUrl] {
        // Checked on the worker's thread, which alone touches the list, so two quick calls for the
        // same service cannot both add an entry.
        for (const Subscription& s : d->subscriptions)
            if (s.uuid == uuid && s.serviceType == fullType)
                return;
        Subscription s;
        s.uuid = uuid;
        s.serviceType = fullType;
        s.eventUrl = eventUrl;
        s.callbackPath = QStringLiteral("/event/%1").arg(++d->callbackSerial);
        d->subscriptions.append(s);
        // Given the stored entry and not the local one, since sendSubscribe() writes its state
        // into what it is passed.
        d->sendSubscribe(d->subscriptions.last());
    });
    return true;
}

} // namespace upnp
