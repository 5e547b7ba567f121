/*
 * Answers HTTP requests from a thread of its own with the raw bytes a handler returns. start()
 * creates the server in that thread; accept() then takes each connection, collects its bytes until
 * a request is complete, records it, calls the handler and writes the answer. The test's thread
 * reads the records and swaps the handler under a mutex, and reaches the sockets by blocking calls
 * into the server's thread, so start() must come before closeConnections().
 */
#include "support/ScriptedHttpServer.h"

#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

struct ScriptedHttpServer::Private {
    QThread thread;
    // Lives in the server's thread and owns the QTcpServer and the sockets, so deleting it there
    // ends them all; null until start().
    QObject* context = nullptr;
    QTcpServer* server = nullptr;
    quint16 port = 0;
    mutable QMutex mutex;
    Handler handler;
    QList<Request> requests;
    int connections = 0;
    int open = 0;

    void accept()
    {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            int serial;
            {
                QMutexLocker lock(&mutex);
                serial = ++connections;
                ++open;
            }
            socket->setParent(context);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                {
                    QMutexLocker lock(&mutex);
                    --open;
                }
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, serial] {
                *buffer += socket->readAll();
                // One read may hold several requests; the loop takes them in turn and leaves an
                // unfinished rest in the buffer for the next readyRead.
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    Request request;
                    request.connection = serial;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    request.startLine = lines.first().trimmed();
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0)
                            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                    }
                    // Without a Content-Length this is 0 and the request ends at the blank line.
                    // With a length of 5 and 3 body bytes received, 3 < 5 waits for more.
                    const qsizetype length = request.header("Content-Length").toLongLong();
                    if (buffer->size() - end - 4 < length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    // The handler is copied and called outside the lock, as QMutex is not
                    // recursive: it may then call requests(), which already holds this request.
                    Handler h;
                    {
                        QMutexLocker lock(&mutex);
                        requests.append(request);
                        h = handler;
                    }
                    const Reply reply = h ? h(request) : Reply {answer({}, 404)};
                    if (reply.never)
                        continue;
                    QPointer<QTcpSocket> target = socket;
                    auto send = [target, reply] {
                        if (!target)
                            return;
                        target->write(reply.raw);
                        if (reply.close)
                            target->disconnectFromHost();
                    };
                    // The timer leaves the thread free to serve other connections during the
                    // delay, and does not fire once the socket is destroyed.
                    if (reply.delayMs > 0)
                        QTimer::singleShot(reply.delayMs, socket, send);
                    else
                        send();
                }
            });
        }
    }
};

QByteArray ScriptedHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

ScriptedHttpServer::ScriptedHttpServer()
    : d(std::make_unique<Private>())
{
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Sockets must be destroyed in their own thread while its event loop still runs, so the
    // deletion comes before quit().
    if (d->context) {
        QMetaObject::invokeMethod(d->context, [this] { delete d->context; }, Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
    }
}

bool ScriptedHttpServer::start()
{
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    // The server is created in the thread that will use it. Blocking keeps `ok` valid for the
    // lambda and has the port set before start() returns.
    QMetaObject::invokeMethod(d->context, [this, &ok] {
        d->server = new QTcpServer(d->context);
        ok = d->server->listen(QHostAddress::LocalHost, 0);
        d->port = d->server->serverPort();
        QObject::connect(d->server, &QTcpServer::newConnection, d->context, [this] { d->accept(); });
    }, Qt::BlockingQueuedConnection);
    return ok;
}

quint16 ScriptedHttpServer::port() const { return d->port; }

QUrl ScriptedHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path));
}

void ScriptedHttpServer::setHandler(Handler handler)
{
    QMutexLocker lock(&d->mutex);
    d->handler = std::move(handler);
}

void ScriptedHttpServer::closeConnections()
{
    QMetaObject::invokeMethod(d->context, [this] {
        for (QTcpSocket* socket : d->context->findChildren<QTcpSocket*>())
            socket->disconnectFromHost();
    }, Qt::BlockingQueuedConnection);
}

int ScriptedHttpServer::connectionCount() const
{
    QMutexLocker lock(&d->mutex);
    return d->connections;
}

int ScriptedHttpServer::openConnections() const
{
    QMutexLocker lock(&d->mutex);
    return d->open;
}

QList<ScriptedHttpServer::Request> ScriptedHttpServer::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

// Each line of `extraHeaders` must end in CRLF, since the CRLF added after them makes the blank
// line before the body.
QByteArray ScriptedHttpServer::answer(const QByteArray& body, int status, const QByteArray& extraHeaders)
{
    return "HTTP/1.1 " + QByteArray::number(status) + " OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"
        + extraHeaders + "\r\n" + body;
}
