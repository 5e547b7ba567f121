/*
 * Keeps one user item and one password item per host in the secrets layer. A marker in the user
 * item tells a host remembered as anonymous from one with nothing stored, and the lookups for
 * logging on turn both into a null user.
 */
#include "access/smb/KNSMBLoginStore.h"

#include "access/smb/KDRSSecrets.h"

QString KNSMBLoginStore::userKey(const QString& host)
{
    // Upper-casing makes "nas" and "Nas" share the item "[SMBAuto]NAS[User]".
    return QStringLiteral("[SMBAuto]%1[User]").arg(host.toUpper());
}

QString KNSMBLoginStore::passwordKey(const QString& host)
{
    return QStringLiteral("[SMBAuto]%1[Password]").arg(host.toUpper());
}

QString KNSMBLoginStore::anonymousMarker()
{
    return QStringLiteral("[Anonymous]");
}

QString KNSMBLoginStore::storedUser(const QString& host)
{
    return KDRSSecrets::stringForKey(userKey(host));
}

QString KNSMBLoginStore::storedPassword(const QString& host)
{
    return KDRSSecrets::stringForKey(passwordKey(host));
}

QString KNSMBLoginStore::userForHost(const QString& host)
{
    const QString user = storedUser(host);
    if (user.isEmpty() || user == anonymousMarker())
        return QString();
    return user;
}

QString KNSMBLoginStore::passwordForHost(const QString& host)
{
    // Without a usable user, a password item still stored is not handed out.
    if (userForHost(host).isNull())
        return QString();
    const QString password = storedPassword(host);
    return password.isEmpty() ? QString() : password;
}

void KNSMBLoginStore::remember(const QString& host, const QString& user, const QString& password)
{
    if (user.isEmpty()) {
        KDRSSecrets::setString(anonymousMarker(), userKey(host));
        KDRSSecrets::removeKey(passwordKey(host));
        return;
    }
    KDRSSecrets::setString(user, userKey(host));
    if (!password.isEmpty())
        KDRSSecrets::setString(password, passwordKey(host));
    else
        KDRSSecrets::removeKey(passwordKey(host));
}

void KNSMBLoginStore::forget(const QString& host)
{
    KDRSSecrets::removeKey(userKey(host));
    KDRSSecrets::removeKey(passwordKey(host));
}
