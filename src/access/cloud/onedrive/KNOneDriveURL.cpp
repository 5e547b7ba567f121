#include "access/cloud/onedrive/KNOneDriveURL.h"

#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KNOneDriveGraphManager.h"
#include "platform/foundation/Dispatch.h"

KNOneDriveURL::KNOneDriveURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNOneDriveURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"onedrive");
}

std::optional<KNURLParts> KNOneDriveURL::makeParts(const QString& serverId, const QString& driveId,
                                                   const QString& identifier)
{
    if (serverId.isEmpty())
        return std::nullopt;
    // Encoded, the host holds no '@' or ':', the path no '?' or '#' and the
    // query no '#': the parts are those the string parses into, so a listing
    // making two addresses per file parses none of them.
    KNURLParts parts;
    parts.scheme = QStringLiteral("onedrive");
    parts.hasAuthority = true;
    // A listing makes addresses for every file of one folder, all with the
    // same account and drive: this thread encodes them again only when they
    // change.
    struct Encoded {
        QString serverId;
        QString host;
        QString driveId;
        QString query;
    };
    thread_local Encoded last;
    if (last.host.isEmpty() || last.serverId != serverId) {
        last.serverId = serverId;
        last.host = KNURLParts::encodeHost(serverId);
    }
    parts.host = last.host;
    if (!driveId.isEmpty()) {
        if (last.query.isNull() || last.driveId != driveId) {
            last.driveId = driveId;
            last.query = KNURLParts::encodeQuery(driveId);
        }
        parts.query = last.query;
    }
    parts.path = KNURLParts::encodePathAfterSlash(identifier);
    return parts;
}

std::shared_ptr<KNOneDriveURL> KNOneDriveURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNOneDriveURL>(new KNOneDriveURL(string, *parts));
}

std::shared_ptr<KNOneDriveURL> KNOneDriveURL::initWithServerId(const QString& serverId,
                                                               const QString& driveId,
                                                               const QString& identifier)
{
    const auto parts = makeParts(serverId, driveId, identifier);
    if (!parts)
        return nullptr;
    // The object and its count in one allocation: a listing makes one for
    // every file.
    struct Made : KNOneDriveURL {
        Made(const QString& string, const KNURLParts& parts) : KNOneDriveURL(string, parts) {}
    };
    return std::make_shared<Made>(parts->toString(), *parts);
}

QString KNOneDriveURL::serverId() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNOneDriveURL::identifier() const
{
    return KNURLParts::decode(m_parts.path).mid(1);
}

QString KNOneDriveURL::driveId() const
{
    return m_parts.query;
}

KDOneDriveServerPtr KNOneDriveURL::account() const
{
    // Any thread: the list as of the last rebuild.
    const QString host = serverId();
    const auto servers = KDOneDriveManager::serversSnapshot();
    for (const KDOneDriveServerPtr& server : *servers) {
        if (server->identifier() == host)
            return server;
    }
    return nullptr;
}

void KNOneDriveURL::generateURLWithCompletion(URLCompletion completion)
{
    if (!completion)
        return;
    const KDOneDriveServerPtr server = account();
    if (!server) {
        completion(QUrl(), QString());
        return;
    }
    // The download address needs no token.
    server->graphManager()->getDownloadURL(driveId(), identifier(), foundation::Dispatch::isMainThread(),
                                           [completion](const QUrl& address) { completion(address, QString()); });
}
