/*
 * Serves smb requests by downloading the file to a temporary path and passing its bytes to the
 * client while it grows. startLoading() queues runWorker() on the global pool; the worker polls
 * the state that the downloader reports and sends a response before any data, then one ending. The
 * downloader is driven and the client is called on the main thread through mainSync, so the main
 * thread must not block waiting for the worker. m_mutex guards the file path and the background
 * task.
 */
#include "sources/network/smb/KNSMBURLProtocol.h"

#include "model/KDFakeAudio.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

using foundation::Dispatch::mainSync;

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
    // Declared outside the locked block, so the wrapper is destroyed after the mutex is released
    // and its destructor does not run under the lock.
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
    // Set before the worker is queued, since the worker's loop runs only while this flag is true.
    m_loading = true;
    startBackgroundTask();
    const QString filePath =
        QDir(foundation::AppHome::tmpPath()).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_filePath = filePath;
    }
    // The captured pointer keeps this object alive until the worker returns, even if the client
    // lets go of it earlier.
    auto self = std::static_pointer_cast<KNSMBURLProtocol>(shared_from_this());
    foundation::Dispatch::globalAsync([self, filePath] { self->runWorker(filePath); });
}

void KNSMBURLProtocol::stopLoading()
{
    // Only lowers the flag. The worker notices it between polls or chunks, and then cancels the
    // download, reports a failure and removes the file.
    m_loading = false;
}

void KNSMBURLProtocol::smbFileDownloaderStateChanged(qint64 state)
{
    m_downloaderState = state;
}

void KNSMBURLProtocol::runWorker(const QString& filePath)
{
    auto self = std::static_pointer_cast<KNSMBURLProtocol>(shared_from_this());
    std::shared_ptr<KNSMBFileDownloader> fetcher;
    mainSync([&] {
        fetcher = std::make_shared<KNSMBFileDownloader>(request().url(), filePath);
        // The delegate and the initial state are set before start(), so a state change reported
        // from start() is neither missed nor overwritten by the older value.
        fetcher->setDelegate(self);
        m_downloaderState = fetcher->state();
        fetcher->start();
    });

    ReadHandle handle;
    bool ended = false;
    while (m_loading && !ended) {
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
            // This last read picks up what was written since the previous poll, and it sends the
            // response if the download finished before any inProgress turn.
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
        mainSync([&] {
            fetcher->setDelegate(nullptr);
            fetcher->cancel();
        });
        sendClientDidFail();
    }

    // Closed before the removal, because some platforms refuse to delete an open file.
    handle.file.reset();
    QFile::remove(filePath);
    // The fetcher and its engine player go on the main thread, where they
    // live. Nothing here waits for the main thread any more, so a worker
    // that has sent its last message never holds up the application's end.
    foundation::Dispatch::mainAsync([fetcher = std::move(fetcher)]() mutable {
        fetcher->setDelegate(nullptr);
        fetcher.reset();
    });
    // The captured self keeps the protocol, and the background task with it, alive for
    // kKeepAliveAfterEndMs after the end.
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
    // The open file keeps its position between calls, so each poll continues where the last one
    // stopped. A short read means that the reader has caught up with the writer: two and a half
    // chunks go out as two full ones and a half, while exactly two chunks take a third, empty read
    // that is not sent.
    while (m_loading) {
        const QByteArray chunk = handle.file->read(kChunkSize);
        if (!chunk.isEmpty())
            sendClientDidLoadData(chunk);
        if (chunk.size() < kChunkSize)
            break;
    }
}

void KNSMBURLProtocol::sendClientDidReceiveResponse()
{
    net::URLResponse response;
    response.url = request().url();
    response.statusCode = 200;
    response.cacheStorageAllowed = false;
    mainSync([&] { sendResponse(response); });
}

void KNSMBURLProtocol::sendClientDidLoadData(const QByteArray& data)
{
    mainSync([&] { sendData(data); });
}

void KNSMBURLProtocol::sendClientDidFinishLoading()
{
    mainSync([&] { sendFinished(); });
}

void KNSMBURLProtocol::sendClientDidFail()
{
    mainSync([&] { sendFailure(net::URLError{QStringLiteral("com.vantroc.error"), -100}); });
}
