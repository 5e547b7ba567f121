/*
 * Streams ftp files to a URL-loading client, one load per protocol object. startLoading() fills a
 * Connection and gives it to a detached thread, whose run() reads from a KNFTPFile and sends
 * response, data and end through the protocol object. Both sides share the Connection, which
 * points back only weakly, so the object may go while the thread still runs. stopLoading() and the
 * destructor set its flag and cancel the reader. m_mutex guards the background task, which both
 * threads touch.
 */
#include "access/ftp/KDFTPURLProtocol.h"

#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPFile.h"
#include "platform/foundation/Dispatch.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <mutex>
#include <thread>

struct KDFTPURLProtocol::Connection {
    std::weak_ptr<KDFTPURLProtocol> protocol;
    QUrl url;
    KNFTPCredentials login;
    std::atomic<bool> stopped{false};
    std::mutex fileMutex;
    KNFTPFile* file = nullptr;

    // The flag is set first, so a run() that has not published its reader yet still leaves before
    // its first read. cancel() runs under fileMutex, which keeps the reader, a local of run(),
    // alive during the call.
    void stop()
    {
        stopped = true;
        std::lock_guard<std::mutex> lock(fileMutex);
        if (file)
            file->cancel();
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
        bool gone = false;
        // Small pieces (a slow server's) may be held many at a time.
        net::PieceBuffers buffers(kChunkSize, 8);
        while (!stopped) {
            // The client holds enough: it resumes this load as it reads.
            if (const auto p = protocol.lock(); p && p->isPaused()) {
                p->waitWhilePaused(kPausedCheckMs);
                continue;
            }
            // Waits for the first bytes, then takes what else has come
            // meanwhile: a fast transfer goes on in large chunks, a slow one
            // without delay.
            QByteArray& chunk = buffers.next();
            qint64 count = reader.read(chunk.data(), chunk.size());
            if (count <= 0)
                break;
            while (count < chunk.size()) {
                // A time-out of 0 takes only what is already buffered: a first read of 16384 with
                // 100000 bytes waiting goes out as one piece of 116384.
                const qint64 more = reader.data().read(chunk.data() + count, chunk.size() - count, 0);
                if (more <= 0)
                    break;
                count += more;
            }
            chunk.truncate(count);
            const std::shared_ptr<KDFTPURLProtocol> p = protocol.lock();
            if (!p || stopped) {
                gone = true;
                break;
            }
            // The response waits for the first bytes, so a load that fails earlier reports only
            // the failure; an empty file gets its response after the loop.
            if (!responded) {
                responded = true;
                p->sendResponse(response);
            }
            p->sendData(chunk);
        }
        {
            // From here stop() finds no reader to cancel; this must come before the reader is
            // destroyed at the end of run().
            std::lock_guard<std::mutex> lock(fileMutex);
            file = nullptr;
        }
        const KNFTPError error = reader.error();
        reader.close();
        const std::shared_ptr<KDFTPURLProtocol> p = protocol.lock();
        // A stopped load sends neither an end nor a failure, and leaves the background task to the
        // destructor.
        if (stopped || gone || !p)
            return;
        if (error.isError()) {
            p->sendFailure(net::URLError{error.domain, error.code});
            p->stopBackgroundTask();
            return;
        }
        if (!responded)
            p->sendResponse(response);
        p->sendFinished();
        foundation::Dispatch::mainAfter(kKeepAliveAfterEndMs, [weak = protocol] {
            if (auto strong = weak.lock())
                strong->stopBackgroundTask();
        });
    }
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
    // shared_from_this() needs the object to be owned by a shared_ptr already, so startLoading()
    // cannot be called from the constructor.
    connection->protocol = std::static_pointer_cast<KDFTPURLProtocol>(shared_from_this());
    connection->url = copy.url();
    // Looked up here because the servers store belongs to the main thread; run() uses the copy.
    connection->login = KNFTPCredentials::forAddress(copy.url());
    m_connection = connection;
    // The captured pointer keeps the Connection alive until run() returns, even after
    // stopLoading() or the destructor drops the other one.
    std::thread([connection] { connection->run(); }).detach();
}

void KDFTPURLProtocol::stopLoading()
{
    if (m_connection) {
        m_connection->stop();
        m_connection.reset();
    }
}
