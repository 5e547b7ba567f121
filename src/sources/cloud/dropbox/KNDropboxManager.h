#pragma once

#include "sources/cloud/dropbox/KDDropboxServer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// The linked Dropbox accounts. The accounts are those the Dropbox client holds
// tokens for (KNDropboxTokenStore); the user defaults keep one record per
// account under "KDDropboxManagerServersKey" (a keyed archive of the list) with
// its name, e-mail and the user's description. Changes are announced on the
// default notification centre. Main thread only.
class KNDropboxManager {
public:
    // Created on first use: reads the stored records, then rebuilds the list
    // from the client's accounts.
    static KNDropboxManager& shared();
    static void resetShared(); // tests: the next shared() loads again

    static QString dropboxServerAddedNotification();       // "dropboxServerAddedNotification"
    static QString dropboxServerRemovedNotification();     // "dropboxServerRemovedNotification", value: the token uid
    static QString dropboxServerInfoUpdatedNotification(); // "dropboxServerInfoUpdatedNotification"
    static QString userDefaultsKey();                      // "KDDropboxManagerServersKey"

    QList<KDDropboxServerPtr> serversList() const { return m_servers; }
    QSet<QString> allTokenUIDs() const;
    // False when the keychain could not be read at the last rebuild: the list
    // then holds the stored records as they were, and must not be taken as
    // the set of existing accounts.
    bool isAccountListComplete() const { return m_accountListComplete; }
    // The first record with exactly this token uid; nullptr for none or a null uid.
    KDDropboxServerPtr getServerWithTokenUid(const QString& tokenUid) const;

    // Forgets the client's token of the account, rebuilds and saves the list,
    // and posts the removal notification when the account is gone.
    void unlinkServerWithTokenUid(const QString& tokenUid);

    // Writes the list under userDefaultsKey() and synchronises the user defaults.
    void saveServers();
    // Rebuilds the list from the client's accounts, keeping the record of an
    // account that stays; neither saves nor posts. When the client's accounts
    // cannot be read the list stays as it is.
    void reloadServers();

    // Offers an address handed to the application to the sign-in in progress:
    // true when it was that sign-in's redirect and was consumed. Without a
    // sign-in in progress every address gives false.
    bool processAuthorizationWithUrl(const QUrl& url);
    // Tests: stands for a sign-in in progress that consumes the addresses
    // `handler` answers true for; an empty handler ends it.
    using AuthorizationHandler = std::function<bool(const QUrl&)>;
    void setPendingAuthorizationForTesting(AuthorizationHandler handler) { m_pendingAuthorization = std::move(handler); }

    KNDropboxManager(const KNDropboxManager&) = delete;
    KNDropboxManager& operator=(const KNDropboxManager&) = delete;

private:
    KNDropboxManager();
    void loadServers();

    QList<KDDropboxServerPtr> m_servers;
    QHash<QString, KDDropboxServerPtr> m_serversMap;
    bool m_accountListComplete = true;
    AuthorizationHandler m_pendingAuthorization;
};
