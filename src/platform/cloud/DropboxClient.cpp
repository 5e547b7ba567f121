/*
 * Makes the Dropbox calls for a linked account and turns each reply into a value or a
 * DropboxError. Most calls go through rpc(), which posts JSON with the account's token provider;
 * getThumbnail() builds its own request for the content host. Replies are parsed in the
 * completions, where errorOf() describes whatever failed. The two revocation functions are static
 * and work from tokens handed to them, without a client or its provider.
 */
#include "platform/cloud/DropboxClient.h"

#include "platform/cloud/OAuthWire.h"
#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace cloud {

OAuthClient DropboxConfig::oauthClient() const
{
    return {endpoint(apiBase, QStringLiteral("/oauth2/token")), appKey};
}

// Joins with exactly one slash: a base path "/v/" and "/2/files/list_folder" give
// "/v/2/files/list_folder". `path` has to begin with a slash, since none is added.
QUrl DropboxConfig::endpoint(const QUrl& base, const QString& path) const
{
    QUrl url(base);
    QString basePath = url.path();
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

namespace {

// Also used for replies that succeeded but could not be parsed, so the status may be 200. Status 0
// takes the transport's message. When no text is found the status stands in for it, as in "HTTP
// 500", so the summary is never empty.
DropboxError errorOf(const RestReply& reply)
{
    DropboxError error;
    error.status = reply.status;
    error.summary = reply.status == 0 ? reply.errorString : parseDropboxErrorSummary(reply.body);
    if (error.summary.isEmpty())
        error.summary = QStringLiteral("HTTP %1").arg(reply.status);
    return error;
}

// A page as readHead() gives it, else read whole.
std::optional<DropboxPageReader> readPage(const RestReply& reply)
{
    if (!reply.ok())
        return std::nullopt;
    auto page = DropboxPageReader::readHead(reply.body);
    return page ? page : DropboxPageReader::read(reply.body);
}

// The JSON classes do the escaping, so quotes and backslashes in a path need no care from the
// caller.
QByteArray pathArgument(const QString& path)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("path"), path}}).toJson(QJsonDocument::Compact);
}

} // namespace

DropboxUserClient::DropboxUserClient(const QString& tokenUid, DropboxConfig config,
                                     std::shared_ptr<AccessTokenProvider> tokens)
    : m_tokenUid(tokenUid), m_config(std::move(config)), m_tokens(std::move(tokens))
{
}

void DropboxUserClient::rpc(const QString& path, const QByteArray& json, std::function<void(const RestReply&)> done)
{
    QNetworkRequest request(m_config.endpoint(m_config.apiBase, path));
    // Null and empty differ here: a null body marks a call without an argument, such as
    // getCurrentAccount(), and gets no content type.
    if (!json.isNull())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    RestClient::shared().sendAuthorized(request, "POST", json, m_tokens, std::move(done));
}

void DropboxUserClient::getCurrentAccount(AccountCompletion done)
{
    rpc(QStringLiteral("/2/users/get_current_account"), QByteArray(), [done](const RestReply& reply) {
        const auto account = reply.ok() ? parseDropboxAccount(reply.body) : std::nullopt;
        done(account, account ? DropboxError{} : errorOf(reply));
    });
}

void DropboxUserClient::listFolder(const QString& path, PageCompletion done)
{
    // Lists one level only. A folder with more than kPageLimit entries, such as 4500, needs
    // further calls to listFolderContinue() with the page's cursor.
    const QJsonObject argument{{QStringLiteral("path"), path},
                               {QStringLiteral("recursive"), false},
                               {QStringLiteral("limit"), kPageLimit}};
    rpc(QStringLiteral("/2/files/list_folder"), QJsonDocument(argument).toJson(QJsonDocument::Compact),
        [done](const RestReply& reply) {
            const auto page = readPage(reply);
            done(page, page ? DropboxError{} : errorOf(reply));
        });
}

void DropboxUserClient::listFolderContinue(const QString& cursor, PageCompletion done)
{
    // Only the cursor is sent; the path and the limit are not repeated.
    rpc(QStringLiteral("/2/files/list_folder/continue"),
        QJsonDocument(QJsonObject{{QStringLiteral("cursor"), cursor}}).toJson(QJsonDocument::Compact),
        [done](const RestReply& reply) {
            const auto page = readPage(reply);
            done(page, page ? DropboxError{} : errorOf(reply));
        });
}

void DropboxUserClient::getTemporaryLink(const QString& path, LinkCompletion done)
{
    rpc(QStringLiteral("/2/files/get_temporary_link"), pathArgument(path), [done](const RestReply& reply) {
        const QUrl link = reply.ok() ? QUrl(parseDropboxTemporaryLink(reply.body), QUrl::StrictMode) : QUrl();
        // A relative address can be a valid QUrl, so it is ruled out separately. The caller gets
        // either a link or an error, never an unusable link.
        const bool usable = link.isValid() && !link.isRelative();
        done(usable ? link : QUrl(), usable ? DropboxError{} : errorOf(reply));
    });
}

void DropboxUserClient::getThumbnail(const QString& path, const QString& size, const QString& mode,
                                     const QString& destination, DoneCompletion done)
{
    const QJsonObject argument{
        {QStringLiteral("resource"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("path")},
                                                 {QStringLiteral("path"), path}}},
        {QStringLiteral("size"), size},
        {QStringLiteral("mode"), mode}};
    QNetworkRequest request(m_config.endpoint(m_config.contentBase, QStringLiteral("/2/files/get_thumbnail_v2")));
    // The argument travels in a header, because this endpoint's reply body is the picture itself
    // and the request body stays empty. Header values cannot carry arbitrary text, hence
    // headerSafeJson().
    request.setRawHeader("Dropbox-API-Arg", headerSafeJson(argument));
    RestClient::shared().sendAuthorized(request, "POST", QByteArray(), m_tokens,
                                        [done, destination](const RestReply& reply) {
                                            // An empty body counts as a failure, so an existing
                                            // thumbnail is not replaced by an empty file.
                                            if (!reply.ok() || reply.body.isEmpty()) {
                                                done(false, errorOf(reply));
                                                return;
                                            }
                                            QString error;
                                            const bool written = foundation::AtomicFile::write(
                                                destination, reply.body, "[KNCloud]",
                                                foundation::AtomicFile::Kind::Cache, &error);
                                            // A failed write reports the HTTP status of the
                                            // successful download together with the file error's
                                            // text, so the status alone does not tell that the
                                            // call failed.
                                            done(written, written ? DropboxError{} : DropboxError{reply.status, error});
                                        });
}

void DropboxUserClient::revokeAccessToken(const DropboxConfig& config, const QString& accessToken,
                                          DoneCompletion done)
{
    QNetworkRequest request(config.endpoint(config.apiBase, QStringLiteral("/2/auth/token/revoke")));
    // The header is set here and the request goes through plain send(), so no provider is asked
    // and a 401 comes back to the caller. revokeTokens() relies on seeing that 401.
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    RestClient::shared().send(request, "POST", QByteArray(), [done](const RestReply& reply) {
        if (done)
            done(reply.ok(), reply.ok() ? DropboxError{} : errorOf(reply));
    });
}

// Tries the access token as it is, unless it is empty or known to have expired, and falls back to
// one renewal. The lambdas hold copies of the configuration and the refresh token, because they
// run after this function has returned.
void DropboxUserClient::revokeTokens(const DropboxConfig& config, const OAuthTokens& tokens, DoneCompletion done)
{
    const QString refreshToken = tokens.refreshToken;
    // Renews, then revokes the renewed token; without a renewal the first failure stands.
    auto renewAndRevoke = [config, refreshToken, done](const DropboxError& failure) {
        if (refreshToken.isEmpty()) {
            if (done)
                done(false, failure);
            return;
        }
        // The renewed tokens go to the revocation only: they are never stored.
        cloud::refreshAccessToken(
            config.oauthClient(), refreshToken,
            [config, done, failure](const std::optional<OAuthTokens>& fresh, const OAuthError& error) {
                if (!fresh) {
                    // The renewal's own error is only logged; the caller gets the failure that
                    // made the renewal necessary.
                    qDebug() << "[KNCloud] the token to revoke could not be renewed:" << error.code;
                    if (done)
                        done(false, failure);
                    return;
                }
                // `done` is passed on directly, so a 401 for the renewed token is final and cannot
                // start another renewal.
                revokeAccessToken(config, fresh->accessToken, done);
            });
    };
    // An invalid date means the end is unknown, and the token is tried first. One that ends
    // exactly the margin from now already counts as expired.
    const bool expired = tokens.expiresAt.isValid()
        && QDateTime::currentDateTimeUtc().secsTo(tokens.expiresAt) <= StoredTokenProvider::kExpiryMarginSeconds;
    if (expired || tokens.accessToken.isEmpty()) {
        // No request has been made yet, so this error is made up to stand for the expected 401. It
        // reaches the caller if there is no refresh token or the renewal fails.
        renewAndRevoke(DropboxError{401, QStringLiteral("expired_access_token/")});
        return;
    }
    revokeAccessToken(config, tokens.accessToken, [renewAndRevoke, done](bool ok, const DropboxError& error) {
        // Only a 401 leads to a renewal; other failures, such as a lost connection with status 0,
        // go straight to the caller.
        if (!ok && error.status == 401) {
            renewAndRevoke(error);
            return;
        }
        if (done)
            done(ok, error);
    });
}

} // namespace cloud
