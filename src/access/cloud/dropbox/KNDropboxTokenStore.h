#pragma once

#include "platform/cloud/OAuthCodeFlow.h"

#include <QMap>
#include <QString>

#include <memory>
#include <optional>

// The Dropbox client's store of authorized accounts: the tokens of every
// token uid (access token, refresh token, expiry), all kept together in one
// keychain item (service keychainService(), account keychainAccount()) as a
// JSON object from token uid to {"access_token", "refresh_token",
// "expires_at"}; an older value that is a plain text is read as a long-lived
// access token. The tokens are secrets: they live only in the keychain and
// are never logged. Main thread only.
class KNDropboxTokenStore {
public:
    static QString keychainService(); // "Vantroc Dropbox"
    static QString keychainAccount(); // "tokens"

    // Token uid -> tokens, in token-uid order; empty when nothing is stored
    // or the item cannot be read. `*failed` is set to true when the keychain
    // could not be read (the tokens are then unknown, not absent).
    static QMap<QString, cloud::OAuthTokens> authorizedTokens(bool* failed = nullptr);
    static std::optional<cloud::OAuthTokens> tokens(const QString& tokenUid);
    // Adds or replaces the tokens of `tokenUid`. False when they cannot be
    // stored, also when the keychain cannot be read: the other tokens would
    // be overwritten.
    static bool setTokens(const QString& tokenUid, const cloud::OAuthTokens& tokens);
    // Replaces the tokens of an account that is stored: a renewal's store.
    // False, storing nothing, when `tokenUid` has no tokens (the account was
    // unlinked while the renewal was on its way) or the keychain cannot be
    // read.
    static bool replaceTokens(const QString& tokenUid, const cloud::OAuthTokens& tokens);
    // A long-lived access token without refresh token or expiry.
    static bool setToken(const QString& tokenUid, const QString& accessToken);
    // Forgets the tokens of `tokenUid`; true also when there were none. False
    // when the keychain cannot be read.
    static bool removeToken(const QString& tokenUid);

    // The store as the cloud layer's token storage: a sign-in adds its
    // account (setTokens), a renewal only replaces (replaceTokens).
    static std::shared_ptr<cloud::TokenStorage> storage();

private:
    // Adds or replaces the account's tokens; with onlyIfHeld, only replaces.
    static bool store(const QString& tokenUid, const cloud::OAuthTokens& tokens, bool onlyIfHeld);
    static bool write(const QMap<QString, cloud::OAuthTokens>& tokens);
};
