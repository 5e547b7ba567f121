/*
 * Mirrors a hash of account information to the user defaults. Construction decodes the stored
 * property list strictly and copies over the entries whose accounts are still present; after that,
 * lookups are answered from memory. Each update changes the hash first and then encodes and stores
 * all of it, so the stored value is replaced as a whole and not edited in place. A null field is
 * represented by a missing key in both directions.
 */
#include "access/cloud/onedrive/KDOneDriveServersCache.h"

#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>
#include <QSet>

namespace {

KDOneDriveServersCache*& sharedInstance()
{
    static KDOneDriveServersCache* instance = nullptr;
    return instance;
}

// The stored dictionary; nothing when any entry lacks its name.
std::optional<QHash<QString, KDOneDriveServersCache::Info>> decode(const QVariant& stored)
{
    // A value of another type, such as an invalid variant, counts as nothing stored, and the cache
    // starts empty.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    bool ok = false;
    const QVariant root = foundation::PropertyList::fromData(stored.toByteArray(), &ok);
    if (!ok || root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QHash<QString, KDOneDriveServersCache::Info> cache;
    const QVariantMap map = root.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // One malformed entry rejects the whole dictionary, including the entries already decoded,
        // so the caller gets a complete result or none.
        if (it.value().typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap entry = it.value().toMap();
        const QVariant name = entry.value(QStringLiteral("name"));
        if (name.typeId() != QMetaType::QString)
            return std::nullopt;
        KDOneDriveServersCache::Info info;
        info.name = name.toString();
        // Without the key the field stays null, which is how setInfo() records a detail that is
        // not set.
        if (entry.contains(QStringLiteral("details")))
            info.details = entry.value(QStringLiteral("details")).toString();
        if (entry.contains(QStringLiteral("serverDescription")))
            info.serverDescription = entry.value(QStringLiteral("serverDescription")).toString();
        cache.insert(it.key(), info);
    }
    return cache;
}

} // namespace

KDOneDriveServersCache& KDOneDriveServersCache::shared()
{
    KDOneDriveServersCache*& instance = sharedInstance();
    if (!instance)
        instance = new KDOneDriveServersCache;
    return *instance;
}

void KDOneDriveServersCache::resetShared()
{
    KDOneDriveServersCache*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KDOneDriveServersCache::userDefaultsKey()
{
    return QStringLiteral("KDOneDriveServersCacheKey");
}

KDOneDriveServersCache::KDOneDriveServersCache()
{
    const auto decoded = decode(foundation::UserDefaults::standardUserDefaults().objectForKey(userDefaultsKey()));
    if (!decoded)
        return;
    // Collected into a set first, so the accounts are asked for once and not for every stored
    // entry.
    QSet<QString> present;
    for (const KDOneDriveAccount& account : KDOneDriveAuthenticationManager::shared().allAccounts()) {
        if (!account.identifier.isEmpty())
            present.insert(account.identifier);
    }
    // Entries of accounts signed out elsewhere are dropped here and leave the
    // store at the next write.
    for (auto it = decoded->constBegin(); it != decoded->constEnd(); ++it) {
        if (present.contains(it.key()))
            m_cache.insert(it.key(), it.value());
    }
}

// Returns a copy, so a later setInfo() does not change what the caller holds. No value means the
// account has no entry, which differs from an entry with null fields.
std::optional<KDOneDriveServersCache::Info> KDOneDriveServersCache::info(const QString& identifier) const
{
    const auto it = m_cache.constFind(identifier);
    if (it == m_cache.constEnd())
        return std::nullopt;
    return *it;
}

void KDOneDriveServersCache::setInfo(const Info& info, const QString& identifier)
{
    // Memory is updated before encoding, so the new information serves this run even if it cannot
    // be stored.
    m_cache.insert(identifier, info);
    QVariantMap root;
    for (auto it = m_cache.constBegin(); it != m_cache.constEnd(); ++it) {
        // The name is written even when empty, because decode() refuses the whole dictionary if an
        // entry lacks it. The other two depend on null, not on emptiness: {"OneDrive", null, ""}
        // writes the name and an empty serverDescription but no details key.
        QVariantMap entry{{QStringLiteral("name"), it->name}};
        if (!it->details.isNull())
            entry.insert(QStringLiteral("details"), it->details);
        if (!it->serverDescription.isNull())
            entry.insert(QStringLiteral("serverDescription"), it->serverDescription);
        root.insert(it.key(), entry);
    }
    const QByteArray data = foundation::PropertyList::toBinary(root);
    // Empty output is taken as an encoding failure, since writing it would replace the last
    // readable value.
    if (data.isEmpty()) {
        qWarning() << "[KDOneDriveManager] the account information could not be encoded";
        return;
    }
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(data, userDefaultsKey());
    // Comes after setObject() so that the new value is part of what is synchronized.
    defaults.synchronize();
}
