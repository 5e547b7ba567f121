#include "access/dlna/KNDLNACache.h"

#include "platform/foundation/UserDefaults.h"

#include <QUrl>

#include <mutex>

namespace {
const QString kKey = QStringLiteral("KNDLNACacheKey");
const QString kClassName = QStringLiteral("KNDLNACacheServer");
} // namespace

QString KNDLNACacheServer::description() const
{
    return QStringLiteral("<KNDLNACacheServer: %1, %2, %3>").arg(uuid, urlString, date.toString(Qt::ISODate));
}

QStringList KNDLNACacheServer::archiveClassChain() const
{
    return {kClassName, QStringLiteral("NSObject")};
}

void KNDLNACacheServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(uuid, QStringLiteral("uuid"));
    coder.encodeString(urlString, QStringLiteral("urlString"));
    if (date.isValid())
        coder.encodeObject(QVariant(date), QStringLiteral("date"));
}

void KNDLNACacheServer::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        foundation::KeyedUnarchiver::registerClass(kClassName, [](foundation::KeyedUnarchiver& coder) {
            auto server = std::make_shared<KNDLNACacheServer>();
            server->uuid = coder.decodeString(QStringLiteral("uuid"));
            server->urlString = coder.decodeString(QStringLiteral("urlString"));
            server->date = coder.decodeObject(QStringLiteral("date")).toDateTime();
            return foundation::CodingPtr(server);
        });
    });
}

KNDLNACache::KNDLNACache()
{
    load();
}

void KNDLNACache::addServerUUID(const QString& uuid, const QString& url)
{
    addServerUUID(uuid, url, QDateTime::currentDateTimeUtc());
}

void KNDLNACache::addServerUUID(const QString& uuid, const QString& url, const QDateTime& now)
{
    KNDLNACacheServerPtr match;
    bool elsewhere = false;
    QList<KNDLNACacheServerPtr> kept;
    const qint64 nowSeconds = now.toSecsSinceEpoch();
    const QString host = QUrl(url).host();
    for (const KNDLNACacheServerPtr& server : m_servers) {
        if (server->uuid == uuid) {
            match = server;
            elsewhere = elsewhere || QUrl(server->urlString).host().compare(host, Qt::CaseInsensitive) != 0;
            kept.append(server);
        } else if (!server->date.isValid() || nowSeconds - server->date.toSecsSinceEpoch() <= kExpirySeconds) {
            kept.append(server);
        }
    }
    m_servers = kept;
    if (elsewhere)
        m_contested.insert(uuid);
    if (m_contested.contains(uuid)) {
        m_servers.removeIf([&](const KNDLNACacheServerPtr& server) { return server->uuid == uuid; });
    } else if (match) {
        match->date = now;
    } else {
        auto server = std::make_shared<KNDLNACacheServer>();
        server->uuid = uuid;
        server->urlString = url;
        server->date = now;
        m_servers.append(server);
    }
    save();
}

void KNDLNACache::load()
{
    m_servers.clear();
    KNDLNACacheServer::registerArchiveClass();
    const QByteArray data = foundation::UserDefaults::standardUserDefaults().dataForKey(kKey);
    if (data.isEmpty())
        return;
    const QVariant root = foundation::KeyedUnarchiver::unarchiveObjectWithData(data);
    if (root.typeId() != QMetaType::QVariantList)
        return;
    for (const QVariant& each : root.toList())
        if (auto server = foundation::archivedObjectCast<KNDLNACacheServer>(each))
            m_servers.append(server);
}

void KNDLNACache::save()
{
    QVariantList list;
    for (const KNDLNACacheServerPtr& server : m_servers)
        list.append(QVariant::fromValue(foundation::CodingPtr(server)));
    auto& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(QVariant(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(list))), kKey);
    defaults.synchronize();
}
