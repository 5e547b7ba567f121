#pragma once

#include "platform/peer/PeerID.h"
#include "sources/cloud/tvrelay/KNP2PRemotePeer.h"

#include <QList>
#include <QObject>

namespace peer {
class Session;
class NearbyServiceBrowser;
}

class KNP2PClientDelegate {
public:
    virtual ~KNP2PClientDelegate() = default;
    // The whole list, on the main queue, after every change.
    virtual void remotePeersChanged(const QList<KNP2PRemotePeerPtr>& clients) = 0;
};

// The desktop's side of the link to the television edition: its identity,
// its session, the browser that starts at once, the televisions found (in
// order of discovery, one per identity) and sending the one sign-in message.
// Main thread. Held by its flow (shared_ptr); remote peers refer to it weakly.
//
// Inviting (the connection screen): browser()->invitePeer(peer->peerID(),
// mcSession(), {}, KNP2PClient::kInvitationTimeout).
class KNP2PClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kInvitationTimeout = 60; // seconds

    explicit KNP2PClient(QObject* parent = nullptr);
    ~KNP2PClient() override;

    const peer::PeerID& myPeerID() const { return m_myPeerID; }
    peer::Session* mcSession() const { return m_session; }
    peer::NearbyServiceBrowser* browser() const { return m_browser; }

    const QList<KNP2PRemotePeerPtr>& clients() const { return m_clients; }
    // Not owned; a delegate unsets itself before it goes away.
    KNP2PClientDelegate* delegate() const { return m_delegate; }
    void setDelegate(KNP2PClientDelegate* delegate) { m_delegate = delegate; }

    // Sends `message` to the connected peer; false (after a log line) when the
    // session refuses it.
    bool send(const QString& message, const peer::PeerID& peerID);

    // The listed peer with that identity, or null.
    KNP2PRemotePeerPtr remotePeer(const peer::PeerID& peerID) const;

private:
    void foundPeer(const peer::PeerID& peerID);
    void lostPeer(const peer::PeerID& peerID);
    void peerChangedState(const peer::PeerID& peerID, int state);
    void pairingCodeChanged(const peer::PeerID& peerID, const QString& code);

    peer::PeerID m_myPeerID;
    peer::Session* m_session = nullptr;
    peer::NearbyServiceBrowser* m_browser = nullptr;
    QList<KNP2PRemotePeerPtr> m_clients;
    KNP2PClientDelegate* m_delegate = nullptr;
};
