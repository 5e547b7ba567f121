#pragma once
#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <memory>

// An HTTP/1.1 file server for tests, on 127.0.0.1 (or a given address) and a free port, running in
// its own thread (so engine threads can read while the test blocks). Serves
// GET and HEAD with Range (206 with Content-Range; 416 outside the file) and
// keep-alive. When a bearer token is required, requests without
// "Authorization: Bearer <token>" get 401. Paths can be set to redirect or
// to fail with a status.
class RangeHttpServer {
public:
    RangeHttpServer();
    ~RangeHttpServer(); // stops the thread and closes every connection

    bool start();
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
    // Answers `path` with `code` (500, 403...) and a small HTML page.
    void failWith(const QString& path, int code);
    // Answers ranges with the whole file (200), as some servers do.
    void setIgnoresRanges(bool ignore);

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
