/*
 * Builds and parses the googledrive string of a Drive file and resolves it to a media address with
 * an access token. The ids read back from the string are what find the account and the file, so
 * encoding and decoding must stay exact opposites. Account and token work runs on the main thread,
 * whichever thread asked.
 */
#include "access/cloud/gdrive/KNGoogleDriveURL.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "platform/cloud/GoogleDriveClient.h"
#include "platform/cloud/OAuthCodeFlow.h"
#include "platform/foundation/Dispatch.h"

KNGoogleDriveURL::KNGoogleDriveURL(const QString& string, const KNURLParts& parts)
    : m_string(string), m_parts(parts)
{
}

std::optional<KNURLParts> KNGoogleDriveURL::accept(const QString& string)
{
    return KNURLParts::parse(string, u"googledrive");
}

QString KNGoogleDriveURL::makeString(const QString& serverId, const QString& fileId)
{
    if (serverId.isEmpty())
        return QString();
    // The "/" put before the file id here is the one fileId() cuts off again.
    return QStringLiteral("googledrive://") + KNURLParts::encodeHost(serverId)
        + KNURLParts::encodePath(u'/' + fileId);
}

std::shared_ptr<KNGoogleDriveURL> KNGoogleDriveURL::initWithString(const QString& string)
{
    const auto parts = accept(string);
    if (!parts)
        return nullptr;
    return std::shared_ptr<KNGoogleDriveURL>(new KNGoogleDriveURL(string, *parts));
}

std::shared_ptr<KNGoogleDriveURL> KNGoogleDriveURL::initWithServerId(const QString& serverId,
                                                                     const QString& fileId)
{
    return initWithString(makeString(serverId, fileId));
}

QString KNGoogleDriveURL::serverId() const
{
    return KNURLParts::decode(m_parts.host);
}

QString KNGoogleDriveURL::fileId() const
{
    // A decoded path "/1x" gives "1x"; an empty path gives an empty id.
    return KNURLParts::decode(m_parts.path).mid(1);
}

void KNGoogleDriveURL::generateURLWithCompletion(URLCompletion completion)
{
    if (!completion)
        return;
    // Noted before any change of thread: inside request, which runs on the main thread, the
    // caller's thread can no longer be told.
    const bool onMain = foundation::Dispatch::isMainThread();
    auto deliver = [completion, onMain](const QUrl& url, const QString& token) {
        if (onMain)
            foundation::Dispatch::mainAsync([completion, url, token] { completion(url, token); });
        else
            foundation::Dispatch::globalAsync([completion, url, token] { completion(url, token); });
    };
    // The account list and its tokens live on the main thread.
    auto request = [self = shared_from_this(), deliver] {
        // The captured self keeps this object alive until the request has run.
        const auto* url = static_cast<const KNGoogleDriveURL*>(self.get());
        const KDGoogleDriveServerPtr server = KNGoogleDriveManager::shared().serverWithId(url->serverId());
        if (!server) {
            deliver(QUrl(), QString());
            return;
        }
        const auto tokens = server->tokenProvider();
        const QString serverId = server->serverId();
        const QUrl media = server->service()->mediaUrl(url->fileId());
        auto withToken = [tokens, serverId, media, deliver](bool ok) {
            // A renewal that reports success but leaves no token counts as a failure too.
            const QString token = ok ? tokens->accessToken() : QString();
            if (token.isEmpty()) {
                deliver(QUrl(), QString());
                return;
            }
            // Noted before delivery, so the manager already knows the token's account when the
            // receiver starts using it.
            KNGoogleDriveManager::shared().noteTokenHandedOut(token, serverId);
            deliver(media, token);
        };
        // A fresh token for every playback: renewed first when it has expired.
        if (tokens->accessTokenExpired() || tokens->accessToken().isEmpty())
            tokens->refreshAccessToken(withToken);
        else
            withToken(true);
    };
    // Even when the request runs at once, deliver queues the answer, so the completion does not
    // run inside this call.
    if (onMain)
        request();
    else
        foundation::Dispatch::mainAsync(request);
}
