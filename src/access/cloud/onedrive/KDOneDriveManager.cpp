/*
 * Keeps the process-wide list of OneDrive accounts in two forms: a member list for the main thread
 * and a mutex-guarded immutable copy for other threads. A reload asks the authentication manager
 * for its accounts, builds a new record for each one that has an identifier, has the records load
 * their information, and then replaces both forms together. Removal is a sign-out followed by such
 * a reload, so what counts is whether the account is still reported afterwards, not whether the
 * sign-out was asked for.
 */
#include "access/cloud/onedrive/KDOneDriveManager.h"

#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

#include <QMutexLocker>

namespace {

// Returns a reference to the pointer itself, so that shared() can fill the slot and resetShared()
// can clear it.
KDOneDriveManager*& sharedInstance()
{
    static KDOneDriveManager* instance = nullptr;
    return instance;
}

struct Snapshot {
    QMutex mutex;
    // Starts as an empty list and not as a null pointer, so a reader can dereference the result
    // even before the first rebuild.
    std::shared_ptr<const QList<KDOneDriveServerPtr>> list = std::make_shared<const QList<KDOneDriveServerPtr>>();
};

Snapshot& snapshot()
{
    static Snapshot value;
    return value;
}

} // namespace

KDOneDriveManager& KDOneDriveManager::shared()
{
    KDOneDriveManager*& instance = sharedInstance();
    if (!instance)
        instance = new KDOneDriveManager;
    return *instance;
}

void KDOneDriveManager::resetShared()
{
    KDOneDriveManager*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
    // The snapshot is a separate static that outlives the manager, so deleting the instance does
    // not empty it. Readers that already hold the earlier list keep it alive through their own
    // pointer.
    QMutexLocker locker(&snapshot().mutex);
    snapshot().list = std::make_shared<const QList<KDOneDriveServerPtr>>();
}

QString KDOneDriveManager::oneDriveServerAddedNotification()
{
    return QStringLiteral("oneDriveServerAddedNotification");
}

QString KDOneDriveManager::oneDriveServerRemovedNotification()
{
    return QStringLiteral("oneDriveServerRemovedNotification");
}

QString KDOneDriveManager::oneDriveServerInfoUpdatedNotification()
{
    return QStringLiteral("oneDriveServerInfoUpdatedNotification");
}

KDOneDriveManager::KDOneDriveManager()
{
    reloadServers();
}

std::shared_ptr<const QList<KDOneDriveServerPtr>> KDOneDriveManager::serversSnapshot()
{
    // The lock covers just the copy of the pointer; the caller then walks the list without it,
    // because a rebuild swaps in a new list and leaves the old one untouched.
    QMutexLocker locker(&snapshot().mutex);
    return snapshot().list;
}

void KDOneDriveManager::setServers(const QList<KDOneDriveServerPtr>& servers)
{
    m_servers = servers;
    QMutexLocker locker(&snapshot().mutex);
    snapshot().list = std::make_shared<const QList<KDOneDriveServerPtr>>(servers);
}

void KDOneDriveManager::reloadServers()
{
    bool failed = false;
    const QList<KDOneDriveAccount> accounts = KDOneDriveAuthenticationManager::shared().allAccounts(&failed);
    m_accountListComplete = !failed;
    if (failed)
        return; // unknown is not "none": the list stays as it was
    QList<KDOneDriveServerPtr> servers;
    for (const KDOneDriveAccount& account : accounts) {
        if (account.identifier.isEmpty())
            continue;
        // The name is provisional: loadInfo() replaces it with the cached one, or later with the
        // one the Graph service gives.
        const QString name = account.username.isEmpty() ? foundation::localized("OneDrive") : account.username;
        servers.append(std::make_shared<KDOneDriveServer>(account.identifier, name));
    }
    // A record with a cache entry is filled in before this loop ends, so the published list
    // already shows its stored name. The others are published with the provisional name and change
    // when their answer arrives.
    for (const KDOneDriveServerPtr& server : servers)
        server->loadInfo();
    setServers(servers);
}

KDOneDriveServerPtr KDOneDriveManager::serverWithIdentifier(const QString& identifier) const
{
    for (const KDOneDriveServerPtr& server : m_servers) {
        if (server->identifier() == identifier)
            return server;
    }
    return nullptr;
}

QSet<QString> KDOneDriveManager::allServersIDs() const
{
    QSet<QString> ids;
    for (const KDOneDriveServerPtr& server : m_servers)
        ids.insert(server->identifier());
    return ids;
}

void KDOneDriveManager::removeServer(const KDOneDriveServerPtr& server)
{
    if (!server)
        return;
    const QString identifier = server->identifier();
    KDOneDriveAuthenticationManager::shared().signOut(identifier);
    reloadServers();
    // A failed account read also ends here: reloadServers() then keeps the old list, the record is
    // still found, and no removal is announced.
    if (serverWithIdentifier(identifier))
        return; // still signed in (the store could not be changed): nothing was removed
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(oneDriveServerRemovedNotification(),
                                                                               identifier);
}

bool KDOneDriveManager::handleAuthorizationResponse(const QUrl& url, const QString& /*sourceApplication*/)
{
    return KDOneDriveAuthenticationManager::shared().handleAuthorizationResponse(url);
}
