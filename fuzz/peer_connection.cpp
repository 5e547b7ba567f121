// The inviting side's exchange with a receiver, past TLS: a script of what
// the receiver sends and what the user does, one operation per input byte:
//   0 raw bytes (a length byte, then that many), split as the socket gives them
//   1 a Commit to the receiver nonce that follows (16 bytes), made correctly
//   2 the Nonce frame of the last committed receiver nonce
//   3 Accept   4 Decline   5 the user confirms   6 a message is sent
//   7 the connection is closed
// Whatever the receiver sends, the link is connected only after a matching
// commitment, the receiver's acceptance and the user's confirmation, it
// ends once, and an ended link reports nothing more.
#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerIdentity.h"
#include "platform/peer/PeerSession.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace peer {

struct PeerConnectionAccess {
    // As after the TLS handshake with a receiver that presented `receiverCertificate`.
    static void encrypted(PeerConnection& connection, const QByteArray& receiverCertificate)
    {
        connection.m_state = Connecting;
        connection.m_timer = new QTimer(&connection);
        connection.m_socket = new QSslSocket(&connection);
        connection.m_receiverCertificate = receiverCertificate;
        connection.m_step = PeerConnection::Step::AwaitCommit;
    }
    static void take(PeerConnection& connection, const QByteArray& bytes) { connection.take(bytes); }
    static QByteArray inviterNonce(const PeerConnection& connection) { return connection.m_nonce; }
    static bool consistent(const PeerConnection& connection)
    {
        if (connection.m_step == PeerConnection::Step::Connected)
            return connection.m_accepted && connection.m_confirmed && !connection.m_code.isEmpty()
                   && connection.m_state == Connected;
        if (connection.m_step == PeerConnection::Step::Ended)
            return connection.m_code.isEmpty() && !connection.m_socket;
        return connection.m_state != Connected;
    }
};

} // namespace peer

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::shared_ptr<peer::PeerIdentity> inviter = peer::PeerIdentity::make(QStringLiteral("inviter"));
    static const QByteArray receiverCertificate =
        peer::PeerIdentity::make(QStringLiteral("receiver"))->certificate().toDer();
    if (!inviter)
        std::abort();
    const QByteArray inviterCertificate = inviter->certificate().toDer();
    {
        peer::PeerConnection connection(peer::PeerID(QStringLiteral("TV"), QStringLiteral("tv-1")),
                                        QStringLiteral("Desk"), inviter);
        int ends = 0;
        int afterEnd = 0;
        bool ended = false;
        QObject::connect(&connection, &peer::PeerConnection::stateChanged, [&](int state) {
            if (ended)
                ++afterEnd;
            if (state == peer::NotConnected) {
                ++ends;
                ended = true;
            }
        });
        QObject::connect(&connection, &peer::PeerConnection::codeChanged, [&](const QString& code) {
            if (ended || (!code.isEmpty() && code != connection.pairingCode()))
                ++afterEnd;
        });
        peer::PeerConnectionAccess::encrypted(connection, receiverCertificate);
        QByteArray receiverNonce(16, '\0');
        size_t at = 0;
        while (at < size) {
            const quint8 op = data[at++] % 8;
            switch (op) {
            case 0: {
                const size_t length = at < size ? std::min<size_t>(data[at++], size - at) : 0;
                const QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(length));
                at += length;
                const qsizetype split = length ? qsizetype(bytes[0] & 0x7f) % bytes.size() : 0;
                peer::PeerConnectionAccess::take(connection, bytes.left(split));
                peer::PeerConnectionAccess::take(connection, bytes.mid(split));
                break;
            }
            case 1: {
                const size_t length = std::min<size_t>(16, size - at);
                receiverNonce = QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(length));
                at += length;
                peer::PeerConnectionAccess::take(
                    connection, peer::wire::frame(peer::wire::Commit, peer::wire::commitment(receiverNonce, inviterCertificate,
                                                                                     receiverCertificate)));
                break;
            }
            case 2:
                peer::PeerConnectionAccess::take(connection, peer::wire::frame(peer::wire::Nonce, receiverNonce));
                break;
            case 3:
                peer::PeerConnectionAccess::take(connection, peer::wire::frame(peer::wire::Accept));
                break;
            case 4:
                peer::PeerConnectionAccess::take(connection, peer::wire::frame(peer::wire::Decline));
                break;
            case 5:
                connection.confirm();
                break;
            case 6: {
                QString error;
                connection.sendMessage(QByteArray(int(size - at), 'm'), &error);
                break;
            }
            case 7:
                connection.close();
                ended = true;
                break;
            }
            if (!peer::PeerConnectionAccess::consistent(connection))
                std::abort();
            // close() ends without a report; an end the link reports leaves it NotConnected.
            if (ends > 0 && connection.state() != peer::NotConnected)
                std::abort();
        }
        if (ends > 1 || afterEnd > 0)
            std::abort();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
