/*
 * Keeps one linked Google Drive account: its display texts, its tokens and the Drive requests made
 * in its name. The JSON text in m_authorization is the shared state: service() takes its tokens
 * from tokenProvider(), which reads and replaces that text through AuthorizationStorage, and a
 * replacement goes on to the keychain. Archiving splits the account, display texts into the coder
 * and tokens into the keychain, and decoding joins the two again by the id. A shared_ptr must own
 * the object before its service or token provider is asked for, since both rest on
 * weak_from_this().
 */
#include "access/cloud/gdrive/KDGoogleDriveServer.h"

#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "platform/cloud/GoogleDriveClient.h"
#include "platform/cloud/OAuthCodeFlow.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/security/Keychain.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The account's tokens as the cloud layer's token storage: read from and
// written to the record's authorization (and so to its keychain item).
class AuthorizationStorage : public cloud::TokenStorage {
public:
    // Holds the server weakly: the server owns the token provider, which is given this storage, so
    // a strong pointer back would form a cycle and keep the account alive for good.
    explicit AuthorizationStorage(std::weak_ptr<KDGoogleDriveServer> server) : m_server(std::move(server)) {}

    std::optional<cloud::OAuthTokens> tokensForAccount(const QString&) override
    {
        const auto server = m_server.lock();
        if (!server)
            return std::nullopt;
        const QJsonObject object = QJsonDocument::fromJson(server->authorization().toUtf8()).object();
        cloud::OAuthTokens tokens;
        tokens.accessToken = object.value(QStringLiteral("access_token")).toString();
        tokens.refreshToken = object.value(QStringLiteral("refresh_token")).toString();
        tokens.expiresAt = QDateTime::fromString(object.value(QStringLiteral("expires_at")).toString(), Qt::ISODate);
        // A refresh token alone is enough to go on, since a new access token can be had with it.
        // Only a record with neither counts as no tokens, and an empty or malformed authorization
        // ends here too, because it parses to an empty object.
        if (!tokens.isValid() && tokens.refreshToken.isEmpty())
            return std::nullopt;
        return tokens;
    }

    bool setTokensForAccount(const QString&, const cloud::OAuthTokens& tokens) override
    {
        const auto server = m_server.lock();
        if (!server)
            return false;
        // The tokens carry no e-mail, so it is read from the old record before that is replaced;
        // otherwise the first renewal would drop it. The record in memory is already new when the
        // keychain write fails, and false reports that only the stored copy is behind.
        server->setAuthorization(KDGoogleDriveServer::authorizationWith(tokens, server->email()));
        return server->storeAuthorization();
    }

private:
    std::weak_ptr<KDGoogleDriveServer> m_server;
};

} // namespace

KDGoogleDriveServer::KDGoogleDriveServer(const QString& serverId, const QString& authorization)
    : m_serverId(serverId), m_authorization(authorization), m_name(defaultName())
{
}

QString KDGoogleDriveServer::keychainService()
{
    return QStringLiteral("Vantroc Google Drive");
}

QString KDGoogleDriveServer::keychainAccount(const QString& serverId)
{
    return QStringLiteral("GoogleDrive-") + serverId;
}

QString KDGoogleDriveServer::defaultName()
{
    //: Google Drive server type. NON-BREAKING SPACE between words.
    return foundation::localized("Google\u00a0Drive");
}

QString KDGoogleDriveServer::authorizationWith(const cloud::OAuthTokens& tokens, const QString& email)
{
    QJsonObject object{{QStringLiteral("access_token"), tokens.accessToken}};
    if (!tokens.refreshToken.isEmpty())
        object.insert(QStringLiteral("refresh_token"), tokens.refreshToken);
    // Written in UTC so that the text names the same instant in whatever time zone it is read
    // back: 14:00 at +02:00 is stored as 12:00:00Z. Without a valid time the key is left out and
    // reads back as an invalid date.
    if (tokens.expiresAt.isValid())
        object.insert(QStringLiteral("expires_at"), tokens.expiresAt.toUTC().toString(Qt::ISODate));
    if (!email.isEmpty())
        object.insert(QStringLiteral("email"), email);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString KDGoogleDriveServer::email() const
{
    const QJsonValue value = QJsonDocument::fromJson(m_authorization.toUtf8()).object().value(QStringLiteral("email"));
    return value.isString() ? value.toString() : QString();
}

bool KDGoogleDriveServer::storeAuthorization() const
{
    // An empty record is refused rather than written, so an account decoded without its
    // authorization cannot wipe the tokens still in its keychain item.
    if (m_authorization.isEmpty())
        return false;
    return security::Keychain::shared().setPassword(keychainService(), keychainAccount(m_serverId), m_authorization);
}

void KDGoogleDriveServer::setServerDescription(const QString& v)
{
    // QString treats null and empty as equal, so the null state is compared as well: going from
    // null to "" counts as a change.
    if (v.isNull() == m_serverDescription.isNull() && v == m_serverDescription)
        return;
    m_serverDescription = v;
    foundation::NotificationCenter::defaultCenter().postNotification(
        KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification());
    KNGoogleDriveManager::shared().saveServers();
}

std::shared_ptr<cloud::StoredTokenProvider> KDGoogleDriveServer::tokenProvider()
{
    // Made on first use because weak_from_this() is still empty in the constructor. The client
    // settings are read at that moment, and later calls return the same provider.
    if (!m_tokens)
        m_tokens = std::make_shared<cloud::StoredTokenProvider>(
            m_serverId, std::make_shared<AuthorizationStorage>(weak_from_this()), KNGoogleDriveManager::oauthClient());
    return m_tokens;
}

std::shared_ptr<cloud::GoogleDriveClient> KDGoogleDriveServer::service()
{
    if (!m_service)
        m_service = std::make_shared<cloud::GoogleDriveClient>(KNGoogleDriveManager::apiBase(), tokenProvider());
    return m_service;
}

void KDGoogleDriveServer::fetchUserInfo(std::function<void(bool success)> completion)
{
    // The request may outlive the account, so the reply holds it weakly and is dropped when the
    // account is gone.
    std::weak_ptr<KDGoogleDriveServer> weak = weak_from_this();
    service()->about([weak, completion](const std::optional<cloud::DriveUser>& user, int status) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (!user || user->displayName.isEmpty()) {
            qDebug() << "[KNGoogleDriveManager] no user information:" << status;
            return;
        }
        self->m_name = user->displayName;
        self->m_details = self->email();
        if (completion)
            completion(true);
    });
}

void KDGoogleDriveServer::listFiles(const QString& folderId, const QString& pageToken, ListCompletion onCompleted)
{
    service()->listFiles(cloud::driveChildrenQuery(folderId), QStringLiteral("folder,name"),
                         QStringLiteral("nextPageToken, files(id, name, mimeType, hasThumbnail, size)"), pageToken,
                         [onCompleted](const std::optional<cloud::DriveFileList>& list, int status) {
                             if (!list)
                                 qDebug() << "[KDBrowseGoogleDriveLoader] listing failed:" << status;
                             // Runs for a failed listing too, with no list, so the caller learns
                             // of the end either way. It is called unchecked and must not be
                             // empty.
                             onCompleted(list);
                         });
}

void KDGoogleDriveServer::fetchThumbnailLink(const QString& fileId, std::function<void(const QString& link)> completion)
{
    service()->getFile(fileId, QStringLiteral("thumbnailLink"),
                       [completion](const std::optional<cloud::DriveFile>& file, int) {
                           completion(file && !file->thumbnailLink.isEmpty() ? file->thumbnailLink : QString());
                       });
}

QStringList KDGoogleDriveServer::archiveClassChain() const
{
    return {QStringLiteral("KDGoogleDriveServer"), QStringLiteral("NSObject")};
}

void KDGoogleDriveServer::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(m_serverId, QStringLiteral("id"));
    coder.encodeString(m_name, QStringLiteral("name"));
    coder.encodeString(m_details, QStringLiteral("details"));
    coder.encodeString(m_serverDescription, QStringLiteral("serverDescription"));
    // The tokens go to the keychain, never into the archive. A failed save is
    // only logged: the account then does not come back at the next start.
    if (!m_authorization.isEmpty() && !storeAuthorization())
        qWarning() << "[KNGoogleDriveManager] the authorization of an account could not be saved";
}

std::shared_ptr<KDGoogleDriveServer> KDGoogleDriveServer::initWithCoder(foundation::KeyedUnarchiver& coder)
{
    // Comes first because the keychain account name is built from the id; without it the tokens
    // cannot be found.
    const QString serverId = coder.decodeString(QStringLiteral("id"));
    if (serverId.isEmpty())
        return nullptr;
    bool failed = false;
    const QString authorization =
        security::Keychain::shared().password(keychainService(), keychainAccount(serverId), &failed);
    // An empty password has two meanings, told apart by `failed`: no item exists, and the account
    // is given up, or the keychain gave no answer, and the account is kept and marked below.
    if (authorization.isEmpty() && !failed) {
        qWarning() << "[KNGoogleDriveManager] no authorization for a stored account; it is not restored";
        return nullptr;
    }
    auto server = std::make_shared<KDGoogleDriveServer>(serverId, authorization);
    if (failed) {
        qWarning() << "[KNGoogleDriveManager] the keychain cannot be read; a stored account is kept but not listed";
        server->m_authorizationUnavailable = true;
    }
    const QString name = coder.decodeString(QStringLiteral("name"));
    server->m_name = name.isNull() ? defaultName() : name;
    server->m_details = coder.decodeString(QStringLiteral("details"));
    // Set directly, not with setServerDescription(): that would call the manager's shared() and
    // save the list, while decoding may be running inside the manager's constructor, before the
    // shared instance is set.
    server->m_serverDescription = coder.decodeString(QStringLiteral("serverDescription"));
    return server;
}

void KDGoogleDriveServer::registerArchiveClass()
{
    // The static's initializer runs once, so repeated calls register nothing again. The name must
    // stay equal to the first one in archiveClassChain().
    static const bool done = [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("KDGoogleDriveServer"),
                                                   [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                                                       return initWithCoder(coder);
                                                   });
        return true;
    }();
    (void)done;
}
