/*
 * Merges the hosts found by a NetBIOS browser and a multicast DNS browser into one list. Both
 * report through signals to addServer(), which drops known addresses and posts a notification for
 * new ones. Stopping destroys the browsers but keeps the list; refresh() empties it and starts
 * over.
 */
#include "access/smb/KNSMB3Discoverer.h"

#include "access/smb/KNSMBNetbiosBrowser.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/MdnsBrowser.h"

#include <QVariant>

namespace {

std::unique_ptr<KNSMB3Discoverer>& sharedDiscoverer()
{
    static std::unique_ptr<KNSMB3Discoverer> discoverer;
    return discoverer;
}

} // namespace

KNSMB3Discoverer& KNSMB3Discoverer::shared()
{
    auto& discoverer = sharedDiscoverer();
    if (!discoverer) {
        discoverer = std::make_unique<KNSMB3Discoverer>();
        // Only shared() starts discovery by itself; an instance made directly stays idle until
        // startDiscovery().
        discoverer->startDiscovery();
    }
    return *discoverer;
}

void KNSMB3Discoverer::resetShared()
{
    sharedDiscoverer().reset();
}

KNSMB3Discoverer::KNSMB3Discoverer() = default;

KNSMB3Discoverer::~KNSMB3Discoverer()
{
    // The signal handlers hold a bare `this`, so the browsers must not outlive this object.
    stopDiscovery();
}

namespace {

// smb://address[:port], the port only when it is not SMB's own.
QUrl hostAddress(const QHostAddress& address, quint16 port)
{
    QUrl url;
    url.setScheme(QStringLiteral("smb"));
    url.setHost(address.toString());
    // Leaving out 445 gives a host found by NetBIOS (port 0) and by multicast DNS on 445 equal
    // addresses, so it is listed once. Port 4450 would stay in the address and make a separate
    // entry.
    if (port && port != 445)
        url.setPort(port);
    url.setPath(QStringLiteral("/"));
    return url;
}

} // namespace

bool KNSMB3Discoverer::isDiscovering() const
{
    return m_netbios || m_mdns;
}

void KNSMB3Discoverer::startDiscovery()
{
    if (isDiscovering())
        return;
    m_netbios = std::make_unique<KNSMBNetbiosBrowser>();
    // Connected before start(), so that no early result is missed.
    QObject::connect(m_netbios.get(), &KNSMBNetbiosBrowser::hostFound,
                     [this](const QString& name, const QHostAddress& address) {
                         addServer(name, hostAddress(address, 0));
                     });
    m_netbios->start();
    m_mdns = std::make_unique<net::MdnsBrowser>(QStringLiteral("_smb._tcp.local"));
    QObject::connect(m_mdns.get(), &net::MdnsBrowser::instanceAdded, [this](const net::MdnsService& service) {
        // A service without a resolved address is skipped; of several addresses only the first is
        // used.
        if (!service.addresses.isEmpty())
            addServer(service.name, hostAddress(service.addresses.first(), service.port));
    });
    m_mdns->start();
}

void KNSMB3Discoverer::stopDiscovery()
{
    m_netbios.reset();
    m_mdns.reset();
}

void KNSMB3Discoverer::refresh()
{
    stopDiscovery();
    // Cleared and announced before the restart, so observers drop their old entries before new
    // ones arrive.
    m_servers.clear();
    foundation::NotificationCenter::defaultCenter().postNotification(allServersRemovedNotification());
    startDiscovery();
}

QString KNSMB3Discoverer::serverAddedNotification()
{
    return QStringLiteral("KNSMB3ServerAddedNotification");
}

QString KNSMB3Discoverer::allServersRemovedNotification()
{
    return QStringLiteral("KNSMB3AllServersRemovedNotification");
}

void KNSMB3Discoverer::addServer(const QString& name, const QUrl& url)
{
    for (const auto& server : m_servers) {
        // Only addresses are compared, so the name reported first stays, even an empty one.
        if (server->url() == url)
            return;
    }
    auto server = std::make_shared<KNSMB3Server>(name, url);
    // Appended before posting, so an observer already finds the server in serversList().
    m_servers.append(server);
    qDebug().noquote() << "[KNSMB3Discoverer] added" << url.host();
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        serverAddedNotification(), QVariant::fromValue(server), server.get());
}

QString KNSMB3Discoverer::nameForHost(const QString& host) const
{
    for (const auto& server : m_servers) {
        // Ports are ignored: for two servers on one host, the one found first supplies the name.
        if (server->url().host() == host)
            return server->name().isEmpty() ? host : server->name();
    }
    return host;
}
