/*
 * Keeps the list of linked accounts by merging two sources: the token store decides which accounts
 * exist, and the archived records in the user defaults supply their details. Construction loads
 * the records first and then rebuilds the list from the tokens, reusing a loaded record where the
 * uid matches. The list and the hash by token uid hold the same shared records and are refilled
 * together. Unlinking goes through the same rebuild, then saves and announces the removal.
 */
#include "sources/cloud/dropbox/KNDropboxManager.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "sources/cloud/dropbox/KNDropboxTokenStore.h"

#include <QDebug>

namespace {

// Hands out a reference to the pointer itself, so that shared() and resetShared() read and change
// the same slot.
KNDropboxManager*& sharedInstance()
{
    static KNDropboxManager* instance = nullptr;
    return instance;
}

} // namespace

KNDropboxManager& KNDropboxManager::shared()
{
    KNDropboxManager*& instance = sharedInstance();
    // The slot is filled after the constructor returns, so code run by the constructor must not
    // call shared(): it would find null and construct again.
    if (!instance)
        instance = new KNDropboxManager;
    return *instance;
}

void KNDropboxManager::resetShared()
{
    KNDropboxManager*& instance = sharedInstance();
    // References obtained earlier from shared() dangle from here on. Deleting a null pointer does
    // nothing, so a reset before first use is harmless.
    delete instance;
    instance = nullptr;
}

QString KNDropboxManager::dropboxServerAddedNotification()
{
    return QStringLiteral("dropboxServerAddedNotification");
}

QString KNDropboxManager::dropboxServerRemovedNotification()
{
    return QStringLiteral("dropboxServerRemovedNotification");
}

QString KNDropboxManager::dropboxServerInfoUpdatedNotification()
{
    return QStringLiteral("dropboxServerInfoUpdatedNotification");
}

QString KNDropboxManager::userDefaultsKey()
{
    return QStringLiteral("KDDropboxManagerServersKey");
}

KNDropboxManager::KNDropboxManager()
{
    loadServers();
    // Must follow loadServers(), because the rebuild looks up existing records in the map filled
    // there. If the tokens cannot be read, the loaded records stay as the list.
    reloadServers();
}

void KNDropboxManager::loadServers()
{
    const QVariant stored = foundation::UserDefaults::standardUserDefaults().objectForKey(userDefaultsKey());
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    KDDropboxServer::registerArchiveClass();
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(stored.toByteArray());
    QList<KDDropboxServerPtr> servers;
    if (root.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : root.toList()) {
            KDDropboxServerPtr server = foundation::archivedObjectCast<KDDropboxServer>(item);
            if (!server) {
                // One damaged element costs only its own record.
                qWarning() << "[KNDropboxManager] a stored entry is not an account; it is left out";
                continue;
            }
            servers.append(server);
        }
    } else {
        qWarning() << "[KNDropboxManager] the stored accounts cannot be read";
    }
    // With two stored records of one uid the list holds both and the map the later one; a
    // successful reloadServers() reduces them to that one.
    m_servers = servers;
    m_serversMap.clear();
    for (const KDDropboxServerPtr& server : m_servers)
        m_serversMap.insert(server->tokenUid(), server);
}

void KNDropboxManager::reloadServers()
{
    bool failed = false;
    const QMap<QString, QString> tokens = KNDropboxTokenStore::authorizedTokens(&failed);
    m_accountListComplete = !failed;
    if (failed) {
        // Unknown is not "none": keep the records rather than drop them.
        qWarning() << "[KNDropboxManager] the keychain cannot be read; the account list is kept as it was";
        return;
    }
    // With records for A and B and tokens for B and C, the result is B with its old record and a
    // fresh C, while A drops out. QMap iterates by key, so the list is ordered by token uid.
    QList<KDDropboxServerPtr> servers;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it) {
        KDDropboxServerPtr server = m_serversMap.value(it.key());
        if (!server)
            server = std::make_shared<KDDropboxServer>(it.key());
        servers.append(server);
    }
    m_servers = servers;
    m_serversMap.clear();
    for (const KDDropboxServerPtr& server : m_servers)
        m_serversMap.insert(server->tokenUid(), server);
}

QSet<QString> KNDropboxManager::allTokenUIDs() const
{
    QSet<QString> uids;
    for (auto it = m_serversMap.constBegin(); it != m_serversMap.constEnd(); ++it)
        uids.insert(it.key());
    return uids;
}

KDDropboxServerPtr KNDropboxManager::getServerWithTokenUid(const QString& tokenUid) const
{
    // Qt compares a null string equal to an empty one, so without this check a null uid could
    // match a record whose uid is empty.
    if (tokenUid.isNull())
        return nullptr;
    for (const KDDropboxServerPtr& server : m_servers) {
        if (server->tokenUid() == tokenUid)
            return server;
    }
    return nullptr;
}

void KNDropboxManager::unlinkServerWithTokenUid(const QString& tokenUid)
{
    // The token has to go before the rebuild, since reloadServers() would otherwise list the
    // account again. The map, not this result, decides below whether the removal is posted: an
    // account that is still listed is not announced as removed.
    if (!KNDropboxTokenStore::removeToken(tokenUid))
        qWarning() << "[KNDropboxManager] the token of the unlinked account could not be removed";
    reloadServers();
    saveServers();
    if (!m_serversMap.contains(tokenUid))
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(dropboxServerRemovedNotification(),
                                                                                   tokenUid);
}

void KNDropboxManager::saveServers()
{
    QVariantList list;
    for (const KDDropboxServerPtr& server : m_servers)
        list.append(QVariant::fromValue<foundation::CodingPtr>(server));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list)), userDefaultsKey());
    defaults.synchronize();
}

bool KNDropboxManager::processAuthorizationWithUrl(const QUrl& url)
{
    // An empty std::function throws when called, so it is tested first.
    return m_pendingAuthorization && m_pendingAuthorization(url);
}
