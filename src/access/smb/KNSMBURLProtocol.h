#pragma once

#include "access/smb/KNSMBFileDownloader.h"
#include "platform/net/URLProtocol.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class KDFakeAudioWrapper;
class QFile;

// Loads smb addresses for URL-loading clients such as the image loader (the
// downloads read through KNSMBStreamURLProtocol instead): a fetcher copies the file into a temporary file while a worker
// on the global queue streams the growing file to the client in chunks of at
// most 1 MiB, polling every 200 ms. Client messages are queued to the main
// thread (the worker never waits for it), at most one chunk of data at a time.
// startLoading() is called on the main thread.
// The background keep-alive is held from the start until 5 s after the end.
class KNSMBURLProtocol : public net::URLProtocol,
                         public KNSMBFileDownloaderDelegate {
public:
    static constexpr qint64 kChunkSize = 1048576;
    static constexpr int kPollIntervalMs = 200;
    static constexpr int kKeepAliveAfterEndMs = 5000;

    KNSMBURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client);
    ~KNSMBURLProtocol() override;

    // The class to register with the URL-loading system and to give to the
    // image loader's protocol provider; the same object on every call.
    static net::URLProtocolClassPtr protocolClass();

    static bool canInitWithRequest(const QNetworkRequest& request); // scheme exactly "smb"
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest& request);

    void startLoading() override;
    void stopLoading() override;

    void startBackgroundTask();
    void stopBackgroundTask();
    bool holdsBackgroundTask() const;

    void smbFileDownloaderStateChanged(qint64 state) override;

    bool isLoading() const { return m_loading.load(); }
    qint64 downloaderState() const { return m_downloaderState.load(); }
    // The temporary file of the running load (empty before startLoading).
    QString temporaryFilePath() const;

private:
    // The worker's read side of the temporary file, kept between reads.
    struct ReadHandle {
        bool responseSent = false;
        std::unique_ptr<QFile> file;
        ReadHandle();
        ~ReadHandle();
    };

    void runWorker(const QString& filePath, std::shared_ptr<KNSMBFileDownloader> fetcher);
    void readAndSendData(ReadHandle& handle, const QString& filePath);
    void sendClientDidReceiveResponse();
    void sendClientDidLoadData(const QByteArray& data);
    void sendClientDidFinishLoading();
    void sendClientDidFail();
    void toClient(std::function<void(KNSMBURLProtocol&)> message);

    std::atomic<bool> m_loading{false};
    std::atomic<qint64> m_downloaderState{KNSMBFileDownloader::preparing};
    std::atomic<qint64> m_queued{0}; // data bytes sent to the main thread, not yet delivered
    mutable std::mutex m_mutex;
    std::unique_ptr<KDFakeAudioWrapper> fakeAudio;
    QString m_filePath;
};
