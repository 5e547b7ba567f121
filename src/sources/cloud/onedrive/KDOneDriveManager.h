#pragma once

#include "sources/cloud/onedrive/KDOneDriveServer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// The signed-in OneDrive accounts: exactly the accounts the identity client
// keeps (KDOneDriveAuthenticationManager), in its order. Changes are announced
// on the default notification centre. Main thread only.
class KDOneDriveManager {
public:
    // Created on first use; the list is built once, synchronously, then.
    static KDOneDriveManager& shared();
    static void resetShared(); // tests: the next shared() builds the list again

    static QString oneDriveServerAddedNotification();       // "oneDriveServerAddedNotification"
    static QString oneDriveServerRemovedNotification();     // "oneDriveServerRemovedNotification", value: the identifier
    static QString oneDriveServerInfoUpdatedNotification(); // "oneDriveServerInfoUpdatedNotification"

    QList<KDOneDriveServerPtr> servers() const { return m_servers; }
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
    // Rebuilds the list from the identity client's accounts with new records;
    // when they cannot be read the list stays as it is.
    void reloadServers();

    // Hands an address given to the application, with the identifier of the
    // application that sent it (null when unknown), to the sign-in in
    // progress: true when it was that sign-in's response and was consumed.
    // Without a sign-in in progress every address gives false.
    bool handleAuthorizationResponse(const QUrl& url, const QString& sourceApplication);
    // Tests: stands for a sign-in in progress that consumes the responses
    // `handler` answers true for; an empty handler ends it.
    using AuthorizationHandler = std::function<bool(const QUrl&, const QString& sourceApplication)>;
    void setPendingAuthorizationForTesting(AuthorizationHandler handler) { m_pendingAuthorization = std::move(handler); }

    KDOneDriveManager(const KDOneDriveManager&) = delete;
    KDOneDriveManager& operator=(const KDOneDriveManager&) = delete;

private:
    KDOneDriveManager();

    QList<KDOneDriveServerPtr> m_servers;
    bool m_accountListComplete = true;
    AuthorizationHandler m_pendingAuthorization;
};
