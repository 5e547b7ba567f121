#include "access/ftp/KDFTPURLProtocol.h"

#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPFile.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <condition_variable>
#include <thread>

struct KDFTPURLProtocol::Connection {
    std::weak_ptr<KDFTPURLProtocol> protocol;
    QUrl url;
    KNFTPCredentials login;
    std::atomic<bool> stopped{false};
    std::mutex mutex;
    std::condition_variable drained;
    qint64 pending = 0; // bytes handed to the main thread and not yet sent on
    std::mutex fileMutex;
    KNFTPFile* file = nullptr;

    // Runs `fn` with the protocol on the main thread, unless it is gone or stopped.
    void toMain(std::function<void(KDFTPURLProtocol&)> fn, qint64 bytes = 0)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [weak = protocol, fn = std::move(fn), bytes, this, keep = self.lock()] {
                if (auto strong = weak.lock(); strong && !stopped)
                    fn(*strong);
                if (bytes > 0) {
                    std::lock_guard<std::mutex> lock(mutex);
                    pending -= bytes;
                    drained.notify_all();
                }
            },
            Qt::QueuedConnection);
    }

    void stop()
    {
        stopped = true;
        {
            std::lock_guard<std::mutex> lock(fileMutex);
            if (file)
                file->cancel();
        }
        std::lock_guard<std::mutex> lock(mutex);
        drained.notify_all();
    }

    void run()
    {
        KNFTPFile::Options options;
        options.login = login;
        KNFTPFile reader(url, QString(), options);
        {
            std::lock_guard<std::mutex> lock(fileMutex);
            file = &reader;
        }
        net::URLResponse response;
        response.url = url;
        response.statusCode = 0;
        response.cacheStorageAllowed = false;
        response.expectedContentLength = reader.expectedSize();
        bool responded = false;
        while (!stopped) {
            const std::optional<QByteArray> bytes = reader.read(kChunkSize);
            if (!bytes)
                break;
            if (!responded) {
                responded = true;
                toMain([response](KDFTPURLProtocol& p) { p.sendResponse(response); });
            }
            {
                std::unique_lock<std::mutex> lock(mutex);
                pending += bytes->size();
            }
            toMain([chunk = *bytes](KDFTPURLProtocol& p) { p.sendData(chunk); }, bytes->size());
            std::unique_lock<std::mutex> lock(mutex);
            drained.wait(lock, [this] { return pending <= kMaxPending || stopped; });
        }
        {
            std::lock_guard<std::mutex> lock(fileMutex);
            file = nullptr;
        }
        const KNFTPError error = reader.error();
        reader.close();
        if (stopped)
            return;
        if (error.isError()) {
            toMain([error](KDFTPURLProtocol& p) {
                p.sendFailure(net::URLError{error.domain, error.code});
                p.stopBackgroundTask();
            });
            return;
        }
        if (!responded)
            toMain([response](KDFTPURLProtocol& p) { p.sendResponse(response); });
        toMain([](KDFTPURLProtocol& p) {
            p.sendFinished();
            std::weak_ptr<KDFTPURLProtocol> weak =
                std::static_pointer_cast<KDFTPURLProtocol>(p.shared_from_this());
            foundation::Dispatch::mainAfter(kKeepAliveAfterEndMs, [weak] {
                if (auto strong = weak.lock())
                    strong->stopBackgroundTask();
            });
        });
    }

    std::weak_ptr<Connection> self;
};

KDFTPURLProtocol::KDFTPURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client)
    : net::URLProtocol(request, client)
{
}

KDFTPURLProtocol::~KDFTPURLProtocol()
{
    if (m_connection)
        m_connection->stop();
    stopBackgroundTask();
}

net::URLProtocolClassPtr KDFTPURLProtocol::protocolClass()
{
    static const net::URLProtocolClassPtr c =
        std::make_shared<net::URLProtocolClassOf<KDFTPURLProtocol>>(QStringLiteral("KDFTPURLProtocol"));
    return c;
}

QString KDFTPURLProtocol::handledKey()
{
    return QStringLiteral("MyURLProtocolHandledKey");
}

QNetworkRequest::Attribute KDFTPURLProtocol::handledAttribute()
{
    static const auto attribute = QNetworkRequest::Attribute(QNetworkRequest::User + 0x4654);
    return attribute;
}

bool KDFTPURLProtocol::canInitWithRequest(const QNetworkRequest& request)
{
    return !request.attribute(handledAttribute()).toBool() && request.url().scheme() == QLatin1String("ftp");
}

QNetworkRequest KDFTPURLProtocol::canonicalRequestForRequest(const QNetworkRequest& request)
{
    return request;
}

bool KDFTPURLProtocol::requestIsCacheEquivalent(const QNetworkRequest& a, const QNetworkRequest& b)
{
    return a.url() == b.url();
}

void KDFTPURLProtocol::startBackgroundTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    app::BackgroundTask::end(m_backgroundTask);
    m_backgroundTask = app::BackgroundTask::begin(QStringLiteral("KDFTPURLProtocol"));
}

void KDFTPURLProtocol::stopBackgroundTask()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    app::BackgroundTask::end(m_backgroundTask);
    m_backgroundTask = app::BackgroundTask::Invalid;
}

bool KDFTPURLProtocol::holdsBackgroundTask() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_backgroundTask != app::BackgroundTask::Invalid;
}

void KDFTPURLProtocol::startLoading()
{
    startBackgroundTask();
    QNetworkRequest copy = request();
    copy.setAttribute(handledAttribute(), true);

    auto connection = std::make_shared<Connection>();
    connection->self = connection;
    connection->protocol = std::static_pointer_cast<KDFTPURLProtocol>(shared_from_this());
    connection->url = copy.url();
    connection->login = KNFTPCredentials::forAddress(copy.url());
    m_connection = connection;
    std::thread([connection] { connection->run(); }).detach();
}

void KDFTPURLProtocol::stopLoading()
{
    if (m_connection) {
        m_connection->stop();
        m_connection.reset();
    }
}
