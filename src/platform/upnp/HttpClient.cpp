#include "platform/upnp/HttpClient.h"

#include "platform/foundation/Quitting.h"
#include "platform/upnp/HttpResponse.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSslSocket>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <atomic>
#include <limits>
#include <vector>

namespace upnp {

namespace {

constexpr int kMaxConnectionsPerHost = 4;

struct Exchange {
    QString key; // scheme://host:port
    QUrl url;
    QByteArray request;
    HttpClient::Done done;
    QTimer* timer = nullptr;
    // Called back at once rather than from the event loop: a waiting
    // postAndWait, whose callback only keeps the answer and ends its loop.
    bool direct = false;
    bool retried = false;
    bool finished = false;
};
using ExchangePtr = std::shared_ptr<Exchange>;

struct Connection {
    QString key;
    QTcpSocket* socket = nullptr;
    HttpResponseParser parser;
    ExchangePtr exchange; // the request it carries now; none while idle
    bool connected = false;
    bool reused = false; // an answer came over it before
    bool spare = false; // opened ahead of any request, for a peer that closes its connections
    QElapsedTimer sinceAnswer; // since that answer
    QElapsedTimer idleSince;   // since it was kept or opened as a spare
};

bool safeHeaderText(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

struct HttpClient::Private {
    HttpClient* q = nullptr;
    QByteArray userAgent;
    std::vector<std::unique_ptr<Connection>> connections;
    QHash<QString, QList<ExchangePtr>> waiting; // by key, oldest first
    // Peers that close a connection soon after answering on it, whatever
    // their headers said (many renderers): a connection kept for them would
    // only cost the next request a failed send and a second try. Instead
    // each request to them starts the connection of the one after it, so
    // that a chain of actions (a renderer's Stop, SetAVTransportURI, Play)
    // does not wait for a connection each time.
    QSet<QString> closingPeers;

    QByteArray requestFor(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, QString& error) const;
    Connection* connectionFor(const QString& key, const QUrl& url, bool fresh);
    Connection* open(const QString& key, const QUrl& url);
    void openSpare(const QString& key, const QUrl& url);
    void dispatch(const ExchangePtr& exchange, bool fresh);
    void start(Connection* connection, const ExchangePtr& exchange);
    void send(Connection* connection);
    void readAnswer(Connection* connection);
    void closed(Connection* connection);
    void answered(Connection* connection, bool keep);
    ExchangePtr submit(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, int timeoutMs,
                       HttpClient::Done done, bool direct = false);
    void timedOut(const ExchangePtr& exchange);
    // Drops the exchange (with the connection carrying it) and answers it.
    // Never called from inside a socket's own signal.
    void abandon(const ExchangePtr& exchange, const HttpAnswer& answer);
    void finish(const ExchangePtr& exchange, const HttpAnswer& answer);
    // The socket goes once the event loop turns again, or `now` when no
    // signal of its own is under way.
    void drop(Connection* connection, bool now = false);
    // `idle` has just become idle: while more than the most are idle, the
    // one idle longest (never `idle`) is closed.
    void keepIdleWithinBounds(Connection* idle);
    void next(const QString& key);
};

QByteArray HttpClient::Private::requestFor(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                                           QString& error) const
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        error = QStringLiteral("Unsupported address");
        return {};
    }
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port(defaultPort) != defaultPort)
        host += ':' + QByteArray::number(url.port());
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray request;
    request.reserve(256 + body.size());
    request += "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: " + userAgent + "\r\n";
    for (const auto& [name, value] : headers) {
        // Header text may come from a device's description: it never adds a line.
        if (name.isEmpty() || !safeHeaderText(name) || name.contains(':') || !safeHeaderText(value)) {
            error = QStringLiteral("Invalid request header");
            return {};
        }
        request += name + ": " + value + "\r\n";
    }
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    request += body;
    return request;
}

Connection* HttpClient::Private::open(const QString& key, const QUrl& url)
{
    auto owned = std::make_unique<Connection>();
    Connection* connection = owned.get();
    connection->key = key;
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QTcpSocket* socket = tls ? new QSslSocket(q) : new QTcpSocket(q);
    // Devices answer on the local network: no proxy stands between, and
    // asking the desktop's proxy settings on every connect costs a lookup.
    socket->setProxy(QNetworkProxy::NoProxy);
    connection->socket = socket;
    const auto onConnected = [this, connection] {
        connection->connected = true;
        connection->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (connection->exchange)
            send(connection);
    };
    if (tls)
        QObject::connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, q, onConnected);
    else
        QObject::connect(socket, &QTcpSocket::connected, q, onConnected);
    QObject::connect(socket, &QTcpSocket::readyRead, q, [this, connection] { readAnswer(connection); });
    connections.push_back(std::move(owned));
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
    // Watched only now: a socket may fail inside its own connect call (no
    // route, a multicast address), and the connection must outlive open().
    QObject::connect(socket, &QTcpSocket::disconnected, q, [this, connection] { closed(connection); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, q, [this, connection] { closed(connection); });
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        // Taken up once the caller has given it its request (or made it a spare).
        QMetaObject::invokeMethod(q, [this, connection, socket = QPointer<QTcpSocket>(socket)] {
            for (const auto& each : connections)
                if (each.get() == connection && socket && each->socket == socket)
                    return closed(connection);
        }, Qt::QueuedConnection);
    }
    return connection;
}

// An idle kept connection to `key` or a spare one, even one still
// connecting (unless `fresh`), else a new one while the host has fewer than
// the most; nullptr when the request has to wait.
Connection* HttpClient::Private::connectionFor(const QString& key, const QUrl& url, bool fresh)
{
    int count = 0;
    for (const auto& connection : connections) {
        if (connection->key != key)
            continue;
        ++count;
        if (fresh || connection->exchange)
            continue;
        if (connection->connected ? connection->socket->state() == QAbstractSocket::ConnectedState : connection->spare)
            return connection.get();
    }
    return count < kMaxConnectionsPerHost ? open(key, url) : nullptr;
}

// For a peer that closes its connections: one more connection, opened now
// while a request is under way, for the request that follows it. One idle
// connection per host at most; a spare the peer closes while it waits is
// dropped and not replaced until the next request.
void HttpClient::Private::openSpare(const QString& key, const QUrl& url)
{
    if (!closingPeers.contains(key))
        return;
    int count = 0;
    for (const auto& connection : connections) {
        if (connection->key != key)
            continue;
        if (!connection->exchange)
            return;
        ++count;
    }
    if (count < kMaxConnectionsPerHost) {
        Connection* spare = open(key, url);
        spare->spare = true;
        spare->idleSince.start();
        keepIdleWithinBounds(spare);
    }
}

void HttpClient::Private::dispatch(const ExchangePtr& exchange, bool fresh)
{
    if (Connection* connection = connectionFor(exchange->key, exchange->url, fresh))
        start(connection, exchange);
    else
        waiting[exchange->key].append(exchange);
}

void HttpClient::Private::start(Connection* connection, const ExchangePtr& exchange)
{
    connection->exchange = exchange;
    connection->parser.reset();
    if (connection->connected)
        send(connection);
    openSpare(exchange->key, exchange->url);
}

// Written at once rather than at the socket's next turn of the event loop:
// an action's round trip is mostly waiting.
void HttpClient::Private::send(Connection* connection)
{
    connection->socket->write(connection->exchange->request);
    connection->socket->flush();
}

void HttpClient::Private::readAnswer(Connection* connection)
{
    const QByteArray data = connection->socket->readAll();
    if (!connection->exchange) {
        // Bytes nobody asked for: the connection is out of step.
        const QString key = connection->key;
        drop(connection);
        next(key);
        return;
    }
    if (connection->parser.feed(data) == HttpResponseParser::Result::NeedMore)
        return;
    answered(connection, true);
}

void HttpClient::Private::closed(Connection* connection)
{
    constexpr qint64 kSoonAfterAnswerMs = 1000;
    if (connection->reused && (connection->exchange || connection->sinceAnswer.elapsed() < kSoonAfterAnswerMs))
        closingPeers.insert(connection->key);
    if (!connection->exchange) {
        const QString key = connection->key;
        drop(connection);
        next(key);
        return;
    }
    HttpResponseParser& parser = connection->parser;
    if (parser.feed(connection->socket->readAll()) == HttpResponseParser::Result::NeedMore
        && (parser.started() || !(connection->reused || connection->spare) || connection->exchange->retried)) {
        parser.finish();
    }
    if (parser.result() != HttpResponseParser::Result::NeedMore) {
        answered(connection, false);
        return;
    }
    // A kept or spare connection the peer had closed before any answer (it
    // may have closed it while it waited): once more on a new one.
    const ExchangePtr exchange = connection->exchange;
    exchange->retried = true;
    drop(connection);
    dispatch(exchange, true);
}

// The connection's answer is complete or refused: it goes to the caller, and
// the connection is kept for the next request when it may be.
void HttpClient::Private::answered(Connection* connection, bool open)
{
    const ExchangePtr exchange = std::exchange(connection->exchange, nullptr);
    const HttpResponseParser& parser = connection->parser;
    HttpAnswer answer;
    answer.status = parser.status();
    if (parser.result() == HttpResponseParser::Result::Complete)
        answer.body = parser.body();
    else
        answer.error = parser.started() || connection->socket->error() == QAbstractSocket::UnknownSocketError
            ? parser.errorString()
            : connection->socket->errorString();
    const QString key = connection->key;
    // A peer that says it closes after its answer (Connection: close, or
    // HTTP/1.0 without keep-alive) gets spares as one that closes silently.
    if (parser.result() == HttpResponseParser::Result::Complete && parser.closeAnnounced())
        closingPeers.insert(key);
    bool keep = open && parser.keepAlive() && connection->socket->state() == QAbstractSocket::ConnectedState
        && !closingPeers.contains(key);
    if (keep) {
        for (const auto& other : connections)
            if (other.get() != connection && other->key == key && !other->exchange && other->connected)
                keep = false; // one idle connection per host is enough
    }
    if (keep) {
        connection->reused = true;
        connection->sinceAnswer.start();
        connection->idleSince.start();
        keepIdleWithinBounds(connection);
    }
    else
        drop(connection);
    next(key);
    finish(exchange, answer);
}

void HttpClient::Private::timedOut(const ExchangePtr& exchange)
{
    // Inside the timer's own signal: it goes once that is over.
    if (exchange->timer) {
        exchange->timer->deleteLater();
        exchange->timer = nullptr;
    }
    HttpAnswer answer;
    answer.error = QStringLiteral("Timeout");
    answer.timedOut = true;
    abandon(exchange, answer);
}

void HttpClient::Private::abandon(const ExchangePtr& exchange, const HttpAnswer& answer)
{
    if (exchange->finished)
        return;
    for (const auto& connection : connections) {
        if (connection->exchange == exchange) {
            // A waiting thread that gave up may not turn its loop again
            // before the pool takes it back.
            drop(connection.get(), true);
            break;
        }
    }
    waiting[exchange->key].removeOne(exchange);
    next(exchange->key);
    finish(exchange, answer);
}

void HttpClient::Private::finish(const ExchangePtr& exchange, const HttpAnswer& answer)
{
    exchange->finished = true;
    delete std::exchange(exchange->timer, nullptr);
    if (exchange->direct) {
        if (const Done done = std::exchange(exchange->done, nullptr))
            done(answer);
        return;
    }
    // Called back from the event loop, never from inside a socket's own
    // signal: a callback that posts again then starts from a settled state.
    QMetaObject::invokeMethod(q, [done = std::move(exchange->done), answer] {
        if (done)
            done(answer);
    }, Qt::QueuedConnection);
}

void HttpClient::Private::drop(Connection* connection, bool now)
{
    QTcpSocket* socket = connection->socket;
    socket->disconnect(q);
    socket->abort();
    if (now)
        delete socket;
    else
        socket->deleteLater();
    std::erase_if(connections, [connection](const auto& each) { return each.get() == connection; });
}

void HttpClient::Private::keepIdleWithinBounds(Connection* idle)
{
    const auto idleMs = [](const Connection& connection) {
        return connection.idleSince.isValid() ? connection.idleSince.elapsed() : std::numeric_limits<qint64>::max();
    };
    for (;;) {
        int count = 0;
        Connection* longest = nullptr;
        for (const auto& connection : connections) {
            if (connection->exchange)
                continue;
            ++count;
            if (connection.get() != idle && (!longest || idleMs(*connection) > idleMs(*longest)))
                longest = connection.get();
        }
        if (count <= HttpClient::kMaxIdleConnections || !longest)
            return;
        drop(longest);
    }
}

void HttpClient::Private::next(const QString& key)
{
    auto it = waiting.find(key);
    if (it == waiting.end())
        return;
    while (!it->isEmpty()) {
        Connection* connection = connectionFor(key, it->first()->url, false);
        if (!connection)
            return;
        start(connection, it->takeFirst());
    }
    waiting.erase(it);
}

HttpClient::HttpClient(QByteArray userAgent, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->q = this;
    d->userAgent = std::move(userAgent);
}

HttpClient::~HttpClient()
{
    // Nothing calls back from here on.
    for (const auto& connection : d->connections) {
        connection->socket->disconnect(this);
        connection->socket->abort();
    }
}

void HttpClient::post(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, int timeoutMs, Done done)
{
    d->submit(url, headers, body, timeoutMs, std::move(done));
}

ExchangePtr HttpClient::Private::submit(const QUrl& url, const HttpHeaders& headers, const QByteArray& body,
                                        int timeoutMs, HttpClient::Done done, bool direct)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->direct = direct;
    exchange->url = url;
    exchange->key = url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80));
    exchange->done = std::move(done);
    QString error;
    exchange->request = requestFor(url, headers, body, error);
    if (!error.isEmpty()) {
        QTimer::singleShot(0, q, [this, exchange, error] {
            HttpAnswer answer;
            answer.error = error;
            finish(exchange, answer);
        });
        return exchange;
    }
    exchange->timer = new QTimer(q);
    exchange->timer->setSingleShot(true);
    std::weak_ptr<Exchange> weak = exchange;
    QObject::connect(exchange->timer, &QTimer::timeout, q, [this, weak] {
        if (const ExchangePtr exchange = weak.lock())
            timedOut(exchange);
    });
    exchange->timer->start(std::max(1, timeoutMs));
    dispatch(exchange, false);
    return exchange;
}

void Abort::abort()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    if (m_onAbort)
        m_onAbort();
}

bool Abort::isAborted() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_aborted;
}

HttpAnswer HttpClient::postAndWait(const QUrl& url, const HttpHeaders& headers, const QByteArray& body, int timeoutMs,
                                   const Abort* abort)
{
    HttpAnswer aborted;
    aborted.error = QStringLiteral("Aborted");
    HttpAnswer quitting;
    quitting.error = QStringLiteral("The application is quitting");
    if (abort && abort->isAborted())
        return aborted;
    if (foundation::Quitting::isQuitting())
        return quitting;
    // The answer may still come after a wait that was given up: it then
    // lands here, never on this call's stack.
    struct Wait {
        HttpAnswer answer;
        bool done = false;
        std::atomic<bool> givenUp{false};
    };
    auto wait = std::make_shared<Wait>();
    // Made first: it gives a thread that has none its event dispatcher.
    QEventLoop loop;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher)
        return quitting; // no application left to run a loop for
    const ExchangePtr exchange = d->submit(url, headers, body, timeoutMs, [wait](const HttpAnswer& answer) {
        wait->answer = answer;
        wait->done = true;
    }, true);
    // Giving up comes from another thread, and once the application object
    // goes Qt delivers no event to this one: the wait is ended by a flag and
    // a wake-up of this thread's dispatcher, never by a queued call.
    const auto giveUp = [wait, dispatcher] {
        wait->givenUp = true;
        dispatcher->wakeUp();
    };
    if (abort) {
        std::lock_guard<std::mutex> lock(abort->m_mutex);
        if (abort->m_aborted)
            wait->givenUp = true;
        else
            abort->m_onAbort = giveUp;
    }
    {
        const foundation::Quitting::Watch quit(giveUp);
        while (!wait->done && !wait->givenUp)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (abort) {
        std::lock_guard<std::mutex> lock(abort->m_mutex);
        abort->m_onAbort = nullptr;
    }
    if (wait->done)
        return wait->answer;
    // Dropped here, with its connection: the request is given up on.
    const HttpAnswer given = abort && abort->isAborted() ? aborted : quitting;
    d->abandon(exchange, given);
    return given;
}

int HttpClient::openConnections() const
{
    return int(d->connections.size());
}

} // namespace upnp
