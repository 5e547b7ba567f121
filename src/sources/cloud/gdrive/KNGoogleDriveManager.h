#pragma once

#include "sources/cloud/gdrive/KDGoogleDriveServer.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

// The linked Google Drive accounts, in the order they were added, kept as a
// keyed archive of the list under the user-defaults key
// "KDGoogleDriveManagerServersKey"; each account's authorization is in the
// keychain (KDGoogleDriveServer). Changes are announced on the default
// notification centre. Main thread only.
class KNGoogleDriveManager {
public:
    static KNGoogleDriveManager& shared(); // reads the stored list on first use
    static void resetShared();             // tests: the next shared() loads again

    static QString googleDriveServerAddedNotification();       // "googleDriveServerAddedNotification"
    static QString googleDriveServerRemovedNotification();     // "googleDriveServerRemovedNotification", value: the serverId
    static QString googleDriveServerInfoUpdatedNotification(); // "googleDriveServerInfoUpdatedNotification"
    static QString userDefaultsKey();                          // "KDGoogleDriveManagerServersKey"

    QList<KDGoogleDriveServerPtr> servers() const { return m_servers; }
    void setServers(const QList<KDGoogleDriveServerPtr>& servers) { m_servers = servers; }
    // The first record with exactly this serverId; nullptr when none.
    KDGoogleDriveServerPtr serverWithId(const QString& serverId) const;
    QSet<QString> allServersIDs() const;
    // False when the keychain could not be read at load: some stored accounts
    // are then missing from servers() (they stay stored), so the list must
    // not be taken as the set of existing accounts.
    bool isAccountListComplete() const { return m_unavailableServers.isEmpty(); }

    // Removes that very record: saves the list, forgets its authorization and
    // posts the removal notification. A record not in the list changes nothing.
    void removeWithServer(const KDGoogleDriveServerPtr& server);

    // Writes the list (and with it every authorization to the keychain) and
    // synchronises the user defaults.
    void saveServers();

    // Offers an address handed to the application to the sign-in flow in
    // progress: true when the flow accepted it. Without a flow in progress
    // every address gives false.
    bool resumeAuthorizationFlowWithUrl(const QUrl& url);
    // Tests: stands for a sign-in flow in progress that accepts the addresses
    // `handler` answers true for; an empty handler ends it.
    using AuthorizationHandler = std::function<bool(const QUrl&)>;
    void setPendingAuthorizationForTesting(AuthorizationHandler handler) { m_pendingAuthorization = std::move(handler); }

    KNGoogleDriveManager(const KNGoogleDriveManager&) = delete;
    KNGoogleDriveManager& operator=(const KNGoogleDriveManager&) = delete;

private:
    KNGoogleDriveManager();
    void loadServers();

    QList<KDGoogleDriveServerPtr> m_servers;
    // Stored accounts whose authorization could not be read at load: not
    // listed, but written back by saveServers() so that they are not lost.
    QList<KDGoogleDriveServerPtr> m_unavailableServers;
    AuthorizationHandler m_pendingAuthorization;
};
