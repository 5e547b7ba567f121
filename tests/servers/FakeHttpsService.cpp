/*
 * Answers HTTPS requests on loopback by handing each parsed request to a handler and writing back
 * what it returns. start() obtains a certificate, then builds the TLS server inside the service's
 * own thread and waits until it knows whether listening worked. From then on sockets, their
 * buffers and the handler live on that thread, and onReadyRead() turns the bytes of a connection
 * into requests. The destructor queues the shutdown to the same thread and waits for it, so the
 * handler must not block at that time. The token helpers at the end are plain functions over state
 * owned by the caller.
 */
#include "servers/FakeHttpsService.h"

#include "platform/net/HTTPDownloadProtocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

namespace {

// A null certificate tells callers that generation failed; the file path is filled in only after
// both PEM files could be opened.
struct Certificate {
    QSslCertificate certificate;
    QSslKey key;
    QString file;
};

// A self-signed certificate for 127.0.0.1 and vantroc.test, made by openssl
// in a folder that lives with the process (libcurl reads the PEM file).
Certificate makeCertificate(const QString& name)
{
    Certificate result;
    // Both certificates share this folder, so the name prefix keeps their files apart. Being
    // static, it outlives the call and the path in the result stays usable.
    static QTemporaryDir dir;
    const QString cert = dir.filePath(name + QStringLiteral("-cert.pem"));
    const QString key = dir.filePath(name + QStringLiteral("-key.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                   "subjectAltName=IP:127.0.0.1,DNS:vantroc.test", "-keyout", key, "-out", cert});
    // Key generation is synchronous and may block the caller for up to a minute. The outcome is
    // judged by whether the files open, not by the exit code.
    openssl.waitForFinished(60000);
    QFile certFile(cert);
    QFile keyFile(key);
    if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
        result.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        result.key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        result.file = cert;
    }
    return result;
}

const Certificate& testCertificate()
{
    // The static initializer runs once even with concurrent callers. A failure is kept too: a null
    // certificate makes later start() calls return false without running openssl again.
    static const Certificate made = [] {
        Certificate result = makeCertificate(QStringLiteral("trusted"));
        if (!result.certificate.isNull()) {
            // The default configuration is handed out as a copy, so the extended one has to be set
            // again to take effect.
            QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
            defaults.addCaCertificate(result.certificate);
            QSslConfiguration::setDefaultConfiguration(defaults);
            // Downloads go through libcurl, which does not read Qt's.
            net::HTTPDownloadProtocol::setCaFileForTesting(result.file);
        }
        return result;
    }();
    return made;
}

const Certificate& untrustedCertificate()
{
    static const Certificate made = makeCertificate(QStringLiteral("untrusted"));
    return made;
}

// Statuses without a case get a placeholder phrase; the number before it is what carries the
// meaning in HTTP/1.1.
QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    default: return "Status";
    }
}

} // namespace

QByteArray FakeHttpRequest::bearerToken() const
{
    // The lookup works in lower case because onReadyRead() folds header names. The scheme is
    // matched with its exact case, and 7 is the length of "Bearer " with its space.
    const QByteArray header = headers.value("authorization");
    return header.startsWith("Bearer ") ? header.mid(7) : QByteArray();
}

QString FakeHttpRequest::formItem(const QString& key) const
{
    const QUrlQuery form(QString::fromUtf8(body));
    // An item present in the body wins even when its value is empty; the query is consulted only
    // if the body lacks the key.
    if (form.hasQueryItem(key))
        return form.queryItemValue(key, QUrl::FullyDecoded);
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

FakeHttpAnswer FakeHttpAnswer::json(int status, const QJsonObject& object)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {"Content-Type: application/json"}};
}

// Without a "bytes=" range the whole file goes out with 200. For a file of 250 bytes, "bytes=100-"
// gives first 100 and last 249, so 150 bytes and "Content-Range: bytes 100-249/250".
FakeHttpAnswer FakeHttpAnswer::file(const FakeHttpRequest& request, const QString& localFile)
{
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        return {404, "no such file", {}};
    const qint64 size = file.size();
    const QByteArray range = request.headers.value("range");
    if (!range.startsWith("bytes="))
        return {200, file.readAll(), {"Content-Type: application/octet-stream", "Accept-Ranges: bytes"}};
    const QList<QByteArray> bounds = range.mid(6).split('-');
    const qint64 first = bounds.value(0).toLongLong();
    qint64 last = bounds.value(1).isEmpty() ? size - 1 : bounds.value(1).toLongLong();
    // This comes before the clamp below, which would otherwise put last before first. An empty
    // file therefore answers 416 to a byte range.
    if (first >= size)
        return {416, QByteArray(), {"Content-Range: bytes */" + QByteArray::number(size)}};
    // An end beyond the file is cut to the last byte: "bytes=0-999" on 250 bytes becomes 0-249.
    last = qMin(last, size - 1);
    file.seek(first);
    return {206,
            file.read(last - first + 1),
            {"Content-Type: application/octet-stream",
             "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/'
                 + QByteArray::number(size)}};
}

struct FakeHttpsService::Private {
    Handler handler;
    Trust trust = Trust::Trusted;
    QThread thread;
    QSslServer* server = nullptr;
    quint16 port = 0;
    // Bytes received but not yet consumed, per open connection. Touched only on the service
    // thread, so it needs no lock.
    QHash<QSslSocket*, QByteArray> buffers;

    // TLS data arrives in arbitrary pieces, so bytes are collected until a request is complete.
    // The loop then goes on with what is left, which serves several requests sent back to back in
    // order.
    void onReadyRead(QSslSocket* socket)
    {
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            FakeHttpRequest request;
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const int colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // A missing Content-Length reads as 0, so the request ends at the blank line. With end
            // at 120 and a length of 30, 154 bytes are needed, 4 of them for the separator.
            const int length = request.headers.value("content-length").toInt();
            // Nothing has been removed yet, so the next readyRead parses the same headers again
            // with more body behind them.
            if (buffer.size() < end + 4 + length)
                return;
            request.body = buffer.mid(end + 4, length);
            buffer.remove(0, end + 4 + length);
            request.method = first.value(0);
            request.target = first.value(1);
            const QUrl target = QUrl::fromEncoded(request.target);
            request.path = target.path();
            request.query = QUrlQuery(target);
            // The handler runs synchronously here, so while it blocks, no other connection of this
            // service is served.
            const FakeHttpAnswer reply = handler(request);
            QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonOf(reply.status) + "\r\n";
            for (const QByteArray& header : reply.headers)
                out += header + "\r\n";
            // The length is added to every reply, so handlers leave it out of their headers. It
            // lets the client find the end of the body on a connection that stays open, and HEAD
            // reports it without sending the body.
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
            if (request.method != "HEAD")
                out += reply.body;
            socket->write(out);
        }
    }
};

FakeHttpsService::FakeHttpsService(Handler handler, Trust trust) : d(std::make_unique<Private>())
{
    d->handler = std::move(handler);
    d->trust = trust;
}

FakeHttpsService::~FakeHttpsService()
{
    // Without a running thread there is no server object to close, as start() was not called or
    // stopped at the certificate.
    if (!d->thread.isRunning())
        return;
    // Sockets and server belong to the service thread and must be closed there. The queued call
    // runs once the event loop is free, so a handler that never returns would make the wait below
    // endless.
    QMetaObject::invokeMethod(
        d->server,
        [this] {
            const QList<QSslSocket*> sockets = d->buffers.keys();
            d->buffers.clear();
            for (QSslSocket* socket : sockets) {
                // Cutting the signals first keeps abort() from running the disconnected handler,
                // which would schedule the deletion as well.
                socket->disconnect();
                socket->abort();
                socket->deleteLater();
            }
            d->server->close();
            d->server->deleteLater();
            d->thread.quit();
        },
        Qt::QueuedConnection);
    d->thread.wait();
}

bool FakeHttpsService::start()
{
    // The trusted authority is in place before any service answers.
    const Certificate& trusted = testCertificate();
    const Certificate& certificate = d->trust == Trust::Trusted ? trusted : untrustedCertificate();
    if (certificate.certificate.isNull())
        return false;
    QSemaphore ready;
    bool listening = false;
    // The connection must be direct: the QThread object belongs to the caller's thread, which
    // blocks in acquire() below, so a queued slot would never run. Direct also gives the server
    // the new thread as its home.
    QObject::connect(
        &d->thread, &QThread::started, &d->thread,
        [this, &ready, &listening, &certificate] {
            d->server = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate.certificate);
            configuration.setPrivateKey(certificate.key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
            d->server->setSslConfiguration(configuration);
            QObject::connect(d->server, &QSslServer::pendingConnectionAvailable, d->server, [this] {
                // One signal may stand for several waiting connections, so the queue is drained.
                // QSslServer hands out QSslSocket objects, which makes the cast valid.
                while (QTcpSocket* next = d->server->nextPendingConnection()) {
                    auto* socket = static_cast<QSslSocket*>(next);
                    d->buffers.insert(socket, QByteArray());
                    QObject::connect(socket, &QSslSocket::readyRead, d->server, [this, socket] { d->onReadyRead(socket); });
                    QObject::connect(socket, &QSslSocket::disconnected, d->server, [this, socket] {
                        // A request still incomplete at this point is dropped with its buffer. The
                        // deletion is deferred because the socket is in the middle of emitting
                        // this signal.
                        d->buffers.remove(socket);
                        socket->deleteLater();
                    });
                }
            });
            // Port 0 lets the system choose a free one, which is read back for baseUrl().
            listening = d->server->listen(QHostAddress::LocalHost, 0);
            d->port = listening ? d->server->serverPort() : 0;
            ready.release();
        },
        Qt::DirectConnection);
    d->thread.start();
    // Keeps the captured locals alive until the slot has used them, and makes the port and the
    // result visible to this thread.
    ready.acquire();
    return listening;
}

QUrl FakeHttpsService::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(d->port));
}

QByteArray FakeHttpsService::certificatePem()
{
    return testCertificate().certificate.toPem();
}

QString FakeHttpsService::certificateFile()
{
    return testCertificate().file;
}

QByteArray fakeIdToken(const QJsonObject& claims)
{
    // JWT parts use the URL-safe Base64 alphabet without padding, unlike the default of
    // toBase64().
    const auto part = [](const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return part(R"({"alg":"RS256","typ":"JWT"})") + '.' + part(QJsonDocument(claims).toJson(QJsonDocument::Compact))
        + '.' + part("not-checked");
}

// With prefix "M.code" and a counter at 4 the result is "M.code-5-" and 20 hex digits. The number
// alone keeps tokens of one counter distinct. No lock is taken here, so callers guard counter and
// secrets.
QByteArray fakeServiceToken(const char* prefix, int& counter, QList<QByteArray>& secrets)
{
    const int n = ++counter;
    const QByteArray value = QByteArray(prefix) + '-' + QByteArray::number(n) + '-'
        + QCryptographicHash::hash(QByteArray::number(n) + prefix + QByteArray::number(QDateTime::currentMSecsSinceEpoch()),
                                   QCryptographicHash::Sha1)
              .toHex()
              .left(20);
    secrets.append(value);
    return value;
}

void expireFakeServiceTokens(QHash<QByteArray, QDateTime>& expiries)
{
    // The entries stay in the table with a time one second in the past, so a lookup still finds
    // them and rejects them by date.
    for (auto it = expiries.begin(); it != expiries.end(); ++it)
        *it = QDateTime::currentDateTimeUtc().addSecs(-1);
}
