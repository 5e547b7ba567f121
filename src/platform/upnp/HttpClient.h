#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

namespace upnp {

// What one request to a device brought back.
struct HttpAnswer {
    int status = 0;      // 0 when no complete answer arrived
    QByteArray body;     // empty on failure
    QString error;       // why no complete answer arrived; empty when one did
    bool timedOut = false;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Ends waits made with it early (HttpClient::postAndWait and the synchronous
// calls built on it). Once aborted, the request being waited for is dropped
// with its connection and the wait ends at once with an error; later waits
// end at once without sending anything. abort() never blocks and may come
// from any thread; the token must outlive the waits made with it, which
// come one at a time.
class Abort {
public:
    void abort();
    bool isAborted() const;

private:
    friend class HttpClient;
    mutable std::mutex m_mutex;
    bool m_aborted = false;
    // Set while a wait is in progress: hands the abort to the waiting thread.
    mutable std::function<void()> m_onAbort;
};

// A small HTTP/1.1 client for the requests a control point sends to devices
// (SOAP actions): persistent connections, kept per host and port for as long
// as the peer keeps them open, so that a run of actions to one device pays
// for one connection. A request that finds a kept connection already closed
// by the peer before any byte of its answer arrived is sent once more on a
// new connection. A peer seen closing a kept connection within a second of
// answering on it (or with a request on it), or one whose answer says it
// closes (Connection: close, HTTP/1.0 without keep-alive), gets no kept
// connections from then on: each of its requests goes on a connection of its own, opened
// while the request before it was under way (a spare, sent on once more like
// a kept one when the peer closed it before answering). Requests to one host
// and port run one per connection; a few connections are opened for
// requests that overlap, and the rest wait their turn. Only one idle
// connection per host and port is kept, and at most 16 in all, kept or spare:
// one more closes the one idle longest (a host announcing ever new devices
// on ever new ports would otherwise hold a connection for each).
//
// Answers sized by Content-Length, sent in chunks, or running to the end of
// the connection are read; bodies over the XML limit and headers over 16 KiB
// are refused, as is anything that is not HTTP/1.x. Redirects are answers
// like any other, never followed. Every request carries the User-Agent given.
//
// The client and its callbacks belong to the thread that created it; it
// needs that thread's event loop (post) or runs one (postAndWait). Deleting
// it closes every connection and drops pending requests without calling
// back. http and https addresses only.
class HttpClient : public QObject {
public:
    using Done = std::function<void(const HttpAnswer&)>;

    static constexpr int kMaxIdleConnections = 16;

    explicit HttpClient(QByteArray userAgent, QObject* parent = nullptr);
    ~HttpClient() override;

    // Posts `body` to `url` with `headers` (Host, User-Agent and
    // Content-Length are added). `done` runs once, on this thread, at most
    // `timeoutMs` later: with the answer, or with the error ("Timeout" once
    // the time is up). Never calls back from inside post().
    void post(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, int timeoutMs, Done done);
    // The same, waiting in a local event loop. The wait ends at once, with
    // an error and no answer, when `abort` is aborted or the application's
    // quit begins (foundation::Quitting), also while the application object
    // goes; the request's connection is then closed. A wait begun after
    // either sends nothing.
    HttpAnswer postAndWait(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, int timeoutMs,
                           const Abort* abort = nullptr);

    // Connections open now (idle or busy), for every host.
    int openConnections() const;

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace upnp
