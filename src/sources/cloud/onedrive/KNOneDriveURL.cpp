/*
 * Represents a OneDrive file as an "onedrive" address: the host names the account, the path the
 * item and an optional query the drive. Such an address can be parsed from a string or built from
 * identifiers. To play or download it, the account is looked up by the host and its Graph manager
 * is asked for a plain download address.
 */
#include "sources/cloud/onedrive/KNOneDriveURL.h"

#include "platform/foundation/Dispatch.h"
#include "sources/cloud/onedrive/KDOneDriveManager.h"
#include "sources/cloud/onedrive/KNOneDriveGraphManager.h"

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
    // Without an account identifier the address could not be traced back to an account, so none is
    // made.
    if (serverId.isEmpty())
        return std::nullopt;
    // Encoded, the host holds no '@' or ':', the path no '?' or '#' and the
    // query no '#': the parts are those the string parses into, so a listing
    // making two addresses per file parses none of them.
    KNURLParts parts;
    parts.scheme = QStringLiteral("onedrive");
    parts.hasAuthority = true;
    parts.host = KNURLParts::encodeHost(serverId);
    // Account "abc", drive "d1" and item "42" give host "abc", path "/42" and query "d1"; an empty
    // drive leaves the query unset.
    parts.path = KNURLParts::encodePath(u'/' + identifier);
    if (!driveId.isEmpty())
        parts.query = KNURLParts::encodeQuery(driveId);
    return parts;
}

// Keeps the string as given instead of rebuilding it from the parts; nullptr when it does not
// parse as an "onedrive" address.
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
    return std::shared_ptr<KNOneDriveURL>(new KNOneDriveURL(parts->toString(), *parts));
}

QString KNOneDriveURL::serverId() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNOneDriveURL::identifier() const
{
    // Drops the slash that makeParts() put in front: "/42" gives "42".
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
    // Holding the snapshot keeps the list valid for the whole loop.
    const auto servers = KDOneDriveManager::serversSnapshot();
    for (const KDOneDriveServerPtr& server : *servers) {
        if (server->identifier() == host)
            return server;
    }
    return nullptr;
}

// Answers on the main thread when called there, otherwise on a background queue. An unknown
// account is answered with an empty address before this call returns.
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
