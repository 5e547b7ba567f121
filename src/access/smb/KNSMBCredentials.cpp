/*
 * Finds the log-on for an SMB address and puts it into an address when the SMB access needs it
 * there. forAddress() tries the in-memory notes, then the manual servers, then the login store,
 * and the first source that knows the address decides. The notes have no lock, so they belong to
 * one thread.
 */
#include "access/smb/KNSMBCredentials.h"

#include "access/KDCustomServersList.h"
#include "access/KNManualServerLogins.h"
#include "access/smb/KNSMBLoginStore.h"

#include <QHash>

namespace {

constexpr int kSmbPort = 445;

QString hostKey(const QString& host, int port)
{
    return KNManualServerLogins::hostKey(host, port, kSmbPort);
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
    // Presence decides, not content: a noted guest log-on is returned too and ends the search.
    if (found != noted().constEnd())
        return *found;
    // A matching manual server without a user means guest; the login store is not asked then.
    if (const KDCustomServerPtr server = KNManualServerLogins::serverForAddress(KDCustomServerTypeSMB, address, kSmbPort))
        return credentialsOf(server);
    return forHost(address.host());
}

QUrl KNSMBCredentials::accessAddress(const QUrl& address) const
{
    QUrl result = address;
    // Old user information goes first, so a guest log-on does not keep what the address carried.
    result.setUserInfo(QString());
    if (!user.isEmpty()) {
        // Decoded mode takes the text literally: a password "p%41" stays that and does not turn
        // into "pA".
        result.setUserName(user, QUrl::DecodedMode);
        result.setPassword(password.isNull() ? QString() : password, QUrl::DecodedMode);
    }
    return result;
}
