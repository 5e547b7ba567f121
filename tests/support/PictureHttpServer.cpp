/*
 * Answers HTTP requests from a table of prepared answers, on the event loop of the thread that
 * owns the object. Bytes collect per socket until a blank line ends the header; the request is
 * then recorded, its path looked up, and the answer written at once or the socket parked in m_held
 * for release(). A test that blocks without running the event loop gets no answer.
 */
#include "support/PictureHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

PictureHttpServer::PictureHttpServer()
    : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

PictureHttpServer::~PictureHttpServer()
{
    m_server->close();
}

quint16 PictureHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl PictureHttpServer::url(const QByteArray& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromUtf8(path)));
}

void PictureHttpServer::serve(const QByteArray& path, const QByteArray& body, const QByteArray& contentType, int status)
{
    Answer a;
    a.status = status;
    a.contentType = contentType;
    a.body = body;
    m_answers.insert(path, a);
}

void PictureHttpServer::redirect(const QByteArray& path, const QByteArray& location, int status)
{
    Answer a;
    a.status = status;
    a.body.clear();
    a.location = location;
    m_answers.insert(path, a);
}

// An unknown path gets the default 404 answer here, with the hold flag set. serve() and redirect()
// replace the whole entry, flag included, so call hold() after them.
void PictureHttpServer::hold(const QByteArray& path)
{
    Answer a = m_answers.value(path);
    a.hold = true;
    m_answers.insert(path, a);
}

void PictureHttpServer::release()
{
    // The body is looked up now, not when the request came in, so a serve() made in between
    // counts. Clearing `hold` touches a copy: if the table entry still has the flag, later
    // requests for the path are held again.
    const auto held = std::exchange(m_held, {});
    for (const auto& [socket, path] : held) {
        if (!socket)
            continue;
        Answer a = m_answers.value(path);
        a.hold = false;
        answer(socket, a);
    }
}

int PictureHttpServer::requestCount(const QByteArray& path) const
{
    int count = 0;
    for (const Request& r : m_requests)
        count += r.path == path ? 1 : 0;
    return count;
}

void PictureHttpServer::onReadable(QTcpSocket* socket)
{
    // A header can arrive in several pieces, so what has come so far is kept as a property of the
    // socket.
    QByteArray buffered = socket->property("buffered").toByteArray() + socket->readAll();
    const qsizetype end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        socket->setProperty("buffered", buffered);
        return;
    }
    const QList<QByteArray> lines = buffered.left(end).split('\n');
    Request request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    m_requests.append(request);
    const QByteArray path = request.path.left(request.path.indexOf('?') < 0 ? request.path.size()
                                                                              : request.path.indexOf('?'));
    // An entry that includes the query wins; otherwise /a?x=1 falls back to the entry for /a.
    QByteArray key = m_answers.contains(request.path) ? request.path : path;
    const Answer a = m_answers.value(key);
    if (a.hold) {
        m_held.append({socket, key});
        m_mostHeld = std::max(m_mostHeld, int(m_held.size()));
        return;
    }
    answer(socket, a);
}

void PictureHttpServer::answer(QTcpSocket* socket, const Answer& a)
{
    QByteArray head = "HTTP/1.0 " + QByteArray::number(a.status) + " X\r\nContent-Type: " + a.contentType
        + "\r\nContent-Length: " + QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n";
    if (!a.location.isEmpty())
        head += "Location: " + a.location + "\r\n";
    socket->write(head + "\r\n" + a.body);
    // The socket closes after the pending bytes have gone out, so the answer is not cut off.
    socket->disconnectFromHost();
}
