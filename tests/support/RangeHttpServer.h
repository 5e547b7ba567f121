#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>

// An HTTP/1.1 file server for tests, on 127.0.0.1 (or another address of this
// machine) and a free port, running in its own thread (so engine threads can
// read while the test blocks). Serves GET and HEAD with Range (206 with
// Content-Range; 416 outside the file), If-Range against the file's ETag and
// keep-alive. When a bearer token is required, requests without
// "Authorization: Bearer <token>" get 401. Paths can be set to redirect, to
// fail with a status, or to misbehave (see Behaviour).
class RangeHttpServer {
public:
    // How a served path misbehaves; every field off by default.
    struct Behaviour {
        QByteArray etag;             // sent as ETag; an If-Range naming another one gets the whole file (200)
        qint64 bytesPerSecond = 0;   // rate limit of the body
        qint64 dropAfter = -1;       // the connection closes after this many body bytes
        qint64 stallAfter = -1;      // nothing more is sent after this many body bytes (the connection stays)
        qint64 extraAnnounced = 0;   // Content-Length announces this many bytes more than are sent
        bool chunked = false;        // chunked transfer coding, no Content-Length
        bool noRanges = false;       // no Accept-Ranges, and every answer is the whole file (200)
        bool unknownTotal = false;   // Content-Range says "/*" for the resource's size
        bool noContentRange = false; // a 206 answer without Content-Range
        qint64 emptyFrom = -1;       // ranges from this byte on are answered 206 with no body
    };

    RangeHttpServer();
    ~RangeHttpServer(); // stops the thread and closes every connection

    // Listens on `host` ("127.0.0.1" by default).
    bool start(const QString& host = QStringLiteral("127.0.0.1"));
    // On another address of this machine (a test's network namespace).
    bool start(const QHostAddress& address);
    quint16 port() const;
    // http://<address>:<port><path>
    QUrl url(const QString& path) const;

    // Serves the local file `file` at `path` ("/video.mp4").
    void serveFile(const QString& path, const QString& file, const QByteArray& contentType = "video/mp4");
    void setRequiredBearerToken(const QString& token);
    // Answers GET `path` with `code` and a Location header (302, 307...).
    void redirect(const QString& path, const QByteArray& location, int code = 302);
    // Answers `path` with `code` (500, 403...) and a small HTML page; 0 serves it again.
    void failWith(const QString& path, int code);
    // Answers ranges with the whole file (200), as some servers do.
    void setIgnoresRanges(bool ignore);
    void setBehaviour(const QString& path, const Behaviour& behaviour);

    // The Range and If-Range headers of every request, in order ("" when absent).
    QList<QByteArray> rangeHeaders() const;
    QList<QByteArray> ifRangeHeaders() const;

    int requestCount() const;
    // The path of every request, in order.
    QStringList requestedPaths() const;
    int rangeRequestCount() const;
    int rejectedCount() const; // 401 answers
    QList<QByteArray> authorizationHeaders() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
