#pragma once

#include "platform/cloud/OAuthWire.h"
#include "platform/cloud/RestClient.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

// The token endpoint of a public OAuth 2 client (the code is bound to the
// sign-in by PKCE). `clientSecret` is the non-confidential secret some
// services give installed applications, sent when not empty; `scope` is sent
// with renewals when not empty.
struct OAuthClient {
    QUrl tokenUrl;
    QString clientId;
    QString clientSecret = {};
    QString scope = {};
};

using TokenCompletion = std::function<void(const std::optional<OAuthTokens>& tokens, const OAuthError& error)>;

// Exchanges an authorization code (RFC 6749 4.1.3 with the PKCE verifier).
void exchangeAuthorizationCode(const OAuthClient& client, const QString& code, const QByteArray& verifier,
                               const QUrl& redirectUri, TokenCompletion done);
// Renews an access token (RFC 6749 6). The answer may omit the refresh token;
// the caller keeps the old one then.
void refreshAccessToken(const OAuthClient& client, const QString& refreshToken, TokenCompletion done);

// Where an account's tokens are kept (the keychain, for every service).
class TokenStorage {
public:
    virtual ~TokenStorage() = default;
    virtual std::optional<OAuthTokens> tokensForAccount(const QString& account) = 0;
    // Stores renewed tokens of an account. A storage may refuse (false,
    // nothing stored) an account it no longer holds, so a renewal that
    // answers after the account was removed does not bring it back.
    virtual bool setTokensForAccount(const QString& account, const OAuthTokens& tokens) = 0;
    // Stores the first tokens of a sign-in, adding the account.
    virtual bool addTokensForAccount(const QString& account, const OAuthTokens& tokens)
    {
        return setTokensForAccount(account, tokens);
    }
};

// The tokens of one account, read from its storage and renewed through the
// client's token endpoint. Concurrent renewals share one request. A renewal
// the service refuses (a revoked refresh token) leaves the stored tokens as
// they are and fails every waiting request.
class StoredTokenProvider : public AccessTokenProvider, public std::enable_shared_from_this<StoredTokenProvider> {
public:
    StoredTokenProvider(const QString& account, std::shared_ptr<TokenStorage> storage, OAuthClient client);

    QString accessToken() override;
    bool accessTokenExpired() override;
    void refreshAccessToken(std::function<void(bool ok)> done) override;

    // Tokens are taken as expired this long before their stated end.
    static constexpr int kExpiryMarginSeconds = 60;

private:
    std::optional<OAuthTokens> current();

    QString m_account;
    std::shared_ptr<TokenStorage> m_storage;
    OAuthClient m_client;
    std::optional<OAuthTokens> m_tokens;
    QList<std::function<void(bool)>> m_waiting;
};

} // namespace cloud
