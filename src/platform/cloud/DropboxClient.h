#pragma once

#include "platform/cloud/DropboxWire.h"
#include "platform/cloud/OAuthCodeFlow.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace cloud {

// Where the Dropbox service is and who this application is to it.
struct DropboxConfig {
    QString appKey;    // the registered application key; empty: sign-in is impossible
    QUrl webBase;      // the authorization page's host ("/oauth2/authorize")
    QUrl apiBase;      // RPC endpoints and "/oauth2/token"
    QUrl contentBase;  // content endpoints (thumbnails)
    quint16 redirectPort = 0; // the registered loopback redirect's port

    OAuthClient oauthClient() const;
    QUrl endpoint(const QUrl& base, const QString& path) const;
};

// An error of a Dropbox call: the HTTP status (0 when none came) and the
// service's summary or the transport's message.
struct DropboxError {
    int status = 0;
    QString summary;
};

// The calls made for one linked account. Every completion runs later on the
// main thread. Tokens come from the account's provider, which renews an
// expired one (see RestClient::sendAuthorized).
class DropboxUserClient {
public:
    DropboxUserClient(const QString& tokenUid, DropboxConfig config, std::shared_ptr<AccessTokenProvider> tokens);

    QString tokenUid() const { return m_tokenUid; }

    using AccountCompletion = std::function<void(const std::optional<DropboxAccount>&, const DropboxError&)>;
    // A page whose entries are read when the receiver asks for them: its
    // cursor and has_more are known, its parse() is still to come.
    using PageCompletion = std::function<void(const std::optional<DropboxPageReader>&, const DropboxError&)>;
    using LinkCompletion = std::function<void(const QUrl& link, const DropboxError&)>;
    using DoneCompletion = std::function<void(bool ok, const DropboxError&)>;

    void getCurrentAccount(AccountCompletion done);
    // `path`: "" for the root, else the folder's path.
    void listFolder(const QString& path, PageCompletion done);
    void listFolderContinue(const QString& cursor, PageCompletion done);
    void getTemporaryLink(const QString& path, LinkCompletion done);
    // Writes the thumbnail of `path` (`size` such as "w256h256", `mode` such
    // as "bestfit") to `destination`, replacing it.
    void getThumbnail(const QString& path, const QString& size, const QString& mode, const QString& destination,
                      DoneCompletion done);
    // Revokes `accessToken` at the service (no renewal is tried first).
    static void revokeAccessToken(const DropboxConfig& config, const QString& accessToken, DoneCompletion done);
    // Revokes an account's sign-in at the service, which ends its refresh
    // token too. An access token that has expired (by its stated end, or by
    // the service's 401 answer) is first renewed with the refresh token, once,
    // since the service takes the revocation only with a live token. The
    // renewed tokens are used for the revocation only and stored nowhere.
    static void revokeTokens(const DropboxConfig& config, const OAuthTokens& tokens, DoneCompletion done);

    // The page size asked of list_folder.
    static constexpr int kPageLimit = 2000;

private:
    void rpc(const QString& path, const QByteArray& json, std::function<void(const RestReply&)> done);

    QString m_tokenUid;
    DropboxConfig m_config;
    std::shared_ptr<AccessTokenProvider> m_tokens;
};

} // namespace cloud
