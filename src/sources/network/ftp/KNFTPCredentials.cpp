/*
 * Finds the log-on for an FTP server by its UUID or by an address. An address is reduced to a host
 * and port key; the server noted for that key is tried first, then the custom FTP servers are
 * searched. Noted servers live in one table for the whole process.
 */
#include "sources/network/ftp/KNFTPCredentials.h"

#include "model/KNURLParts.h"
#include "sources/network/KDCustomServersList.h"

#include <QHash>

namespace {

QString hostKey(const QString& host, int port)
{
    // A missing port (-1) counts as 21, so "NAS" without a port and "nas" with port 21 share the
    // key "nas:21".
    return host.toLower() + QLatin1Char(':') + QString::number(port < 0 ? 21 : port);
}

QHash<QString, QString>& notedServers()
{
    static QHash<QString, QString> servers;
    return servers;
}

KNFTPCredentials credentialsOf(const KDCustomServerPtr& server)
{
    if (!server || server->user().isEmpty())
        return {};
    return KNFTPCredentials{server->user(), server->password()};
}

} // namespace

KNFTPCredentials KNFTPCredentials::forServer(const QString& uuid)
{
    return credentialsOf(KDCustomServersList::shared().serverWithUUID(uuid));
}

void KNFTPCredentials::noteServerForAddress(const QUrl& address, const QString& uuid)
{
    if (!uuid.isEmpty() && !address.host().isEmpty())
        notedServers().insert(hostKey(address.host(), address.port()), uuid);
}

KNFTPCredentials KNFTPCredentials::forAddress(const QUrl& address)
{
    const QString key = hostKey(address.host(), address.port());
    const auto noted = notedServers().constFind(key);
    if (noted != notedServers().constEnd()) {
        // A noted UUID whose server no longer exists falls through to the search below.
        if (KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(*noted))
            return credentialsOf(server);
    }
    const auto servers = KDCustomServersList::shared().serversWithType(KDCustomServerTypeFTP);
    if (!servers)
        return {};
    for (const KDCustomServerPtr& server : *servers) {
        const auto field = KNURLParts::splitHostField(server->host(), QString());
        if (!field)
            continue;
        // Passing the host through QUrl normalizes it as the address's host was, so the two keys
        // can be compared as text.
        QUrl probe;
        probe.setHost(field->host);
        if (hostKey(probe.host(), field->port) == key)
            return credentialsOf(server);
    }
    return {};
}
