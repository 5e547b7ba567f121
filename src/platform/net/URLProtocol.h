#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace net {

class URLProtocol;

// What a protocol answers before its data, in the manner of an HTTP response.
struct URLResponse {
    QUrl url;
    int statusCode = 200;            // 0: not an HTTP-like response
    qint64 expectedContentLength = -1; // -1: unknown
    QList<QPair<QByteArray, QByteArray>> headers;
    bool cacheStorageAllowed = true;
};

// Why a load failed: an error domain and a code in it.
struct URLError {
    QString domain;
    int code = 0;
    bool operator==(const URLError&) const = default;
};

// Receives what a protocol loads, in this order: one response, data in
// chunks, then either finished or failed.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    virtual void didReceiveResponse(URLProtocol* protocol, const URLResponse& response) = 0;
    virtual void didLoadData(URLProtocol* protocol, const QByteArray& data) = 0;
    virtual void didFinishLoading(URLProtocol* protocol) = 0;
    virtual void didFailWithError(URLProtocol* protocol, const URLError& error) = 0;
};

class URLProtocolClass;
using URLProtocolClassPtr = std::shared_ptr<const URLProtocolClass>;

// One load of one request by a protocol class of our own (custom schemes such
// as smb). Instances are made through their URLProtocolClass for a client,
// started once and stopped at most once; a protocol that works on other
// threads keeps itself alive with shared_from_this().
class URLProtocol : public std::enable_shared_from_this<URLProtocol> {
public:
    URLProtocol(const QNetworkRequest& request, URLProtocolClient* client);
    virtual ~URLProtocol();
    URLProtocol(const URLProtocol&) = delete;
    URLProtocol& operator=(const URLProtocol&) = delete;

    QNetworkRequest request() const { return m_request; }

    virtual void startLoading() = 0;
    // Asks the load to end; a protocol may still report a failure afterwards.
    virtual void stopLoading() = 0;

    // The client lets go: later messages are dropped. Any thread.
    void detachClient();
    bool hasClient() const;

    // Flow control: while paused, the client holds as much as it takes and a
    // protocol that can wait sends no more data until it is resumed. Any
    // thread.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused.load(); }
    // Waits until the load is resumed or `timeoutMs` passed; true when it is
    // no longer paused.
    bool waitWhilePaused(int timeoutMs) const;

    // Registration with the URL-loading system. The newest registered class
    // is asked first; registering a class again moves it to the front.
    static void registerClass(const URLProtocolClassPtr& protocolClass);
    static void unregisterClass(const URLProtocolClassPtr& protocolClass);
    static QList<URLProtocolClassPtr> registeredClasses();
    // The first of `preferred`, then of the registered classes, that can load
    // the request; nullptr when none can.
    static URLProtocolClassPtr classForRequest(const QNetworkRequest& request,
                                               const QList<URLProtocolClassPtr>& preferred = {});

protected:
    // Messages to the client, each delivered (or dropped when the client has
    // let go) before the call returns.
    void sendResponse(const URLResponse& response);
    void sendData(const QByteArray& data);
    void sendFinished();
    void sendFailure(const URLError& error);

private:
    QNetworkRequest m_request;
    mutable std::recursive_mutex m_clientMutex;
    URLProtocolClient* m_client;
    std::atomic<bool> m_paused{false};
    mutable std::mutex m_pauseMutex;
    mutable std::condition_variable m_pauseChanged;
};

// The buffers a protocol reads its data into, one piece at a time, each used
// again once the client has let go of the piece sent from it. A fresh buffer
// for every piece is a mapping of its own (blocks that large are mapped
// apart, see main.cpp), filled page by page and unmapped again, which costs
// more than copying the bytes. Used on one thread.
class PieceBuffers {
public:
    // Buffers of `size` bytes; up to `kept` of them are kept for use again.
    explicit PieceBuffers(qsizetype size, int kept = 4);

    // A buffer of `size` bytes that nobody else holds, valid until the next
    // call: fill it, truncate it to what was filled and send it (the copy
    // sent shares its bytes).
    QByteArray& next();

private:
    qsizetype m_size;
    int m_kept;
    std::vector<QByteArray> m_buffers;
    size_t m_oldest = 0; // the one replaced when all are held
};

// The class side of a protocol: whether it takes a request, its canonical
// form, and a new instance for a request and a client.
class URLProtocolClass {
public:
    virtual ~URLProtocolClass() = default;
    virtual QString name() const = 0;
    virtual bool canInit(const QNetworkRequest& request) const = 0;
    virtual QNetworkRequest canonicalRequest(const QNetworkRequest& request) const = 0;
    virtual std::shared_ptr<URLProtocol> create(const QNetworkRequest& request, URLProtocolClient* client) const = 0;
};

// The class side of protocol T: T::canInitWithRequest(request),
// T::canonicalRequestForRequest(request) and T(request, client).
template <typename T>
class URLProtocolClassOf final : public URLProtocolClass {
public:
    explicit URLProtocolClassOf(QString name)
        : m_name(std::move(name))
    {
    }
    QString name() const override { return m_name; }
    bool canInit(const QNetworkRequest& request) const override { return T::canInitWithRequest(request); }
    QNetworkRequest canonicalRequest(const QNetworkRequest& request) const override
    {
        return T::canonicalRequestForRequest(request);
    }
    std::shared_ptr<URLProtocol> create(const QNetworkRequest& request, URLProtocolClient* client) const override
    {
        return std::make_shared<T>(request, client);
    }

private:
    QString m_name;
};

} // namespace net
