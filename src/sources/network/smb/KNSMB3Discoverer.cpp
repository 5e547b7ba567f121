/*
 * Keeps the list of found SMB hosts, announces each addition through the notification centre and
 * looks up display names in the same list.
 */
#include "sources/network/smb/KNSMB3Discoverer.h"

#include "platform/foundation/NotificationCenter.h"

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
    if (!discoverer)
        discoverer = std::make_unique<KNSMB3Discoverer>();
    return *discoverer;
}

void KNSMB3Discoverer::resetShared()
{
    sharedDiscoverer().reset();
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
    // The whole address is compared, so one host on two ports gives two entries, and a repeated
    // report with another name leaves the first name in place.
    for (const auto& server : m_servers) {
        if (server->url() == url)
            return;
    }
    auto server = std::make_shared<KNSMB3Server>(name, url);
    // Appended before the post, so an observer that reads serversList() already finds the new
    // server there.
    m_servers.append(server);
    qDebug().noquote() << "[KNSMB3Discoverer] added" << url.host();
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        serverAddedNotification(), QVariant::fromValue(server), server.get());
}

QString KNSMB3Discoverer::nameForHost(const QString& host) const
{
    for (const auto& server : m_servers) {
        if (server->url().host() == host)
            return server->name().isEmpty() ? host : server->name();
    }
    return host;
}
