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

PeerID idOf(const net::MdnsService& service)
{
    return PeerID(service.name, service.instance.toLower());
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
    m_mdns = new net::MdnsBrowser(type, this);
    connect(m_mdns, &net::MdnsBrowser::instanceAdded, this,
            [this](const net::MdnsService& service) { emit foundPeer(idOf(service)); });
    connect(m_mdns, &net::MdnsBrowser::instanceRemoved, this, [this](const QString& instance) {
        const QString name = instance.left(instance.size() - m_mdns->serviceType().size() - 1);
        emit lostPeer(PeerID(name, instance.toLower()));
    });
    m_mdns->start();
}

void NearbyServiceBrowser::stopBrowsingForPeers()
{
    delete m_mdns;
    m_mdns = nullptr;
}

void NearbyServiceBrowser::invitePeer(const PeerID& peer, Session* session, const QByteArray& context,
                                      int timeoutSeconds)
{
    Q_UNUSED(context);
    if (!session)
        return;
    const int timeoutMs = timeoutOverride().value_or(timeoutSeconds * 1000);
    if (m_mdns) {
        for (const net::MdnsService& service : m_mdns->instances()) {
            if (idOf(service) == peer) {
                session->connectPeer(peer, service.addresses, service.port, timeoutMs);
                return;
            }
        }
    }
    session->connectPeer(peer, {}, 0, timeoutMs);
}

void NearbyServiceBrowser::setInvitationTimeoutForTesting(std::optional<int> ms)
{
    timeoutOverride() = ms;
}

} // namespace peer
