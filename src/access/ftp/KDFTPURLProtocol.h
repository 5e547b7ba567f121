#pragma once

#include "platform/app/BackgroundTask.h"
#include "platform/net/URLProtocol.h"

#include <memory>
#include <mutex>

// Loads ftp addresses for any URL-loading client (the downloader's sessions):
// the request is copied and marked as handled (so this protocol never takes
// the copy again), and the copy is loaded by a connection that streams the
// file with KNFTPFile on a thread of its own, logged in as the address's
// manual server. The client hears, from that thread (its own thread takes it
// from there, nothing passes through the main thread), one response (the
// file's size when the server tells it; never cached), the data in chunks,
// then the end or a failure (domain "KDFTPTransfer", the KNFTPError code).
// While the client is paused (it holds its read buffer's worth) no more is
// read from the server, so a client that writes slowly sets the pace. A
// background task is held from the start until 5 s after success, or until a
// failure.
class KDFTPURLProtocol : public net::URLProtocol {
public:
    static constexpr qint64 kChunkSize = 1048576;
    static constexpr int kPausedCheckMs = 100;
    static constexpr int kKeepAliveAfterEndMs = 5000;

    KDFTPURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client);
    ~KDFTPURLProtocol() override;

    // The class to register with the URL-loading system; the same object on
    // every call.
    static net::URLProtocolClassPtr protocolClass();

    // "MyURLProtocolHandledKey", carried by the request attribute below.
    static QString handledKey();
    static QNetworkRequest::Attribute handledAttribute();

    // Scheme exactly "ftp" and not marked as handled.
    static bool canInitWithRequest(const QNetworkRequest& request);
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest& request);
    static bool requestIsCacheEquivalent(const QNetworkRequest& a, const QNetworkRequest& b);

    void startLoading() override; // main thread
    void stopLoading() override;

    void startBackgroundTask();
    void stopBackgroundTask();
    bool holdsBackgroundTask() const;

private:
    struct Connection;
    std::shared_ptr<Connection> m_connection;
    mutable std::mutex m_mutex;
    app::BackgroundTask::Identifier m_backgroundTask = app::BackgroundTask::Invalid;
};
