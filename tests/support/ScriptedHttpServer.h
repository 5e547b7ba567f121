#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// An HTTP server for tests of HTTP clients, on 127.0.0.1 and a free port, in
// a thread of its own (so a client may block while it answers). Each request
// (read by its Content-Length) is answered with the raw bytes the test's
// handler gives, so well-formed, chunked, oversized, malformed or missing
// answers can be sent; after the answer the connection stays open for the
// next request or is closed, as the handler says. Connections and requests
// are counted on the server's side.
class ScriptedHttpServer {
public:
    struct Request {
        QByteArray startLine;
        QList<QPair<QByteArray, QByteArray>> headers; // as sent
        QByteArray body;
        int connection = 0; // 1 for the first connection accepted, and so on
        QByteArray header(const QByteArray& name) const;
    };
    struct Reply {
        QByteArray raw;       // the whole answer: status line, headers, body
        bool close = false;   // close the connection once the answer is sent
        bool never = false;   // answer nothing, keep the connection open
        int delayMs = 0;
    };
    using Handler = std::function<Reply(const Request&)>;

    ScriptedHttpServer();
    ~ScriptedHttpServer(); // closes every connection and stops the thread

    bool start();
    quint16 port() const;
    QUrl url(const QString& path) const; // http://127.0.0.1:<port><path>

    void setHandler(Handler handler);
    // Closes every open connection at once (as a device does after an idle time).
    void closeConnections();

    int connectionCount() const; // accepted so far
    int openConnections() const;
    QList<Request> requests() const;

    // "HTTP/1.1 <status> OK", Content-Length and `extraHeaders` lines ("Name: value\r\n"...).
    static QByteArray answer(const QByteArray& body, int status = 200, const QByteArray& extraHeaders = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};
