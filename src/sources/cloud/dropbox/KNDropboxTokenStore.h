#pragma once

#include <QMap>
#include <QString>

// The Dropbox client's store of authorized accounts: one token text per token
// uid, all kept together in one keychain item (service keychainService(),
// account keychainAccount()) as a JSON object from token uid to token text.
// The token texts are secrets: they live only in the keychain and are never
// logged. Main thread only.
class KNDropboxTokenStore {
public:
    static QString keychainService(); // "Vantroc Dropbox"
    static QString keychainAccount(); // "tokens"

    // Token uid -> token text, in token-uid order; empty when nothing is
    // stored or the item cannot be read. `*failed` is set to true when the
    // keychain could not be read (the tokens are then unknown, not absent).
    static QMap<QString, QString> authorizedTokens(bool* failed = nullptr);
    // Adds or replaces the token of `tokenUid`. False when it cannot be
    // stored, also when the keychain cannot be read: the other tokens would
    // be overwritten.
    static bool setToken(const QString& tokenUid, const QString& token);
    // Forgets the token of `tokenUid`; true also when there was none. False
    // when the keychain cannot be read.
    static bool removeToken(const QString& tokenUid);

private:
    static bool write(const QMap<QString, QString>& tokens);
};
