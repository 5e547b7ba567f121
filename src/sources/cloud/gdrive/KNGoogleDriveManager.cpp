/*
 * Holds the linked accounts of the process in two lists: those with a usable authorization and
 * those whose keychain item could not be read. Both are filled once from the archive in the user
 * defaults, when the first call of shared() constructs the manager, and both are written back
 * together by saveServers(). Lookups and removal see the usable list only. Addresses that come
 * back from a browser sign-in pass through to the pending handler.
 */
#include "sources/cloud/gdrive/KNGoogleDriveManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"

#include <QDebug>

namespace {

// Returns the pointer itself by reference, so that shared() can fill it and resetShared() can
// delete the object and set it back to null.
KNGoogleDriveManager*& sharedInstance()
{
    static KNGoogleDriveManager* instance = nullptr;
    return instance;
}

} // namespace

KNGoogleDriveManager& KNGoogleDriveManager::shared()
{
    KNGoogleDriveManager*& instance = sharedInstance();
    if (!instance)
        instance = new KNGoogleDriveManager;
    return *instance;
}

// A reference obtained earlier from shared() dangles after this call. Changes not yet saved and
// the pending sign-in handler go with the instance; before the first use it deletes a null
// pointer, which does nothing.
void KNGoogleDriveManager::resetShared()
{
    KNGoogleDriveManager*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KNGoogleDriveManager::googleDriveServerAddedNotification()
{
    return QStringLiteral("googleDriveServerAddedNotification");
}

QString KNGoogleDriveManager::googleDriveServerRemovedNotification()
{
    return QStringLiteral("googleDriveServerRemovedNotification");
}

QString KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification()
{
    return QStringLiteral("googleDriveServerInfoUpdatedNotification");
}

QString KNGoogleDriveManager::userDefaultsKey()
{
    return QStringLiteral("KDGoogleDriveManagerServersKey");
}

KNGoogleDriveManager::KNGoogleDriveManager()
{
    loadServers();
}

void KNGoogleDriveManager::loadServers()
{
    const QVariant stored = foundation::UserDefaults::standardUserDefaults().objectForKey(userDefaultsKey());
    // With nothing stored under the key the variant is not a byte array, and both lists stay
    // empty.
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    // Has to come before the unarchiving, which rebuilds the records by their registered class.
    KDGoogleDriveServer::registerArchiveClass();
    // An account without a stored authorization does not decode and is left
    // out of the list, as is an element that is not an account; the others
    // load. An account whose authorization could not be read is kept aside.
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray());
    QList<KDGoogleDriveServerPtr> servers;
    QList<KDGoogleDriveServerPtr> unavailable;
    if (root.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : root.toList()) {
            KDGoogleDriveServerPtr server = foundation::archivedObjectCast<KDGoogleDriveServer>(item);
            if (!server) {
                qWarning() << "[KNGoogleDriveManager] a stored entry is not an account; it is left out";
                continue;
            }
            if (server->isAuthorizationUnavailable())
                unavailable.append(server);
            else
                servers.append(server);
        }
    } else {
        qWarning() << "[KNGoogleDriveManager] the stored accounts cannot be read";
    }
    m_servers = servers;
    m_unavailableServers = unavailable;
}

// Accounts set aside at load are not searched, so nullptr can also mean that the account is stored
// but its authorization could not be read.
KDGoogleDriveServerPtr KNGoogleDriveManager::serverWithId(const QString& serverId) const
{
    for (const KDGoogleDriveServerPtr& server : m_servers) {
        if (server->serverId() == serverId)
            return server;
    }
    return nullptr;
}

QSet<QString> KNGoogleDriveManager::allServersIDs() const
{
    QSet<QString> ids;
    for (const KDGoogleDriveServerPtr& server : m_servers)
        ids.insert(server->serverId());
    return ids;
}

void KNGoogleDriveManager::removeWithServer(const KDGoogleDriveServerPtr& record)
{
    const KDGoogleDriveServerPtr server = record; // the caller's reference may go with the list entry
    // Shared pointers compare by address, so another record object with the same serverId is not
    // found and nothing is removed. A null record takes the same way out.
    const qsizetype index = server ? m_servers.indexOf(server) : -1;
    if (index < 0)
        return;
    // The record leaves the list before the save, because saving encodes each listed account and
    // would write this one's authorization to the keychain again. The notification goes out last,
    // so observers already see the list without the account.
    m_servers.removeAt(index);
    saveServers();
    // No record refers to the authorization any more: do not leave the
    // account's tokens behind.
    security::Keychain::shared().deletePassword(KDGoogleDriveServer::keychainService(),
                                                KDGoogleDriveServer::keychainAccount(server->serverId()));
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(googleDriveServerRemovedNotification(),
                                                                               server->serverId());
}

void KNGoogleDriveManager::saveServers()
{
    QVariantList list;
    // Records are wrapped as pointers to the archiving base class, not to the account class.
    for (const KDGoogleDriveServerPtr& server : m_servers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    // Accounts whose authorization could not be read stay stored; encoding
    // them leaves their keychain item as it is.
    for (const KDGoogleDriveServerPtr& server : m_unavailableServers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), userDefaultsKey());
    defaults.synchronize();
}

bool KNGoogleDriveManager::resumeAuthorizationFlowWithUrl(const QUrl& url)
{
    // An empty handler tests false and ends the expression there; calling an empty std::function
    // would throw.
    return m_pendingAuthorization && m_pendingAuthorization(url);
}
