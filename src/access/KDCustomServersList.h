#pragma once

#include "access/KDCustomServer.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// The servers the user entered by hand, in the order they were added. Kept as
// a keyed archive of the list under the user-defaults key
// "KDCustomServersList", written whole on every change; the passwords live in
// the keychain (service keychainService(), account: the server's uuid).
// Every change is announced on the default notification centre:
// "KDCustomServerAddedNotification" (value: the new KDCustomServerPtr),
// "KDCustomServerUpdatedNotification" and "KDCustomServerRemovedNotification"
// (value: the uuid QString). Main thread only.
class KDCustomServersList {
public:
    static KDCustomServersList& shared(); // loads the stored list on first use
    static void resetShared();            // tests: the next shared() loads again

    static QString serverAddedNotification();   // "KDCustomServerAddedNotification"
    static QString serverUpdatedNotification(); // "KDCustomServerUpdatedNotification"
    static QString serverRemovedNotification(); // "KDCustomServerRemovedNotification"
    static QString userDefaultsKey();           // "KDCustomServersList"
    static QString keychainService();           // "Vantroc Servers"

    QList<KDCustomServerPtr> servers() const { return m_servers; }
    void setServers(const QList<KDCustomServerPtr>& servers) { m_servers = servers; }

    // The first server whose uuid equals `uuid` exactly; nullptr when none.
    KDCustomServerPtr serverWithUUID(const QString& uuid) const;
    QSet<QString> allUUIDs() const;
    // False when a stored record could not be read (now, or at an earlier
    // start whose copy of the stored value is still kept in the defaults):
    // allUUIDs() may then miss a server that still exists, so records naming
    // an unknown manual server are not pruned at load.
    bool isServerListComplete() const { return m_complete; }
    // The servers of that type in stored order; none (not an empty list) when
    // no server has that type.
    std::optional<QList<KDCustomServerPtr>> serversWithType(qint32 type) const;

    // The host without one leading "//", "\\", "smb://", "smb:\\", "ftp://" or
    // "ftp:\\" (scheme in any case); everything else as typed.
    static QString fixHostString(const QString& host);

    // The texts as typed. Nothing happens when the fixed host is empty.
    void addServerWithType(qint32 type, const QString& host, const QString& name, const QString& user,
                           const QString& password);
    // Nothing happens when the fixed host is empty or no server has the uuid.
    // A server whose password could not be read from the keychain keeps the
    // stored password when `password` is empty and `user` is not.
    void updateServerWithUUID(const QString& uuid, const QString& host, const QString& name, const QString& user,
                              const QString& password);
    // Nothing happens when no server has the uuid. The server's password
    // leaves the keychain.
    void deleteServerWithUUID(const QString& uuid);

    // Writes the passwords to the keychain and the list to the user defaults,
    // then synchronises the user defaults.
    void save();

    KDCustomServersList(const KDCustomServersList&) = delete;
    KDCustomServersList& operator=(const KDCustomServersList&) = delete;
    ~KDCustomServersList();

private:
    KDCustomServersList();
    void load();
    static void applyCredentials(KDCustomServer& server, const QString& user, const QString& password);

    QList<KDCustomServerPtr> m_servers;
    // Accounts that may hold a password in the keychain; those whose server is
    // gone are cleared at the next save.
    QSet<QString> m_keychainAccounts;
    bool m_complete = true;
};
