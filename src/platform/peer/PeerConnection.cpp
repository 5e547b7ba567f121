/*
 * Drives the inviting end of one link as a sequence of steps kept in m_step. open() starts the
 * timer and the TLS connection, encrypted() sends our Hello, and from then on bytes go from read()
 * through take() and the frame reader to handle(), which moves one step per expected frame. The
 * link becomes Connected in maybeConnected(), once the receiver's acceptance and the local
 * confirm() have both come, in either order. Each ending passes through end(), either by fail(),
 * which reports it, or by close(), which does not.
 */
#include "platform/peer/PeerConnection.h"

#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerSession.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <utility>

namespace peer {

PeerConnection::PeerConnection(const PeerID& peer, const QString& myName, std::shared_ptr<PeerIdentity> identity,
                               QObject* parent)
    : QObject(parent), m_peer(peer), m_myName(myName), m_identity(std::move(identity))
{
}

PeerConnection::~PeerConnection()
{
    // A link destroyed while Connected still hands its socket over to finish writing, see end().
    close();
}

void PeerConnection::open(const QList<QHostAddress>& addresses, quint16 port, int timeoutMs)
{
    // Set before the checks below, so an open() that fails at once still reports Connecting and
    // then NotConnected.
    m_state = Connecting;
    emit stateChanged(Connecting);
    if (!m_identity || addresses.isEmpty() || port == 0) {
        fail(m_identity ? "no address" : "no identity");
        return;
    }
    // Covers the whole way to Connected, including the user's comparison of the codes;
    // maybeConnected() stops it.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { fail("timed out"); });
    m_timer->start(timeoutMs);

    m_socket = new QSslSocket(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_3OrLater);
    // No authority vouches for either self-signed certificate: the peer is
    // checked by the pairing code bound to both certificates.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setLocalCertificate(m_identity->certificate());
    configuration.setPrivateKey(m_identity->key());
    m_socket->setSslConfiguration(configuration);
    // The exchange is a few small frames each way: none waits for Nagle.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QSslSocket::encrypted, this, &PeerConnection::encrypted);
    connect(m_socket, &QSslSocket::readyRead, this, &PeerConnection::read);
    connect(m_socket, &QSslSocket::disconnected, this, [this] { fail("closed by the peer"); });
    connect(m_socket, &QSslSocket::errorOccurred, this, [this] { fail("socket error"); });
    m_socket->connectToHostEncrypted(addresses.first().toString(), port);
}

void PeerConnection::encrypted()
{
    // Both the commitment check and the pairing code hash this DER form, so the exchange does not
    // start without it.
    m_receiverCertificate = m_socket->peerCertificate().toDer();
    if (m_receiverCertificate.isEmpty()) {
        fail("no certificate");
        return;
    }
    m_step = Step::AwaitCommit;
    m_socket->write(wire::frame(wire::Hello, wire::hello(m_myName, m_identity->certificate().toDer())));
}

void PeerConnection::read()
{
    // end() sets m_socket to null.
    if (!m_socket)
        return;
    take(m_socket->readAll());
}

void PeerConnection::take(const QByteArray& bytes)
{
    // On a Connected link one byte is enough to end it, and it is not parsed. receivedData goes
    // out before fail() because Session queues both reports in order and drops the peer's entry on
    // NotConnected; the other way round it would ignore this one.
    if (m_step == Step::Connected && !bytes.isEmpty()) {
        emit receivedData();
        fail("data after the acceptance");
        return;
    }
    m_reader.append(bytes);
    // One read may hold several frames, or part of one that waits in the reader. A frame that ends
    // the link stops the loop, since handle() must not write to a socket that is gone.
    while (m_step != Step::Ended) {
        const std::optional<wire::FrameReader::Frame> frame = m_reader.next();
        if (!frame)
            break;
        handle(*frame);
    }
    if (m_reader.isBad())
        fail("bad frame");
}

void PeerConnection::handle(const wire::FrameReader::Frame& frame)
{
    switch (m_step) {
    case Step::AwaitCommit:
        if (frame.type == wire::Commit && frame.payload.size() == wire::kCommitSize) {
            // The receiver is bound to its nonce by this commitment before ours is sent, so it
            // cannot choose a nonce afterwards to steer the code. Sending our nonce earlier would
            // lose that.
            m_commitment = frame.payload;
            m_nonce = wire::randomNonce();
            m_step = Step::AwaitNonce;
            m_socket->write(wire::frame(wire::Nonce, m_nonce));
            return;
        }
        break;
    case Step::AwaitNonce:
        if (frame.type == wire::Nonce && frame.payload.size() == wire::kNonceSize) {
            const QByteArray mine = m_identity->certificate().toDer();
            // The nonce now revealed must give the hash received earlier. The inviter's
            // certificate comes first here and in pairingCode(), and both ends must keep to that
            // order.
            if (wire::commitment(frame.payload, mine, m_receiverCertificate) != m_commitment) {
                fail("commitment does not match");
                return;
            }
            m_code = wire::pairingCode(mine, m_receiverCertificate, m_nonce, frame.payload);
            m_step = Step::AwaitAccept;
            emit codeChanged(m_code);
            return;
        }
        break;
    case Step::AwaitAccept:
        // A second acceptance while the user has not yet confirmed fails this test and ends the
        // link below.
        if (frame.type == wire::Accept && frame.payload.isEmpty() && !m_accepted) {
            m_accepted = true;
            maybeConnected();
            return;
        }
        break;
    default:
        break;
    }
    // A decline, or anything out of order; after the acceptance the receiver
    // has nothing more to say.
    if (m_accepted)
        emit receivedData();
    fail(frame.type == wire::Decline ? "declined" : "unexpected frame");
}

void PeerConnection::confirm()
{
    // Without effect before there is a code to compare, and after the link is Connected or ended.
    if (m_step != Step::AwaitAccept || m_code.isEmpty())
        return;
    m_confirmed = true;
    maybeConnected();
}

void PeerConnection::maybeConnected()
{
    // Called for the acceptance and for the confirmation; the first of the two returns here and
    // the second goes on.
    if (!m_accepted || !m_confirmed || m_step != Step::AwaitAccept)
        return;
    m_step = Step::Connected;
    // Left running, the timer would end the working link when the invitation time is over.
    m_timer->stop();
    m_socket->write(wire::frame(wire::Confirm));
    m_state = Connected;
    emit stateChanged(Connected);
}

bool PeerConnection::sendMessage(const QByteArray& data, QString* error)
{
    // `error` is written without a check on each failing path, so callers must pass a valid
    // pointer.
    if (m_step != Step::Connected || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState) {
        *error = QStringLiteral("Peer %1 is not connected").arg(m_peer.displayName());
        return false;
    }
    if (data.size() > wire::kMessageCap) {
        *error = QStringLiteral("Message of %1 bytes is above the limit of %2").arg(data.size()).arg(wire::kMessageCap);
        return false;
    }
    const QByteArray bytes = wire::frame(wire::Message, data);
    if (m_socket->write(bytes) != bytes.size()) {
        *error = m_socket->errorString();
        return false;
    }
    m_socket->flush();
    return true;
}

void PeerConnection::fail(const char* why)
{
    // Makes NotConnected a single report: a later socket signal or time-out finds the step already
    // Ended.
    if (m_step == Step::Ended)
        return;
    qDebug().noquote() << "[peer]" << m_peer.displayName() << "link ended:" << why;
    // Read before end(), which clears the code; it decides whether listeners are told to take a
    // shown code away.
    const bool hadCode = !m_code.isEmpty();
    end(false);
    m_state = NotConnected;
    if (hadCode)
        emit codeChanged(QString());
    emit stateChanged(NotConnected);
}

void PeerConnection::close()
{
    // The argument is worked out before end() overwrites the step. state() keeps its last value
    // and no signal is emitted.
    end(m_step == Step::Connected);
}

void PeerConnection::end(bool deliverWritten)
{
    m_step = Step::Ended;
    m_code.clear();
    if (m_timer)
        m_timer->stop();
    QSslSocket* socket = std::exchange(m_socket, nullptr);
    if (!socket)
        return;
    // abort() can emit disconnected at once, and a draining socket does so later; neither may come
    // back into this object.
    socket->disconnect(this);
    if (deliverWritten && socket->state() == QAbstractSocket::ConnectedState) {
        // A message that sendMessage took may still sit in the socket's
        // buffers: the socket outlives this connection until it has written
        // them and closed (or kDrainMs passed), so a sent message is whole.
        // Held by the application object, so a socket still draining when
        // the program ends goes with it.
        QObject* application = QCoreApplication::instance();
        // As a child of this connection the socket would be deleted with it. A parent must live in
        // the same thread; without one, the deleteLater connections below still free the socket.
        socket->setParent(application && application->thread() == socket->thread() ? application : nullptr);
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
        // The socket is the timer's context, so nothing runs if it was deleted earlier.
        QTimer::singleShot(kDrainMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    // Deferred, because end() may be running inside one of this socket's own signals, such as
    // readyRead.
    socket->deleteLater();
}

} // namespace peer
