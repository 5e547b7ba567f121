/*
 * Sends the token requests of an OAuth 2 sign-in and keeps one account's tokens fresh. The code
 * exchange and the renewal each build their own fields, and one helper posts them and turns the
 * reply into tokens or an error. StoredTokenProvider loads tokens from storage when first needed
 * and then answers from its own copy. Callers that ask for a renewal while one is running are
 * gathered and served by the same reply. The provider must be owned by a shared_ptr, because a
 * renewal takes a weak reference to it.
 */
#include "platform/cloud/OAuthCodeFlow.h"

#include <QDebug>

namespace cloud {

namespace {

void postToTokenEndpoint(const OAuthClient& client, QList<QPair<QString, QString>> items, TokenCompletion done)
{
    if (!client.clientSecret.isEmpty())
        items.append({QStringLiteral("client_secret"), client.clientSecret});
    QByteArray form;
    for (const auto& item : items) {
        if (!form.isEmpty())
            form += '&';
        // Encoding both sides keeps a "&" or "+" inside a value from being read as form syntax:
        // "a+b&c" goes out as "a%2Bb%26c".
        form += QUrl::toPercentEncoding(item.first) + '=' + QUrl::toPercentEncoding(item.second);
    }
    QNetworkRequest request(client.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    RestClient::shared().send(request, "POST", form,
                              [done](const RestReply& reply) {
                                  OAuthError error;
                                  std::optional<OAuthTokens> tokens;
                                  // Status 0 is handled as a transport failure, so the body is not
                                  // parsed and the error text comes from the reply itself.
                                  if (reply.status == 0) {
                                      error = {QStringLiteral("network_error"), reply.errorString};
                                  } else {
                                      tokens = parseTokenResponse(reply.body, QDateTime::currentDateTimeUtc(), &error);
                                      // A body may hold tokens although the reply is not ok().
                                      // They are dropped, and the error is filled here because the
                                      // parser leaves it empty when it finds tokens.
                                      if (tokens && !reply.ok()) {
                                          tokens.reset();
                                          error = {QStringLiteral("invalid_response"), QStringLiteral("Invalid response.")};
                                      }
                                  }
                                  done(tokens, error);
                              });
}

} // namespace

// The redirect address must equal the one in the authorization request, port included, and the
// verifier must be the one whose challenge was sent there; otherwise the service refuses the code.
void exchangeAuthorizationCode(const OAuthClient& client, const QString& code, const QByteArray& verifier,
                               const QUrl& redirectUri, TokenCompletion done)
{
    postToTokenEndpoint(client,
                        {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                         {QStringLiteral("code"), code},
                         {QStringLiteral("client_id"), client.clientId},
                         {QStringLiteral("redirect_uri"), redirectUri.toString(QUrl::FullyEncoded)},
                         {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}},
                        std::move(done));
}

void refreshAccessToken(const OAuthClient& client, const QString& refreshToken, TokenCompletion done)
{
    // An empty scope is left out altogether, which in OAuth 2 asks for the scope granted before.
    postToTokenEndpoint(client,
                        client.scope.isEmpty()
                            ? QList<QPair<QString, QString>>{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                             {QStringLiteral("refresh_token"), refreshToken},
                                                             {QStringLiteral("client_id"), client.clientId}}
                            : QList<QPair<QString, QString>>{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                             {QStringLiteral("refresh_token"), refreshToken},
                                                             {QStringLiteral("client_id"), client.clientId},
                                                             {QStringLiteral("scope"), client.scope}},
                        std::move(done));
}

StoredTokenProvider::StoredTokenProvider(const QString& account, std::shared_ptr<TokenStorage> storage,
                                         OAuthClient client)
    : m_account(account), m_storage(std::move(storage)), m_client(std::move(client))
{
}

// Asks the storage again on each call until it yields tokens. Once they are held, later changes in
// the storage are not noticed here.
std::optional<OAuthTokens> StoredTokenProvider::current()
{
    if (!m_tokens && m_storage)
        m_tokens = m_storage->tokensForAccount(m_account);
    return m_tokens;
}

QString StoredTokenProvider::accessToken()
{
    const auto tokens = current();
    return tokens ? tokens->accessToken : QString();
}

// With the margin of 60, a token with 60 whole seconds left counts as expired and one with 61 does
// not. No token, or no known end, gives false.
bool StoredTokenProvider::accessTokenExpired()
{
    const auto tokens = current();
    if (!tokens || !tokens->expiresAt.isValid())
        return false;
    return QDateTime::currentDateTimeUtc().secsTo(tokens->expiresAt) <= kExpiryMarginSeconds;
}

void StoredTokenProvider::refreshAccessToken(std::function<void(bool ok)> done)
{
    const auto tokens = current();
    // Without a refresh token there is nothing to send, so `done` runs at once, before this method
    // returns.
    if (!tokens || tokens->refreshToken.isEmpty()) {
        done(false);
        return;
    }
    // Appending comes before the size test: a size of 1 means this caller starts the request, and
    // a larger one means it just waits for the reply.
    m_waiting.append(std::move(done));
    if (m_waiting.size() > 1)
        return; // a renewal is on its way
    // The request does not keep the provider alive; if the provider is gone when the reply comes,
    // the reply is dropped.
    std::weak_ptr<StoredTokenProvider> weak = shared_from_this();
    const QString oldRefresh = tokens->refreshToken;
    cloud::refreshAccessToken(m_client, oldRefresh, [weak, oldRefresh](const std::optional<OAuthTokens>& fresh,
                                                                        const OAuthError& error) {
        auto self = weak.lock();
        if (!self)
            return;
        bool ok = false;
        if (fresh) {
            OAuthTokens merged = *fresh;
            // Storing an empty refresh token over the old one would leave the next renewal with
            // nothing to send.
            if (merged.refreshToken.isEmpty())
                merged.refreshToken = oldRefresh;
            if (merged.accountId.isEmpty() && self->m_tokens)
                merged.accountId = self->m_tokens->accountId;
            // The copy in memory is set before the storage is tried, so a refused store still
            // counts as a successful renewal.
            self->m_tokens = merged;
            if (self->m_storage && !self->m_storage->setTokensForAccount(self->m_account, merged))
                qWarning() << "[KNCloud] a renewed token could not be stored; it is used for this session only";
            ok = true;
        } else {
            qWarning() << "[KNCloud] the token could not be renewed:" << error.code;
        }
        // The list is emptied before the callbacks run. A callback that asks for another renewal
        // then starts a new request, and the loop does not walk a list that is changing.
        const auto waiting = std::exchange(self->m_waiting, {});
        for (const auto& callback : waiting)
            callback(ok);
    });
}

} // namespace cloud
