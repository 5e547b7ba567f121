#include "access/smb/KNSMBURLProtocol.h"

#include "model/KDFakeAudio.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <set>

namespace {

// Protocols whose worker is running, so that the application's end can stop
// them all.
std::mutex g_liveMutex;
std::set<std::weak_ptr<KNSMBURLProtocol>, std::owner_less<std::weak_ptr<KNSMBURLProtocol>>> g_live;

bool applicationClosing()
{
    return !QCoreApplication::instance() || QCoreApplication::closingDown();
}

// When the application is about to quit every running load stops, so that no
// worker keeps the global pool (which the application waits for) busy.
void watchApplicationEnd()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] {
            std::lock_guard<std::mutex> lock(g_liveMutex);
            for (const auto& weak : g_live)
                if (auto protocol = weak.lock())
                    protocol->stopLoading();
        });
    });
}

// The worker blocks for a whole transfer: it gives its pool slot back while it
// runs so that other pool work is not held up, and takes it again at the end.
struct PoolSlotReleased {
    PoolSlotReleased() { foundation::Dispatch::pool()->releaseThread(); }
    ~PoolSlotReleased() { foundation::Dispatch::pool()->reserveThread(); }
};

} // namespace

KNSMBURLProtocol::ReadHandle::ReadHandle() = default;
KNSMBURLProtocol::ReadHandle::~ReadHandle() = default;

KNSMBURLProtocol::KNSMBURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client)
    : net::URLProtocol(request, client)
{
}

KNSMBURLProtocol::~KNSMBURLProtocol() = default;

net::URLProtocolClassPtr KNSMBURLProtocol::protocolClass()
{
    static const net::URLProtocolClassPtr c =
        std::make_shared<net::URLProtocolClassOf<KNSMBURLProtocol>>(QStringLiteral("KNSMBURLProtocol"));
    return c;
}

bool KNSMBURLProtocol::canInitWithRequest(const QNetworkRequest& request)
{
    // QUrl keeps schemes in lower case, so "SMB:" written by hand reads as
    // "smb" here too.
    return request.url().scheme() == QLatin1String("smb");
}

QNetworkRequest KNSMBURLProtocol::canonicalRequestForRequest(const QNetworkRequest& request)
{
    return request;
}

QString KNSMBURLProtocol::temporaryFilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_filePath;
}

void KNSMBURLProtocol::startBackgroundTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    fakeAudio = std::make_unique<KDFakeAudioWrapper>();
}

void KNSMBURLProtocol::stopBackgroundTask()
{
    std::unique_ptr<KDFakeAudioWrapper> released;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        released = std::move(fakeAudio);
    }
}

bool KNSMBURLProtocol::holdsBackgroundTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fakeAudio != nullptr;
}

void KNSMBURLProtocol::startLoading()
{
    m_loading = true;
    startBackgroundTask();
    const QString filePath =
        QDir(foundation::AppHome::tmpPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_filePath = filePath;
    }
    auto self = std::static_pointer_cast<KNSMBURLProtocol>(shared_from_this());
    // The fetcher lives on the main thread, where the load starts: it is made
    // here and handed to the worker, which never waits for the main thread.
    auto fetcher = std::make_shared<KNSMBFileDownloader>(request().url(), filePath);
    fetcher->setDelegate(self);
    m_downloaderState = fetcher->state();
    fetcher->start();
    watchApplicationEnd();
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.insert(self);
    }
    foundation::Dispatch::globalAsync([self, filePath, fetcher]() mutable {
        self->runWorker(filePath, std::move(fetcher));
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(self);
    });
}

void KNSMBURLProtocol::stopLoading()
{
    m_loading = false;
}

void KNSMBURLProtocol::smbFileDownloaderStateChanged(qint64 state)
{
    m_downloaderState = state;
}

void KNSMBURLProtocol::runWorker(const QString& filePath, std::shared_ptr<KNSMBFileDownloader> fetcher)
{
    PoolSlotReleased slot;
    auto self = std::static_pointer_cast<KNSMBURLProtocol>(shared_from_this());
    // Once the application is closing down nothing is sent any more: the
    // worker only cleans up and ends.
    ReadHandle handle;
    bool ended = false;
    while (m_loading && !ended && fetcher && !applicationClosing()) {
        switch (m_downloaderState.load()) {
        case KNSMBFileDownloader::preparing:
            QThread::msleep(kPollIntervalMs);
            break;
        case KNSMBFileDownloader::inProgress:
            readAndSendData(handle, filePath);
            QThread::msleep(kPollIntervalMs);
            break;
        case KNSMBFileDownloader::failed:
            sendClientDidFail();
            ended = true;
            break;
        case KNSMBFileDownloader::finished:
            readAndSendData(handle, filePath);
            sendClientDidFinishLoading();
            ended = true;
            break;
        default:
            QThread::msleep(kPollIntervalMs);
            break;
        }
    }
    if (!ended) {
        // Stopped by the client.
        if (fetcher) {
            foundation::Dispatch::mainAsync([fetcher] {
                fetcher->setDelegate(nullptr);
                fetcher->cancel();
            });
        }
        sendClientDidFail();
    }

    handle.file.reset();
    QFile::remove(filePath);
    // The fetcher and its engine player go on the main thread, where they
    // live. Nothing here waits for the main thread any more, so a worker
    // that has sent its last message never holds up the application's end.
    if (applicationClosing()) {
        // No main thread left to hand them to: they are left to the
        // process's end rather than destroyed away from their thread.
        if (fetcher)
            static_cast<void>(new std::shared_ptr<KNSMBFileDownloader>(std::move(fetcher)));
        return;
    }
    foundation::Dispatch::mainAsync([fetcher = std::move(fetcher)]() mutable {
        if (fetcher)
            fetcher->setDelegate(nullptr);
        fetcher.reset();
    });
    foundation::Dispatch::mainAfter(kKeepAliveAfterEndMs, [self] { self->stopBackgroundTask(); });
}

void KNSMBURLProtocol::readAndSendData(ReadHandle& handle, const QString& filePath)
{
    if (!handle.responseSent) {
        sendClientDidReceiveResponse();
        handle.responseSent = true;
    }
    if (!handle.file) {
        // The engine may not have created the file yet: try again next time.
        auto file = std::make_unique<QFile>(filePath);
        if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        handle.file = std::move(file);
    }
    while (m_loading && !applicationClosing()) {
        // The client holds enough, or a chunk still waits for the main
        // thread: wait until it has taken some.
        if (isPaused() || m_queued.load() >= kChunkSize) {
            QThread::msleep(2);
            continue;
        }
        const QByteArray chunk = handle.file->read(kChunkSize);
        if (!chunk.isEmpty())
            sendClientDidLoadData(chunk);
        if (chunk.size() < kChunkSize)
            break;
    }
}

// Client messages are queued to the main thread in the order they are made;
// none is sent once the application is closing down.
void KNSMBURLProtocol::toClient(std::function<void(KNSMBURLProtocol&)> message)
{
    if (applicationClosing())
        return;
    auto self = std::static_pointer_cast<KNSMBURLProtocol>(shared_from_this());
    foundation::Dispatch::mainAsync([self, message = std::move(message)] { message(*self); });
}

void KNSMBURLProtocol::sendClientDidReceiveResponse()
{
    net::URLResponse response;
    response.url = request().url();
    response.statusCode = 200;
    response.cacheStorageAllowed = false;
    toClient([response](KNSMBURLProtocol& self) { self.sendResponse(response); });
}

void KNSMBURLProtocol::sendClientDidLoadData(const QByteArray& data)
{
    m_queued += data.size();
    toClient([data](KNSMBURLProtocol& self) {
        self.sendData(data);
        self.m_queued -= data.size();
    });
}

void KNSMBURLProtocol::sendClientDidFinishLoading()
{
    toClient([](KNSMBURLProtocol& self) { self.sendFinished(); });
}

void KNSMBURLProtocol::sendClientDidFail()
{
    toClient([](KNSMBURLProtocol& self) {
        self.sendFailure(net::URLError{QStringLiteral("com.vantroc.error"), -100});
    });
}
