#include "access/cloud/dropbox/KNDropboxURL.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "platform/cloud/DropboxClient.h"
#include "platform/foundation/Dispatch.h"

KNDropboxURL::KNDropboxURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNDropboxURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"dropbox");
}

std::optional<KNURLParts> KNDropboxURL::makeParts(const QString& tokenUid, const QString& path)
{
    if (tokenUid.isEmpty())
        return std::nullopt;
    // Encoded, the host holds no '@' or ':' and the path no '?' or '#': the
    // parts are those the string parses into.
    KNURLParts parts;
    parts.scheme = QStringLiteral("dropbox");
    parts.hasAuthority = true;
    // A listing makes an address for every file of one account: the host is
    // encoded once for as long as the account stays the same.
    thread_local QString lastTokenUid;
    thread_local QString lastHost;
    if (lastHost.isEmpty() || lastTokenUid != tokenUid) {
        lastTokenUid = tokenUid;
        lastHost = KNURLParts::encodeHost(tokenUid);
    }
    parts.host = lastHost;
    parts.path = path.startsWith(u'/') ? KNURLParts::encodePath(path) : KNURLParts::encodePathAfterSlash(path);
    return parts;
}

std::shared_ptr<KNDropboxURL> KNDropboxURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNDropboxURL>(new KNDropboxURL(string, *parts));
}

std::shared_ptr<KNDropboxURL> KNDropboxURL::initWithDropboxTokenUid(const QString& tokenUid,
                                                                    const QString& path)
{
    // Built from its encoded parts, so the string needs no parsing: a listing
    // makes one address per file.
    const std::optional<KNURLParts> parts = makeParts(tokenUid, path);
    if (!parts)
        return nullptr;
    // The object and its count in one allocation.
    struct Made : KNDropboxURL {
        Made(const QString& string, const KNURLParts& parts) : KNDropboxURL(string, parts) {}
    };
    return std::make_shared<Made>(parts->toString(), *parts);
}

QString KNDropboxURL::tokenUid() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNDropboxURL::path() const
{
    return KNURLParts::decode(m_parts.path);
}

std::shared_ptr<cloud::DropboxUserClient> KNDropboxURL::accountClient() const
{
    const QString uid = tokenUid();
    if (uid.isEmpty())
        return nullptr;
    const KDDropboxServerPtr server = KNDropboxManager::shared().getServerWithTokenUid(uid);
    return server ? server->client() : nullptr;
}

void KNDropboxURL::generateURLWithCompletion(URLCompletion completion)
{
    if (!completion)
        return;
    const bool onMain = foundation::Dispatch::isMainThread();
    // The account list and the client live on the main thread.
    auto request = [self = shared_from_this(), completion, onMain] {
        const auto client = self->accountClient();
        if (!client) {
            if (onMain)
                completion(QUrl(), QString());
            else
                foundation::Dispatch::globalAsync([completion] { completion(QUrl(), QString()); });
            return;
        }
        // A new link every time: links expire after a few hours.
        client->getTemporaryLink(self->path(), [completion, onMain](const QUrl& link, const cloud::DropboxError&) {
            if (onMain)
                foundation::Dispatch::mainAsync([completion, link] { completion(link, QString()); });
            else
                foundation::Dispatch::globalAsync([completion, link] { completion(link, QString()); });
        });
    };
    if (onMain)
        request();
    else
        foundation::Dispatch::mainAsync(request);
}
