/*
 * Turns services found over mDNS into peers and hands invitations to a session with the addresses
 * to connect to. Reports from the mDNS browser reach added() and removed(), which keep m_found, a
 * map from lower-case instance name and sender to peer. invitePeer() uses the same map to get from
 * a peer back to its service. m_mdns is set only while browsing.
 */
#include "platform/peer/PeerBrowser.h"

#include "platform/net/MdnsBrowser.h"
#include "platform/peer/PeerSession.h"

namespace peer {

namespace {

std::optional<int>& timeoutOverride()
{
    static std::optional<int> ms;
    return ms;
}

// An address written one way: an IPv4 address mapped into IPv6 as IPv4, without a scope.
QString hostOf(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4)
        return QHostAddress(ipv4).toString();
    // The scope, such as the "eth0" in "%eth0", names an interface of this machine, not part of
    // the peer's address.
    QHostAddress unscoped(address);
    unscoped.setScopeId(QString());
    return unscoped.toString();
}

} // namespace

NearbyServiceBrowser::NearbyServiceBrowser(const PeerID& myPeerID, const QString& serviceType, QObject* parent)
    : QObject(parent), m_myPeerID(myPeerID), m_serviceType(serviceType)
{
}

NearbyServiceBrowser::~NearbyServiceBrowser() = default;

void NearbyServiceBrowser::startBrowsingForPeers()
{
    if (m_mdns || m_serviceType.isEmpty())
        return;
    QString type = m_serviceType;
    if (!type.endsWith(QLatin1String(".local")))
        type += QLatin1String(".local");
    // Both signals are connected before start(), so no early report is missed.
    m_mdns = new net::MdnsBrowser(type, this);
    connect(m_mdns, &net::MdnsBrowser::instanceAdded, this, &NearbyServiceBrowser::added);
    connect(m_mdns, &net::MdnsBrowser::instanceRemoved, this, &NearbyServiceBrowser::removed);
    m_mdns->start();
}

void NearbyServiceBrowser::stopBrowsingForPeers()
{
    delete m_mdns;
    m_mdns = nullptr;
    // Peers are forgotten without lostPeer, so listeners must drop their own lists.
    m_found.clear();
}

void NearbyServiceBrowser::added(const net::MdnsService& service)
{
    const QString name = service.instance.toLower();
    // With the sender in the key, two hosts announcing the same instance name remain two peers.
    const QPair<QString, QHostAddress> key {name, service.sender};
    if (m_found.contains(key))
        return;
    bool given = false;
    for (auto it = m_found.cbegin(); it != m_found.cend() && !given; ++it)
        given = it.key().first == name;
    // The first host with a name gets the bare name as identifier; while it is listed, a second
    // gets the name, "@" and its host address.
    const PeerID peer(service.name, given ? name + u'@' + hostOf(service.sender) : name);
    m_found.insert(key, peer);
    emit foundPeer(peer);
}

void NearbyServiceBrowser::removed(const QString& instance, const QHostAddress& sender)
{
    const auto found = m_found.find({instance.toLower(), sender});
    if (found == m_found.end())
        return;
    // Copied first, because erasing invalidates the iterator; listeners then see the map without
    // the peer.
    const PeerID peer = found.value();
    m_found.erase(found);
    emit lostPeer(peer);
}

void NearbyServiceBrowser::invitePeer(const PeerID& peer, Session* session, const QByteArray& context,
                                      int timeoutSeconds)
{
    Q_UNUSED(context);
    if (!session)
        return;
    // The override is already in milliseconds; the argument is in seconds, so 30 becomes 30000.
    const int timeoutMs = timeoutOverride().value_or(timeoutSeconds * 1000);
    if (m_mdns) {
        for (const net::MdnsService& service : m_mdns->instances()) {
            // Matching goes through the map because the identifier may carry an "@" suffix that
            // the service's own name lacks.
            const auto found = m_found.constFind({service.instance.toLower(), service.sender});
            if (found != m_found.cend() && found.value() == peer) {
                session->connectPeer(peer, service.addresses, service.port, timeoutMs);
                return;
            }
        }
    }
    // Reached when browsing has stopped or the peer is gone: the session is still told, with no
    // addresses and port 0.
    session->connectPeer(peer, {}, 0, timeoutMs);
}

void NearbyServiceBrowser::setInvitationTimeoutForTesting(std::optional<int> ms)
{
    timeoutOverride() = ms;
}

} // namespace peer
