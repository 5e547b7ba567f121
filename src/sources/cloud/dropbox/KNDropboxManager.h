#pragma once

#include "sources/cloud/dropbox/KDDropboxServer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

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
    // The first record with exactly this token uid; nullptr for none or a null uid.
    KDDropboxServerPtr getServerWithTokenUid(const QString& tokenUid) const;

    // Forgets the client's token of the account, rebuilds and saves the list,
    // and posts the removal notification when the account is gone.
    void unlinkServerWithTokenUid(const QString& tokenUid);

    // Writes the list under userDefaultsKey() and synchronises the user defaults.
    void saveServers();
    // Rebuilds the list from the client's accounts, keeping the record of an
    // account that stays; neither saves nor posts.
    void reloadServers();

    KNDropboxManager(const KNDropboxManager&) = delete;
    KNDropboxManager& operator=(const KNDropboxManager&) = delete;

private:
    KNDropboxManager();
    void loadServers();

    QList<KDDropboxServerPtr> m_servers;
    QHash<QString, KDDropboxServerPtr> m_serversMap;
};
