/*
 * Serves files over HTTP/1.1, with byte ranges, from a thread of its own, so a test may block
 * while it waits for an answer. start() creates the listening server inside that thread; headers
 * are collected per socket and handed to answer(), which applies the path's settings and reads the
 * file from disk. Settings and records are shared with the test's thread under one mutex, which
 * answer() does not hold while it sends. One thread serves all connections, so a throttled answer
 * delays the others. The destructor takes the sockets down in their own thread before it joins it.
 */
#include "support/RangeHttpServer.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

struct Served {
    QString file;
    QByteArray contentType;
};

} // namespace

struct RangeHttpServer::Private {
    mutable QMutex mutex;
    QHash<QString, Served> files;
    QString token;
    QHash<QString, QPair<int, QByteArray>> answers; // path -> status and Location
    QHash<QString, RangeHttpServer::Behaviour> behaviours;
    QList<QByteArray> ranges;
    QList<QByteArray> ifRanges;
    bool ignoreRanges = false;
    int requests = 0;
    // Counts requests whose range was accepted. One refused with 401 or 416, or whose range was
    // ignored, is not included, though `requests` counts it.
    int rangeRequests = 0;
    int rejected = 0;
    QList<QByteArray> authorizations;
    // Port and address need no lock: they are set before start() returns and not changed while
    // requests are served.
    quint16 port = 0;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    QStringList paths;

    QThread thread;
    QTcpServer* server = nullptr; // lives in `thread`
    // Header bytes received but not yet answered, per open connection. Used in `thread` alone,
    // hence without the mutex.
    QHash<QTcpSocket*, QByteArray> buffers;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);
};

namespace {

void writeStatus(QTcpSocket* socket, int code, const QByteArray& reason, const QList<QByteArray>& headers,
                 const QByteArray& body = QByteArray())
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(code) + " " + reason + "\r\n";
    for (const QByteArray& header : headers)
        out += header + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(out + body);
}

} // namespace

void RangeHttpServer::Private::onNewConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        buffers.insert(socket, QByteArray());
        // With `server` as the context object, the handlers run in the server's thread.
        QObject::connect(socket, &QTcpSocket::readyRead, server, [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, server, [this, socket] {
            buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void RangeHttpServer::Private::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    // One read may bring several requests on a kept-open connection. They are answered in order,
    // and an unfinished header stays in the buffer for the next read.
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.remove(0, end + 4); // requests here carry no body
        answer(socket, head);
    }
}

void RangeHttpServer::Private::answer(QTcpSocket* socket, const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    // The query is dropped, so /a.mp4?x=1 finds the settings and the file of /a.mp4.
    const QString path = QString::fromUtf8(requestLine.value(1)).section('?', 0, 0);
    QByteArray range;
    QByteArray ifRange;
    QByteArray authorization;
    bool hasAuthorization = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "range")
            range = value;
        else if (name == "if-range")
            ifRange = value;
        else if (name == "authorization") {
            authorization = value;
            hasAuthorization = true;
        }
    }

    Served served;
    bool found = false;
    QString token;
    QPair<int, QByteArray> fixed;
    RangeHttpServer::Behaviour behaviour;
    {
        // Settings are copied and the request recorded in one locked step, so a setter called
        // meanwhile affects later requests, not this one.
        QMutexLocker locker(&mutex);
        fixed = answers.value(path);
        behaviour = behaviours.value(path);
        // Recorded as sent, before the rules below may clear the range. A request without the
        // header adds an empty entry, so rangeHeaders(), ifRangeHeaders() and requestedPaths()
        // match index by index.
        ranges.append(range);
        ifRanges.append(ifRange);
        // A range for another version of the file: the whole file instead.
        if (!ifRange.isEmpty() && ifRange != behaviour.etag)
            range.clear();
        if (ignoreRanges || behaviour.noRanges)
            range.clear();
        ++requests;
        paths.append(path);
        if (hasAuthorization)
            authorizations.append(authorization);
        token = this->token;
        auto it = files.find(path);
        found = it != files.end();
        if (found)
            served = *it;
    }

    // The token check comes first, so a path with a fixed redirect or failure still answers 401 to
    // a wrong token. An empty required token turns the check off.
    if (!token.isEmpty() && authorization != "Bearer " + token.toUtf8()) {
        QMutexLocker locker(&mutex);
        ++rejected;
        locker.unlock();
        writeStatus(socket, 401, "Unauthorized", {"WWW-Authenticate: Bearer"});
        return;
    }
    if (method != "GET" && method != "HEAD") {
        writeStatus(socket, 405, "Method Not Allowed", {"Allow: GET, HEAD"});
        return;
    }
    // A path without a fixed answer has the code 0 here and passes both this test and the next.
    if (fixed.first >= 300 && fixed.first < 400) {
        writeStatus(socket, fixed.first, "Redirect", {"Location: " + fixed.second});
        return;
    }
    if (fixed.first >= 400) {
        writeStatus(socket, fixed.first, "Failed", {"Content-Type: text/html"},
                    "<html><body>error " + QByteArray::number(fixed.first) + "</body></html>");
        return;
    }
    QFile file(served.file);
    if (!found || !file.open(QIODevice::ReadOnly)) {
        writeStatus(socket, 404, "Not Found", {});
        return;
    }
    const qint64 size = file.size();
    qint64 from = 0;
    qint64 to = size - 1;
    bool partial = false;
    if (range.startsWith("bytes=")) {
        const QByteArray spec = range.mid(6);
        const int dash = spec.indexOf('-');
        bool ok = dash >= 0;
        if (ok && dash == 0) { // suffix range: the last N bytes
            // For a file of 2000 bytes, "bytes=-500" gives 1500 to 1999. A count above the size
            // gives the whole file, and a count of 0 puts `from` at the size, which is refused
            // below.
            const qint64 count = spec.mid(1).toLongLong(&ok);
            from = qMax<qint64>(0, size - count);
        } else if (ok) {
            // Of 2000 bytes, "bytes=500-" keeps the end at 1999, and "bytes=500-9999" is cut back
            // to 1999.
            from = spec.left(dash).toLongLong(&ok);
            const QByteArray last = spec.mid(dash + 1);
            if (ok && !last.isEmpty())
                to = qMin(size - 1, last.toLongLong(&ok));
        }
        // An empty file ends here for any range, since `from` cannot lie below a size of 0.
        if (!ok || from >= size || from > to) {
            writeStatus(socket, 416, "Range Not Satisfiable", {"Content-Range: bytes */" + QByteArray::number(size)});
            return;
        }
        partial = true;
        QMutexLocker locker(&mutex);
        ++rangeRequests;
    }
    // From `emptyFrom` on, a range is still answered with 206 and its usual headers, but without
    // any bytes.
    const qint64 length = partial && behaviour.emptyFrom >= 0 && from >= behaviour.emptyFrom ? 0 : to - from + 1;
    QByteArray out = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    out += "Content-Type: " + served.contentType + "\r\n";
    if (!behaviour.noRanges)
        out += "Accept-Ranges: bytes\r\n";
    if (!behaviour.etag.isEmpty())
        out += "ETag: " + behaviour.etag + "\r\n";
    if (partial && !behaviour.noContentRange)
        out += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/"
               + (behaviour.unknownTotal ? QByteArray("*") : QByteArray::number(size)) + "\r\n";
    if (behaviour.chunked)
        out += "Transfer-Encoding: chunked\r\n\r\n";
    else
        out += "Content-Length: " + QByteArray::number(length + behaviour.extraAnnounced) + "\r\n\r\n";
    socket->write(out);
    if (method == "HEAD")
        return;
    file.seek(from);
    qint64 left = length;
    qint64 sent = 0;
    // A throttled answer goes out in steps of about a tenth of a second: at 100000 bytes a second
    // a step is 10001 bytes, followed by a sleep of 100 ms. The added 1 keeps the step above zero
    // for rates below 10.
    const qint64 step = behaviour.bytesPerSecond > 0 ? qMin<qint64>(64 * 1024, behaviour.bytesPerSecond / 10 + 1)
                                                     : 256 * 1024;
    while (left > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        qint64 n = qMin(left, step);
        // A negative limit is off. With dropAfter at 100000, the first unthrottled step shrinks
        // from 262144 to 100000 bytes; the next comes to 0 and ends the loop with `left` above
        // zero.
        for (qint64 limit : {behaviour.dropAfter, behaviour.stallAfter})
            if (limit >= 0)
                n = qMin(n, limit - sent);
        if (n <= 0)
            break;
        const QByteArray chunk = file.read(n);
        if (chunk.isEmpty())
            break;
        // A chunk is its size in hexadecimal, a line break, the data and another line break: 255
        // bytes start with "ff".
        if (behaviour.chunked)
            socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        else
            socket->write(chunk);
        left -= chunk.size();
        sent += chunk.size();
        if (behaviour.bytesPerSecond > 0) {
            // The event loop does not run during this loop, so the wait is what pushes the bytes
            // out at the chosen pace.
            socket->waitForBytesWritten(1000);
            QThread::msleep(static_cast<unsigned long>(chunk.size() * 1000 / behaviour.bytesPerSecond));
        } else if (socket->bytesToWrite() > 4 * 1024 * 1024) {
            // Keep memory bounded for large files: let the socket drain.
            socket->waitForBytesWritten(5000);
        }
    }
    // Tested before the drop below, so a path with equal stall and drop limits stalls.
    if (behaviour.stallAfter >= 0 && sent >= behaviour.stallAfter && left > 0) {
        socket->flush();
        return; // the connection stays open, silent
    }
    // A chunked answer cut short leaves without its closing zero chunk, by which the client can
    // tell that the body is incomplete.
    if (left > 0 || behaviour.extraAnnounced > 0) {
        // Dropped, or fewer bytes than announced: the connection closes.
        socket->flush();
        socket->waitForBytesWritten(2000);
        socket->disconnectFromHost();
        return;
    }
    // The zero chunk ends the body, and the connection stays open for another request.
    if (behaviour.chunked)
        socket->write("0\r\n\r\n");
}

RangeHttpServer::RangeHttpServer() : d(std::make_unique<Private>()) {}

RangeHttpServer::~RangeHttpServer()
{
    // Without a start() there is no thread and no server to take down. Otherwise the clean-up is
    // queued to the server's thread, since sockets may be used only in the thread they live in,
    // and wait() returns once that thread has left its loop.
    if (d->thread.isRunning()) {
        QMetaObject::invokeMethod(
            d->server,
            [this] {
                // Deferred deletes still run when the thread finishes.
                const QList<QTcpSocket*> sockets = d->buffers.keys();
                d->buffers.clear();
                for (QTcpSocket* socket : sockets) {
                    // abort() would emit disconnected(), so the handlers are detached first.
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
}

bool RangeHttpServer::start(const QString& host)
{
    return start(QHostAddress(host));
}

bool RangeHttpServer::start(const QHostAddress& address)
{
    d->address = address;
    QSemaphore ready;
    bool listening = false;
    // The QThread object lives in the thread that made it, which blocks on `ready` below. A queued
    // call would wait there forever; a direct one runs in the new thread, so the server is created
    // where it will be used.
    QObject::connect(
        &d->thread, &QThread::started, &d->thread,
        [this, &ready, &listening] {
            d->server = new QTcpServer;
            QObject::connect(d->server, &QTcpServer::newConnection, d->server, [this] { d->onNewConnection(); });
            listening = d->server->listen(d->address, 0);
            d->port = listening ? d->server->serverPort() : 0;
            ready.release();
        },
        Qt::DirectConnection);
    d->thread.start();
    // Holds the caller until the port is known and the lambda is done with the local variables it
    // refers to.
    ready.acquire();
    return listening;
}

quint16 RangeHttpServer::port() const
{
    return d->port;
}

// `path` follows the port directly, so it must bring its own leading slash.
QUrl RangeHttpServer::url(const QString& path) const
{
    return QUrl(QString("http://%1:%2%3").arg(d->address.toString()).arg(d->port).arg(path));
}

// The file is opened anew for each request that gets as far as reading it, so changes on disk show
// in later answers.
void RangeHttpServer::serveFile(const QString& path, const QString& file, const QByteArray& contentType)
{
    QMutexLocker locker(&d->mutex);
    d->files.insert(path, Served{file, contentType});
}

void RangeHttpServer::setRequiredBearerToken(const QString& token)
{
    QMutexLocker locker(&d->mutex);
    d->token = token;
}

void RangeHttpServer::redirect(const QString& path, const QByteArray& location, int code)
{
    QMutexLocker locker(&d->mutex);
    d->answers.insert(path, {code, location});
}

// Shares its table with redirect(): the later call for a path wins, and a code of 0 removes a
// redirect as well.
void RangeHttpServer::failWith(const QString& path, int code)
{
    QMutexLocker locker(&d->mutex);
    if (code == 0)
        d->answers.remove(path);
    else
        d->answers.insert(path, {code, QByteArray()});
}

void RangeHttpServer::setIgnoresRanges(bool ignore)
{
    QMutexLocker locker(&d->mutex);
    d->ignoreRanges = ignore;
}

int RangeHttpServer::requestCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->requests;
}

int RangeHttpServer::rangeRequestCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->rangeRequests;
}

int RangeHttpServer::rejectedCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->rejected;
}

// Rejected requests are included, but those without the header add nothing, so positions need not
// match requestedPaths().
QList<QByteArray> RangeHttpServer::authorizationHeaders() const
{
    QMutexLocker locker(&d->mutex);
    return d->authorizations;
}

// Replaces the path's settings as a whole; an answer already being sent keeps its own copy.
void RangeHttpServer::setBehaviour(const QString& path, const Behaviour& behaviour)
{
    QMutexLocker locker(&d->mutex);
    d->behaviours.insert(path, behaviour);
}

QList<QByteArray> RangeHttpServer::rangeHeaders() const
{
    QMutexLocker locker(&d->mutex);
    return d->ranges;
}

QList<QByteArray> RangeHttpServer::ifRangeHeaders() const
{
    QMutexLocker locker(&d->mutex);
    return d->ifRanges;
}

QStringList RangeHttpServer::requestedPaths() const
{
    QMutexLocker locker(&d->mutex);
    return d->paths;
}
