#include "platform/peer/PeerSession.h"

namespace peer {

Session::Session(const PeerID& myPeerID, QObject* parent) : QObject(parent), m_myPeerID(myPeerID) {}

Session::~Session() = default;

bool Session::send(const QByteArray& data, const QList<PeerID>& peers, QString* error)
{
    Q_UNUSED(data);
    Q_UNUSED(peers);
    if (error)
        *error = QStringLiteral("Peer not connected");
    return false;
}

void Session::confirmPairingCode(const PeerID& peer)
{
    Q_UNUSED(peer);
}

QString Session::pairingCode(const PeerID& peer) const
{
    Q_UNUSED(peer);
    return {};
}

void Session::disconnect() {}

void Session::connectPeer(const PeerID& peer, const QList<QHostAddress>& addresses, quint16 port, int timeoutMs)
{
    Q_UNUSED(addresses);
    Q_UNUSED(port);
    Q_UNUSED(timeoutMs);
    emit peerChangedState(peer, Connecting);
    emit peerChangedState(peer, NotConnected);
}

void Session::connectionStateChanged(PeerConnection* connection, int state)
{
    Q_UNUSED(connection);
    Q_UNUSED(state);
}

void Session::connectionCodeChanged(PeerConnection* connection, const QString& code)
{
    Q_UNUSED(connection);
    Q_UNUSED(code);
}

} // namespace peer
