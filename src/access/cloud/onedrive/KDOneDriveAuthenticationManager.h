#pragma once

#include "platform/cloud/OAuthCodeFlow.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace cloud {
class BrowserCodeFlow;
}
namespace ui {
class ViewController;
}

// One account signed in with the Microsoft identity client.
struct KDOneDriveAccount {
    QString identifier; // "<oid>.<tid>" from the sign-in's ID token
    QString username;   // the ID token's preferred_username; may be empty
};

// The errors of this layer.
enum class KDOneDriveError {
    serverNotFound, // no client, or no signed-in account with that identifier
    signInFailed,   // the service refused, the answer could not be verified, or it could not be stored
};
QString KDOneDriveErrorText(KDOneDriveError error);

// Our Microsoft identity client for OneDrive: a public client of the Microsoft
// identity platform (v2.0 endpoints under the authority), signing in with the
// OpenID Connect code flow with PKCE and nonce in the system browser, the
// redirect coming back to a loopback listener on a free port, always with
// prompt=login. The client id and the authority are settings
// ("KDOneDriveClientID", shipped empty: no client then, and a sign-in shows
// an alert naming the setting; "KDOneDriveAuthorityURL").
//
// Its token cache holds every signed-in account with its tokens in one
// keychain item (service keychainService(), account keychainAccount()) as a
// JSON array of {"identifier", "username", "access_token", "refresh_token",
// "expires_at"}, in sign-in order. Tokens are secrets: only the keychain
// holds them, nothing logs them. A silent token is the cached access token
// while it lives, else a refresh grant whose rotated refresh token is stored
// at once. Main thread only.
class KDOneDriveAuthenticationManager {
public:
    static KDOneDriveAuthenticationManager& shared();
    static void resetShared(); // tests

    static QString keychainService();  // "Vantroc OneDrive"
    static QString keychainAccount();  // "accounts"
    static QString clientIdSetting();  // "KDOneDriveClientID"
    static QString authoritySetting(); // "KDOneDriveAuthorityURL"
    // "User.Read", "Files.Read", in this order.
    static QStringList graphScopes();

    // Whether a client id is set (there is a client).
    bool hasClient() const;

    // The signed-in accounts; empty when none are stored, there is no client
    // or the cache cannot be read. `*failed` is set to true when the keychain
    // could not be read (the accounts are then unknown, not absent).
    QList<KDOneDriveAccount> allAccounts(bool* failed = nullptr) const;

    using TokenCompletion = std::function<void(const QString& accessToken, const QString& error)>;
    // Interactive sign-in in the browser. Success adds (or replaces) the
    // account in the cache and completes with its access token; cancel and
    // failure complete with an error. Without a client an alert names the
    // setting and the completion is not called.
    void signIn(ui::ViewController* presenting, TokenCompletion completion);
    // A silent token of the account `identifier` (exact comparison): with no
    // such account, `serverNotFound` without a request. Completes later.
    void acquireToken(const QString& identifier, TokenCompletion completion);
    // The token provider of the account `identifier` for REST requests: one
    // per account, shared by every user of it, so that a rotated refresh
    // token is never used again.
    std::shared_ptr<cloud::AccessTokenProvider> tokenProvider(const QString& identifier);
    // Removes the first account with exactly this identifier from the cache;
    // nothing happens when there is none or the cache cannot be read.
    void signOut(const QString& identifier);

    // Offers an address handed to the application to the sign-in in progress:
    // true when it was that sign-in's redirect and was taken.
    bool handleAuthorizationResponse(const QUrl& url);
    // The sign-in in progress; nullptr when none is.
    const cloud::BrowserCodeFlow* pendingSignIn() const { return m_flow.get(); }

    // The token endpoint of the client, with the Graph scopes for renewals.
    cloud::OAuthClient oauthClient() const;

    KDOneDriveAuthenticationManager(const KDOneDriveAuthenticationManager&) = delete;
    KDOneDriveAuthenticationManager& operator=(const KDOneDriveAuthenticationManager&) = delete;

private:
    KDOneDriveAuthenticationManager();
    ~KDOneDriveAuthenticationManager();
    QUrl authorityEndpoint(const QString& path) const;

    std::shared_ptr<cloud::BrowserCodeFlow> m_flow;
    QHash<QString, std::shared_ptr<cloud::AccessTokenProvider>> m_providers;
};
