/*
 * Keeps one PeerConnection for each invited peer in m_links and passes its signals on under the
 * peer's name. connectPeer() replaces an earlier link, connects the signals as queued calls and
 * then opens the new one. Because a queued call may arrive after its link was replaced or closed,
 * each handler first checks that m_links still holds that very connection. Entries leave the table
 * before their connection is deleted, and outside the destructor that deletion is deferred.
 */
#include "platform/peer/PeerSession.h"

#include "platform/peer/PeerConnection.h"
#include "platform/peer/PeerIdentity.h"

namespace peer {

Session::Session(const PeerID& myPeerID, QObject* parent) : QObject(parent), m_myPeerID(myPeerID) {}

Session::~Session()
{
    // The connections are children and are deleted later by the QObject destructor, when m_links
    // no longer exists. They are cut off here so that no signal reaches a half-destroyed session.
    for (PeerConnection* connection : std::as_const(m_links)) {
        connection->disconnect(this);
        connection->close();
    }
}

void Session::connectPeer(const PeerID& peer, const QList<QHostAddress>& addresses, quint16 port, int timeoutMs)
{
    // The replaced link ends without a NotConnected report. Its deletion is deferred because calls
    // it queued earlier still use the pointer, and those run first.
    if (PeerConnection* earlier = m_links.take(peer)) {
        earlier->disconnect(this);
        earlier->close();
        earlier->deleteLater();
    }
    // Fetched at the first invitation. If it is null, open() fails and the peer is reported
    // NotConnected.
    if (!m_identity)
        m_identity = PeerIdentity::shared();
    auto* connection = new PeerConnection(peer, m_myPeerID.displayName(), m_identity, this);
    m_links.insert(peer, connection);
    // Reported later on the main queue, as the phone's framework reports from
    // a queue of its own: the inviter's call returns before any state change.
    connect(connection, &PeerConnection::stateChanged, this,
            [this, connection](int state) { connectionStateChanged(connection, state); }, Qt::QueuedConnection);
    connect(connection, &PeerConnection::codeChanged, this,
            [this, connection](const QString& code) { connectionCodeChanged(connection, code); },
            Qt::QueuedConnection);
    connect(
        connection, &PeerConnection::receivedData, this,
        [this, connection] {
            if (m_links.value(connection->peer()) == connection)
                emit didReceiveData(connection->peer());
        },
        Qt::QueuedConnection);
    // Comes after the connections above, since open() emits Connecting, and possibly NotConnected,
    // before it returns.
    connection->open(addresses, port, timeoutMs);
}

void Session::connectionStateChanged(PeerConnection* connection, int state)
{
    // Queued calls of a connection replaced in the meantime are dropped.
    if (m_links.value(connection->peer()) != connection)
        return;
    const PeerID peer = connection->peer();
    // The entry is gone before the signal is emitted, so a slot may invite the same peer again at
    // once.
    if (state == NotConnected) {
        m_links.remove(peer);
        connection->deleteLater();
    }
    emit peerChangedState(peer, state);
}

void Session::connectionCodeChanged(PeerConnection* connection, const QString& code)
{
    if (m_links.value(connection->peer()) == connection)
        emit pairingCodeChanged(connection->peer(), code);
}

bool Session::send(const QByteArray& data, const QList<PeerID>& peers, QString* error)
{
    QString why;
    bool ok = !peers.isEmpty();
    if (!ok)
        why = QStringLiteral("No peers");
    // All peers are checked before the first write, so one that is not Connected keeps the message
    // from the others too. In the second pass a failed write does not stop the remaining peers,
    // because sendMessage() is called before `ok` is looked at.
    for (const PeerID& peer : peers) {
        PeerConnection* connection = m_links.value(peer);
        if (!connection || connection->state() != Connected) {
            why = QStringLiteral("Peer %1 is not connected").arg(peer.displayName());
            ok = false;
        }
    }
    if (ok)
        for (const PeerID& peer : peers)
            ok = m_links.value(peer)->sendMessage(data, &why) && ok;
    if (!ok && error)
        *error = why;
    return ok;
}

void Session::confirmPairingCode(const PeerID& peer)
{
    if (PeerConnection* connection = m_links.value(peer))
        connection->confirm();
}

QString Session::pairingCode(const PeerID& peer) const
{
    PeerConnection* connection = m_links.value(peer);
    return connection ? connection->pairingCode() : QString();
}

void Session::disconnect()
{
    // Works on a copy with the table already empty: a slot that opens a new link during the loop
    // does not have it closed here.
    const QList<PeerConnection*> links = m_links.values();
    m_links.clear();
    for (PeerConnection* connection : links) {
        const PeerID peer = connection->peer();
        const bool wasOpen = connection->state() != NotConnected;
        connection->QObject::disconnect(this);
        // close() emits nothing, so NotConnected is emitted below, directly and not queued.
        connection->close();
        connection->deleteLater();
        if (wasOpen)
            emit peerChangedState(peer, NotConnected);
    }
}

} // namespace peer
