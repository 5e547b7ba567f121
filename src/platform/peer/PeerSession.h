#pragma once

#include "platform/peer/PeerID.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

namespace peer {

class PeerConnection;
class PeerIdentity;

// Connection states, as reported by peerChangedState.
enum SessionState { NotConnected = 0, Connecting = 1, Connected = 2 };

// The links of one local identity to the peers it invited. Every link is TCP
// with TLS 1.3 (our self-signed certificate, see PeerIdentity); the peer's
// certificate is not trusted by any authority, so after the handshake both
// ends run a commitment exchange bound to both certificates and show the same
// 6-digit code (PeerWire.h). A link becomes Connected only when the peer
// accepted AND the local user confirmed that code (confirmPairingCode); before
// that nothing can be sent. The peer may send its acceptance and nothing else:
// anything further, or a frame above the size cap, closes the link.
// One link per peer: a new invitation closes the earlier link to that peer.
// Main thread; signals are emitted there.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(const PeerID& myPeerID, QObject* parent = nullptr);
    ~Session() override;

    PeerID myPeerID() const { return m_myPeerID; }
    // Always true: links are encrypted or not made.
    bool encryptionRequired() const { return true; }

    // Sends `data` as one message to each peer of `peers` (reliable mode only).
    // False with `*error` when a peer is not Connected or the data is above
    // the cap; nothing is sent then.
    bool send(const QByteArray& data, const QList<PeerID>& peers, QString* error = nullptr);

    // The user saw the same code on both devices.
    void confirmPairingCode(const PeerID& peer);
    // The code shown for the pending link to `peer`; empty while none.
    QString pairingCode(const PeerID& peer) const;

    // Closes every link (state NotConnected for each).
    void disconnect();

    // Opens the link to `peer` at `addresses`:`port` (the browser does this
    // for an invitation). Not Connected by `timeoutMs` → closed.
    void connectPeer(const PeerID& peer, const QList<QHostAddress>& addresses, quint16 port, int timeoutMs);

signals:
    void peerChangedState(const peer::PeerID& peer, int state);
    // A pairing code to show for `peer`; empty when the pending link ended.
    void pairingCodeChanged(const peer::PeerID& peer, const QString& code);
    // `peer` sent data after its acceptance: refused, and its link closes.
    void didReceiveData(const peer::PeerID& peer);

private:
    void connectionStateChanged(PeerConnection* connection, int state);
    void connectionCodeChanged(PeerConnection* connection, const QString& code);

    PeerID m_myPeerID;
    std::shared_ptr<PeerIdentity> m_identity;
    QHash<PeerID, PeerConnection*> m_links;
};

} // namespace peer
