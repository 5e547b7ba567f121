/*
 * Runs one encrypted connection at a time: open() builds a fresh socket and three timers and
 * close() takes them down, so a channel can be opened again. Bytes go from the socket through
 * m_reader into messages, which readBytes() filters, handles itself when they are heartbeats, and
 * otherwise emits. Socket errors, the connect timeout and bad input all meet in fail(), which
 * closes first and then emits closed(). Silence only emits silent() and leaves the connection up.
 */
#include "platform/cast/CastChannel.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace cast {

namespace {

constexpr int kPingMs = 5000;
constexpr int kSilenceMs = 10000;
constexpr int kConnectMs = 10000;

// One error outside the list refuses the whole certificate: self-signed with a host-name mismatch
// passes, self-signed and expired does not.
bool acceptable(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors) {
        switch (error.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToVerifyFirstCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::HostNameMismatch:
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

Channel::Channel(QObject* parent) : QObject(parent) {}

Channel::~Channel()
{
    close();
}

void Channel::open(const QHostAddress& address, quint16 port)
{
    // Drops an earlier connection without a closed() signal. It also sets m_closing, which must be
    // cleared afterwards or fail() would ignore every error of the new connection.
    close();
    m_closing = false;
    // A partial frame left from the last connection must not be joined to the first bytes of this
    // one.
    m_reader = wire::FrameReader();
    m_socket = new QSslSocket(this);
    m_socket->setPeerVerifyMode(QSslSocket::VerifyPeer);
    connect(m_socket, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Unless the errors are ignored here the handshake fails, and that failure arrives through
        // errorOccurred.
        if (acceptable(errors))
            m_socket->ignoreSslErrors(errors);
        else
            qWarning().noquote() << "[Cast] refused certificate:" << errors.first().errorString();
    });
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        m_connectTimeout->stop();
        m_digest = m_socket->peerCertificate().digest(QCryptographicHash::Sha256).toHex();
        qInfo().noquote() << "[Cast] connected to" << m_socket->peerAddress().toString()
                          << "certificate SHA-256" << m_digest;
        // send() refuses while m_open is false, so the flag is set before CONNECT goes out.
        // opened() comes last, so that CONNECT precedes whatever its handlers send.
        m_open = true;
        connectTo(receiverId());
        m_ping->start();
        m_silence->start();
        emit opened();
    });
    connect(m_socket, &QSslSocket::readyRead, this, &Channel::readBytes);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { fail(QStringLiteral("closed by the receiver")); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        fail(m_socket ? m_socket->errorString() : QString());
    });
    m_ping = new QTimer(this);
    m_ping->setInterval(kPingMs);
    connect(m_ping, &QTimer::timeout, this,
            [this] { send(ns::heartbeat, QJsonObject{{QStringLiteral("type"), QStringLiteral("PING")}}); });
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(kSilenceMs);
    connect(m_silence, &QTimer::timeout, this, [this] {
        qWarning() << "[Cast] no answer for" << kSilenceMs / 1000 << "s";
        emit silent();
    });
    m_connectTimeout = new QTimer(this);
    m_connectTimeout->setSingleShot(true);
    connect(m_connectTimeout, &QTimer::timeout, this, [this] { fail(QStringLiteral("connection timed out")); });
    // Stopped only once the link is encrypted, so the limit covers the TCP connection and the TLS
    // handshake together.
    m_connectTimeout->start(kConnectMs);
    m_socket->connectToHostEncrypted(address.toString(), port);
}

void Channel::close()
{
    m_closing = true;
    m_open = false;
    if (m_socket) {
        QSslSocket* socket = m_socket;
        // The member is cleared and the signals to this channel are cut first, so that the old
        // socket's late disconnect cannot reach fail() and end a newer connection.
        m_socket = nullptr;
        socket->disconnect(this);
        // Closed from inside the socket's own signal, the encrypted bytes of
        // the last messages are written only on a later turn of the loop:
        // the socket goes once it has disconnected.
        QTimer::singleShot(0, socket, [socket] {
            socket->flush();
            socket->disconnectFromHost();
        });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // Fallback for a socket that does not report a disconnect any more, such as one the
        // receiver has already closed.
        QTimer::singleShot(3000, socket, &QObject::deleteLater);
    }
    delete m_ping;
    m_ping = nullptr;
    delete m_silence;
    m_silence = nullptr;
    delete m_connectTimeout;
    m_connectTimeout = nullptr;
}

int Channel::send(const QString& nameSpace, QJsonObject payload, const QString& destination)
{
    if (!m_socket || !m_open)
        return 0;
    int requestId = 0;
    // Connection and heartbeat messages get no id and return 0. For the others an id set by the
    // caller is kept: a payload with 7 returns 7 and leaves the counter alone. Without one the
    // first request gets 1 and the next 2, and the count goes on across a reopening.
    if (nameSpace != ns::connection && nameSpace != ns::heartbeat) {
        if (payload.contains(QStringLiteral("requestId"))) {
            requestId = payload.value(QStringLiteral("requestId")).toInt();
        } else {
            requestId = m_nextRequestId++;
            payload.insert(QStringLiteral("requestId"), requestId);
        }
    }
    wire::CastMessage message{senderId(), destination, nameSpace,
                              QJsonDocument(payload).toJson(QJsonDocument::Compact)};
    m_socket->write(wire::frame(message));
    return requestId;
}

void Channel::connectTo(const QString& destination)
{
    send(ns::connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("CONNECT")}}, destination);
}

void Channel::closeTo(const QString& destination)
{
    send(ns::connection, QJsonObject{{QStringLiteral("type"), QStringLiteral("CLOSE")}}, destination);
}

void Channel::readBytes()
{
    if (!m_socket)
        return;
    const QList<wire::CastMessage> messages = m_reader.feed(m_socket->readAll());
    // A framing error also drops the messages decoded in the same pass.
    if (m_reader.failed()) {
        fail(m_reader.error());
        return;
    }
    // A handler of message() may close or even delete this channel, so both are checked before
    // each further message.
    QPointer<Channel> self(this);
    for (const wire::CastMessage& message : messages) {
        if (!self || !m_socket)
            return;
        // Frames addressed to another sender on the same connection are not ours.
        if (message.destinationId != senderId() && message.destinationId != QLatin1String("*"))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(message.payloadUtf8, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            fail(QStringLiteral("malformed JSON"));
            return;
        }
        // Restarts the 10 s countdown, and arms it again after silent() has fired. The PONG to
        // each 5 s PING keeps an otherwise quiet link from running out; messages skipped above do
        // not count.
        m_silence->start();
        const QJsonObject payload = document.object();
        const QString type = payload.value(QStringLiteral("type")).toString();
        if (message.nameSpace == ns::heartbeat) {
            if (type == QLatin1String("PING"))
                send(ns::heartbeat, QJsonObject{{QStringLiteral("type"), QStringLiteral("PONG")}},
                     message.sourceId);
            continue;
        }
        emit this->message(message.nameSpace, message.sourceId, payload);
    }
}

void Channel::fail(const QString& reason)
{
    if (m_closing || !m_socket)
        return;
    qWarning().noquote() << "[Cast] channel closed:" << reason;
    // Closing comes before the signal, so that a handler which calls open() does not have its new
    // connection torn down here.
    close();
    emit closed(reason);
}

} // namespace cast
