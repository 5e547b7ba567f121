#pragma once

#include "platform/peer/PeerID.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <optional>

namespace net {
class MdnsBrowser;
struct MdnsService;
}

namespace peer {

class Session;

// Finds the peers that announce one service type ("_vantroc-auth._tcp") on
// the local network, by mDNS through net::MdnsBrowser, and invites them into
// a session. Main thread; signals are emitted there. A peer is its instance
// name together with the responder address that announced it: the first
// address to announce a name has its peer identified by that name; a peer
// that another address announces later under the same name is a peer of its
// own, identified as "name@address", so a host answering first with a
// television's name neither keeps it out nor receives its invitations. A
// peer is found once and lost when its own address withdraws it or it stops
// answering within its TTL.
class NearbyServiceBrowser : public QObject {
    Q_OBJECT
public:
    NearbyServiceBrowser(const PeerID& myPeerID, const QString& serviceType, QObject* parent = nullptr);
    ~NearbyServiceBrowser() override;

    QString serviceType() const { return m_serviceType; }
    void startBrowsingForPeers();
    void stopBrowsingForPeers();

    // Opens `session`'s link to a found peer; `context` is not sent. A peer
    // not found (any more) is reported NotConnected by the session at once.
    void invitePeer(const PeerID& peer, Session* session, const QByteArray& context, int timeoutSeconds);

    // Tests: every invitation times out after `ms` instead of its own time.
    static void setInvitationTimeoutForTesting(std::optional<int> ms);

signals:
    void foundPeer(const peer::PeerID& peer);
    void lostPeer(const peer::PeerID& peer);

private:
    void added(const net::MdnsService& service);
    void removed(const QString& instance, const QHostAddress& sender);

    PeerID m_myPeerID;
    QString m_serviceType;
    net::MdnsBrowser* m_mdns = nullptr;
    // The peers found, by lower-cased instance name and announcing address.
    QHash<QPair<QString, QHostAddress>, PeerID> m_found;
};

} // namespace peer
