#pragma once

#include <QList>
#include <QString>

// One account signed in with the Microsoft identity client.
struct KDOneDriveAccount {
    QString identifier; // the identity client's account identifier
    QString username;   // may be empty
};

// The Microsoft identity client's store of signed-in accounts, in the order
// they were signed in. All of it (identifiers, user names and each account's
// token text) is kept together in one keychain item (service
// keychainService(), account keychainAccount()) as a JSON array; the tokens
// are secrets, never logged. Main thread only.
class KDOneDriveAuthenticationManager {
public:
    static KDOneDriveAuthenticationManager& shared();
    static void resetShared(); // tests

    static QString keychainService(); // "Vantroc OneDrive"
    static QString keychainAccount(); // "accounts"

    // The signed-in accounts; empty when none are stored or the store cannot
    // be read. `*failed` is set to true when the keychain could not be read
    // (the accounts are then unknown, not absent).
    QList<KDOneDriveAccount> allAccounts(bool* failed = nullptr) const;
    // Removes the first account with exactly this identifier; nothing happens
    // when there is none or the store cannot be read.
    void signOut(const QString& identifier);
    // Adds the account after a sign-in, or replaces its user name and token
    // when it is already signed in. False when it cannot be stored, also when
    // the keychain cannot be read (the other accounts would be overwritten).
    // A stored value that is not an account list is replaced.
    bool storeAccount(const KDOneDriveAccount& account, const QString& token);

    KDOneDriveAuthenticationManager(const KDOneDriveAuthenticationManager&) = delete;
    KDOneDriveAuthenticationManager& operator=(const KDOneDriveAuthenticationManager&) = delete;

private:
    KDOneDriveAuthenticationManager() = default;
};
