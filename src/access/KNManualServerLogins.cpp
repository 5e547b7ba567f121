/*
 * Finds the hand-entered server that an address belongs to by reducing both to a "host:port" key
 * and comparing the keys; the first match in list order wins.
 */
#include "access/KNManualServerLogins.h"

#include "access/KDCustomServersList.h"
#include "model/KNURLParts.h"

QString KNManualServerLogins::hostKey(const QString& host, int port, int defaultPort)
{
    // QUrl::port() is -1 when the address names no port: "NAS", -1 and a default of 445 give
    // "nas:445".
    return host.toLower() + QLatin1Char(':') + QString::number(port < 0 ? defaultPort : port);
}

KDCustomServerPtr KNManualServerLogins::serverForAddress(KDCustomServerType type, const QUrl& address,
                                                         int defaultPort)
{
    const QString key = hostKey(address.host(), address.port(), defaultPort);
    const auto servers = KDCustomServersList::shared().serversWithType(type);
    if (!servers)
        return nullptr;
    for (const KDCustomServerPtr& server : *servers) {
        const auto field = KNURLParts::splitHostField(server->host(), QString());
        if (!field)
            continue;
        // Passing the typed host through QUrl gives it the same normalisation as address.host(),
        // so that different spellings of one host can match.
        QUrl probe;
        probe.setHost(field->host);
        if (hostKey(probe.host(), field->port, defaultPort) == key)
            return server;
    }
    return nullptr;
}
