/*
 * Finds the login for an ftp address or a server uuid, reading the manual servers at the time of
 * the call. noteServerForAddress() files a uuid under a host-and-port key, and forAddress() tries
 * that note before it searches the servers. The notes sit in one process-wide hash without a lock,
 * so these calls must stay on one thread.
 */
#include "access/ftp/KNFTPCredentials.h"

#include "access/KDCustomServersList.h"
#include "access/KNManualServerLogins.h"

#include <QHash>

namespace {

constexpr int kFtpPort = 21;

QString hostKey(const QString& host, int port)
{
    return KNManualServerLogins::hostKey(host, port, kFtpPort);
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
    // A noted server settles the login even when it has no user; a note whose server is gone falls
    // through to the search.
    if (noted != notedServers().constEnd()) {
        if (KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(*noted))
            return credentialsOf(server);
    }
    return credentialsOf(KNManualServerLogins::serverForAddress(KDCustomServerTypeFTP, address, kFtpPort));
}
