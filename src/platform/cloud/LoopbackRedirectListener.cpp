/*
 * Runs a short-lived HTTP server that waits for the browser to bring back a sign-in's answer.
 * listen() opens the port and starts a timer; each connection gathers bytes until its request head
 * is whole, and a reader without state then sorts the request. An accepted redirect goes to
 * onRedirect, while a timeout or too many refusals go to onTimeout. Both endings close the
 * listener first and call the handler last, so the handler finds the port given up and may call
 * listen() again.
 */
#include "platform/cloud/LoopbackRedirectListener.h"

#include <QDebug>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace cloud {

namespace {

// Bounds what is kept for a head whose blank line has not come yet.
constexpr int kMaxRequestHead = 16 * 1024;

void answer(QTcpSocket* socket, const QByteArray& status, const QByteArray& body)
{
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                  "Connection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Bytes still waiting are sent before the connection closes, so the answer is not cut short.
    socket->disconnectFromHost();
}

QByteArray page(const QByteArray& text)
{
    return "<!DOCTYPE html><html><head><title>Vantroc</title></head><body><p>" + text + "</p></body></html>";
}

} // namespace

RedirectRequest readRedirectRequest(const QByteArray& request, const QString& path, const QUrl& redirectUri)
{
    RedirectRequest result;
    // Without a CRLF, left() gets -1 and gives an empty array, so there are fewer than three words
    // and the result stays Malformed.
    const QList<QByteArray> line = request.left(request.indexOf("\r\n")).split(' ');
    if (line.size() < 3 || line[0] != "GET")
        return result;
    const QUrl target = QUrl::fromEncoded(line[1]);
    if (target.path() != path) {
        result.kind = RedirectRequest::Kind::OtherPath;
        return result;
    }
    result.kind = RedirectRequest::Kind::Redirect;
    result.redirect = redirectUri;
    // Only the query comes from the request; scheme, host, port and path are those of redirectUri.
    // "GET /cb?code=x HTTP/1.1" with path "/cb" thus gives redirectUri plus "?code=x". The encoded
    // form keeps an escape such as %26 from turning into a separator.
    result.redirect.setQuery(target.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return result;
}

LoopbackRedirectListener::LoopbackRedirectListener(QObject* parent) : QObject(parent) {}

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    close();
}

bool LoopbackRedirectListener::listen(quint16 port, const QString& path, int timeLimitMs)
{
    // A second listen() replaces the first one, with a fresh refusal count and time limit.
    close();
    m_refused = 0;
    m_path = path.startsWith(u'/') ? path : u'/' + path;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        qWarning() << "[KNCloud] the sign-in redirect port cannot be opened:" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        auto handler = onTimeout; // the handler may reset the listener's own
        close();
        if (handler)
            handler();
    });
    m_timer->start(timeLimitMs);
    return true;
}

// Takes the port from the server, so with port 0 the real address is known only after listen() has
// succeeded. Empty when there is no server.
QUrl LoopbackRedirectListener::redirectUri() const
{
    if (!m_server)
        return QUrl();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server->serverPort());
    url.setPath(m_path);
    return url;
}

bool LoopbackRedirectListener::isListening() const
{
    return m_server && m_server->isListening();
}

// May run inside a signal of the timer or of a socket the server owns, hence deleteLater() and not
// delete. The null pointers make a repeated call do nothing.
void LoopbackRedirectListener::close()
{
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    if (m_server) {
        m_server->close();
        m_server->deleteLater(); // open sockets are its children and go with it
        m_server = nullptr;
    }
}

void LoopbackRedirectListener::accept()
{
    QTcpServer* server = m_server;
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The handler below is bound to the socket's lifetime, not the listener's, so it reaches
        // the listener through a guarded pointer.
        QPointer<LoopbackRedirectListener> self(this);
        connect(socket, &QTcpSocket::readyRead, socket, [self, socket] {
            // A head can come in pieces: if the first read ends after "GET /c", that part waits in
            // the socket's "head" property and is put before the next read.
            QByteArray head = socket->property("head").toByteArray() + socket->readAll();
            const int end = head.indexOf("\r\n\r\n");
            if (end < 0) {
                if (head.size() > kMaxRequestHead)
                    answer(socket, "431 Request Header Fields Too Large", QByteArray());
                else
                    socket->setProperty("head", head);
                return;
            }
            // The head is complete, so later bytes of this connection must not start a second
            // answer.
            socket->disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
            if (!self) {
                answer(socket, "400 Bad Request", QByteArray());
                return;
            }
            const RedirectRequest request = readRedirectRequest(head, self->m_path, self->redirectUri());
            if (request.kind == RedirectRequest::Kind::Malformed) {
                answer(socket, "400 Bad Request", QByteArray());
                return;
            }
            if (request.kind == RedirectRequest::Kind::OtherPath) {
                answer(socket, "404 Not Found", QByteArray());
                return;
            }
            const QUrl redirect = request.redirect;
            if (self->acceptsRedirect && !self->acceptsRedirect(redirect)) {
                // Not the sign-in's own answer: the genuine redirect may still come.
                answer(socket, "400 Bad Request",
                       page("This is not the answer of the sign-in in progress. The sign-in goes on in the "
                            "browser window it opened."));
                socket->setParent(nullptr); // outlives the server should the listener end now
                self->refused();
                return;
            }
            // A redirect that carries an error is still the sign-in's answer: it ends the listener
            // and reaches onRedirect too, and only the page differs.
            if (QUrlQuery(redirect).hasQueryItem(QStringLiteral("error")))
                answer(socket, "200 OK",
                       page("Sign-in did not succeed. You can close this window and return to Vantroc."));
            else
                answer(socket, "200 OK",
                       page("Sign-in is complete. You can close this window and return to Vantroc."));
            // The socket lives on with the server; the listener itself ends.
            socket->setParent(nullptr);
            auto handler = self->onRedirect;
            self->close();
            if (handler)
                handler(redirect);
        });
    }
}

// Counts refusals since listen(). With a limit of 20, the first 19 leave the port open and the
// twentieth ends the listener in the same way as a timeout.
void LoopbackRedirectListener::refused()
{
    if (++m_refused < kMaxRefusedRequests)
        return;
    qWarning() << "[KNCloud] the sign-in's redirect port received too many foreign answers and was closed";
    auto handler = onTimeout; // the handler may reset the listener's own
    close();
    if (handler)
        handler();
}

} // namespace cloud
