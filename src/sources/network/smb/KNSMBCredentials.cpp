/*
 * Finds the log-on for an SMB address and puts it into the address used for access. forAddress()
 * asks three sources in turn: log-ons noted in memory, the custom SMB servers, then the login
 * store. The first source with a matching entry decides, even if that entry holds no user. Noted
 * log-ons and custom servers are matched by a key of host and port, while the login store is asked
 * by host alone.
 */
#include "sources/network/smb/KNSMBCredentials.h"

#include "model/KNURLParts.h"
#include "sources/network/KDCustomServersList.h"
#include "access/smb/KNSMBLoginStore.h"

#include <QHash>

namespace {

QString hostKey(const QString& host, int port)
{
    // The lower-cased host and the filled-in port make "NAS" without a port and "nas" with port
    // 445 share the key "nas:445".
    return host.toLower() + QLatin1Char(':') + QString::number(port < 0 ? 445 : port);
}

QHash<QString, KNSMBCredentials>& noted()
{
    static QHash<QString, KNSMBCredentials> credentials;
    return credentials;
}

KNSMBCredentials credentialsOf(const KDCustomServerPtr& server)
{
    if (!server || server->user().isEmpty())
        return {};
    return KNSMBCredentials{server->user(), server->password()};
}

} // namespace

KNSMBCredentials KNSMBCredentials::forServer(const QString& uuid)
{
    return credentialsOf(KDCustomServersList::shared().serverWithUUID(uuid));
}

KNSMBCredentials KNSMBCredentials::forHost(const QString& host)
{
    const QString user = KNSMBLoginStore::userForHost(host);
    if (user.isEmpty())
        return {};
    return KNSMBCredentials{user, KNSMBLoginStore::passwordForHost(host)};
}

void KNSMBCredentials::noteForAddress(const QUrl& address, const KNSMBCredentials& credentials)
{
    if (!address.host().isEmpty())
        noted().insert(hostKey(address.host(), address.port()), credentials);
}

void KNSMBCredentials::resetNoted()
{
    noted().clear();
}

KNSMBCredentials KNSMBCredentials::forAddress(const QUrl& address)
{
    const QString key = hostKey(address.host(), address.port());
    const auto found = noted().constFind(key);
    if (found != noted().constEnd())
        return *found;
    if (const auto servers = KDCustomServersList::shared().serversWithType(KDCustomServerTypeSMB)) {
        for (const KDCustomServerPtr& server : *servers) {
            const auto field = KNURLParts::splitHostField(server->host(), QString());
            if (!field)
                continue;
            // The host passes through QUrl so that it takes the same normal form as
            // address.host(); otherwise equal hosts could give different keys.
            QUrl probe;
            probe.setHost(field->host);
            if (hostKey(probe.host(), field->port) == key)
                return credentialsOf(server);
        }
    }
    return forHost(address.host());
}

QUrl KNSMBCredentials::accessAddress(const QUrl& address) const
{
    QUrl result = address;
    // Cleared first, so that a log-on already in the address does not survive when these
    // credentials have no user.
    result.setUserInfo(QString());
    if (!user.isEmpty()) {
        // DecodedMode takes the text literally, so a password such as "a%41" stays those four
        // characters instead of turning into "aA".
        result.setUserName(user, QUrl::DecodedMode);
        result.setPassword(password.isNull() ? QString() : password, QUrl::DecodedMode);
    }
    return result;
}
