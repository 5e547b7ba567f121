#pragma once

#include "access/cloud/onedrive/KDOneDriveServer.h"

#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUrl>

#include <memory>

// The signed-in OneDrive accounts: exactly the accounts the identity client
// keeps (KDOneDriveAuthenticationManager), in its order, each with its name,
// details and description from the info cache (KDOneDriveServersCache) or,
// for an account without an entry, from the Graph service's user. Changes are
// announced on the default notification centre.
//
// Main thread only, except serversSnapshot(): lookups from other threads
// read an immutable copy of the list made at every rebuild.
class KDOneDriveManager {
public:
    // Created on first use; the list is built once, synchronously, then.
    static KDOneDriveManager& shared();
    static void resetShared(); // tests: the next shared() builds the list again

    static QString oneDriveServerAddedNotification();       // "oneDriveServerAddedNotification"
    static QString oneDriveServerRemovedNotification();     // "oneDriveServerRemovedNotification", value: the identifier
    static QString oneDriveServerInfoUpdatedNotification(); // "oneDriveServerInfoUpdatedNotification"

    QList<KDOneDriveServerPtr> servers() const { return m_servers; }
    // The list as it was at the last rebuild; safe on any thread.
    static std::shared_ptr<const QList<KDOneDriveServerPtr>> serversSnapshot();
    // The first record with exactly this identifier; nullptr when none.
    KDOneDriveServerPtr serverWithIdentifier(const QString& identifier) const;
    QSet<QString> allServersIDs() const;
    // False when the keychain could not be read at the last rebuild: the list
    // then stays as it was, and must not be taken as the set of existing
    // accounts.
    bool isAccountListComplete() const { return m_accountListComplete; }

    // Signs the account out of the identity client, rebuilds the list and
    // posts the removal notification when the account is no longer listed
    // (also when the client no longer knew it).
    void removeServer(const KDOneDriveServerPtr& server);
    // Rebuilds the list from the identity client's accounts with new records
    // (each loads its information); when they cannot be read the list stays.
    void reloadServers();

    // Hands an address given to the application to the sign-in in progress:
    // true when it was that sign-in's redirect and was taken.
    bool handleAuthorizationResponse(const QUrl& url, const QString& sourceApplication);

    KDOneDriveManager(const KDOneDriveManager&) = delete;
    KDOneDriveManager& operator=(const KDOneDriveManager&) = delete;

private:
    KDOneDriveManager();
    void setServers(const QList<KDOneDriveServerPtr>& servers);

    QList<KDOneDriveServerPtr> m_servers;
    bool m_accountListComplete = true;
};
