/*
 * Turns a finished sign-in into bytes and back. archive() hands a copy of the session to the keyed
 * archiver, and encodeWithCoder() writes the fields under the key constants below. unarchive()
 * registers a decoder for the same class name and rebuilds a session from the same keys. Both
 * directions share these strings, so renaming one makes archives written earlier lose that field,
 * or fail to load.
 */
#include "platform/cloud/AuthorizationSession.h"

#include "platform/cloud/OAuthWire.h"

namespace cloud {

namespace {

const QString kAuthorizationEndpoint = QStringLiteral("authorizationEndpoint");
const QString kTokenEndpoint = QStringLiteral("tokenEndpoint");
const QString kClientId = QStringLiteral("clientID");
const QString kScope = QStringLiteral("scope");
const QString kAccessToken = QStringLiteral("accessToken");
const QString kRefreshToken = QStringLiteral("refreshToken");
const QString kExpiration = QStringLiteral("accessTokenExpirationDate");
const QString kAccountName = QStringLiteral("accountName");

} // namespace

QString AuthorizationSession::archiveClassName()
{
    return QStringLiteral("KNAuthorizationSession");
}

// Overwrites all three values, so tokens without a refresh token clear the one held before.
void AuthorizationSession::setTokens(const OAuthTokens& tokens)
{
    accessToken = tokens.accessToken;
    refreshToken = tokens.refreshToken;
    accessTokenExpirationDate = tokens.expiresAt;
}

QStringList AuthorizationSession::archiveClassChain() const
{
    return {archiveClassName(), QStringLiteral("NSObject")};
}

void AuthorizationSession::encodeWithCoder(foundation::KeyedArchiver& coder) const
{
    coder.encodeString(authorizationEndpoint.toString(QUrl::FullyEncoded), kAuthorizationEndpoint);
    coder.encodeString(tokenEndpoint.toString(QUrl::FullyEncoded), kTokenEndpoint);
    coder.encodeString(clientId, kClientId);
    // Empty optional fields get no key at all, while the endpoints, client id and access token are
    // written even when empty.
    if (!scope.isEmpty())
        coder.encodeString(scope, kScope);
    coder.encodeString(accessToken, kAccessToken);
    if (!refreshToken.isEmpty())
        coder.encodeString(refreshToken, kRefreshToken);
    if (accessTokenExpirationDate.isValid())
        coder.encodeObject(QVariant(accessTokenExpirationDate.toUTC()), kExpiration);
    if (!accountName.isEmpty())
        coder.encodeString(accountName, kAccountName);
}

QByteArray AuthorizationSession::archive() const
{
    // The archiver takes a shared pointer, which this object may not be held by, so a copy is
    // archived.
    auto copy = std::make_shared<AuthorizationSession>(*this);
    return foundation::KeyedArchiver::archivedDataWithRootObject(foundation::CodingPtr(copy));
}

std::shared_ptr<AuthorizationSession> AuthorizationSession::unarchive(const QByteArray& data)
{
    // The static initializer runs once, on the first call, so the class is known before the first
    // archive is read.
    static const bool registered = [] {
        foundation::KeyedUnarchiver::registerClass(
            archiveClassName(), [](foundation::KeyedUnarchiver& coder) -> foundation::CodingPtr {
                auto session = std::make_shared<AuthorizationSession>();
                session->authorizationEndpoint = QUrl(coder.decodeString(kAuthorizationEndpoint), QUrl::StrictMode);
                session->tokenEndpoint = QUrl(coder.decodeString(kTokenEndpoint), QUrl::StrictMode);
                session->clientId = coder.decodeString(kClientId);
                session->scope = coder.decodeString(kScope);
                session->accessToken = coder.decodeString(kAccessToken);
                session->refreshToken = coder.decodeString(kRefreshToken);
                session->accessTokenExpirationDate = coder.decodeObject(kExpiration).toDateTime();
                session->accountName = coder.decodeString(kAccountName);
                // A session without a usable token endpoint or an access token is rejected as a
                // whole; the authorization endpoint is not checked here.
                if (!session->tokenEndpoint.isValid() || session->tokenEndpoint.isEmpty()
                    || session->accessToken.isEmpty())
                    return nullptr;
                return session;
            });
        return true;
    }();
    (void)registered;
    const QVariant root = foundation::KeyedUnarchiver::unarchivedObjectOfClasses({archiveClassName()}, data);
    return foundation::archivedObjectCast<AuthorizationSession>(root);
}

} // namespace cloud
