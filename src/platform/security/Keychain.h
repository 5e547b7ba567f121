#pragma once

#include <QString>

#include <memory>

namespace security {

class KeychainStore;

// Passwords and tokens, each kept under a service name and an account name.
// Two stores sit behind this one interface: the desktop's Secret Service (on a
// desktop session that answers) and a file inside the application home that
// only the user can read (when no Secret Service answers, or when
// VANTROC_KEYCHAIN=file). With the Secret Service, the file store is also
// consulted for an item the Secret Service lacks (a session without one may
// have written it there): the item then moves across. Secrets are never
// logged.
class Keychain {
public:
    // The store is chosen once per process (VANTROC_KEYCHAIN=file forces the
    // file store).
    static Keychain& shared();
    // Tests: the next shared() starts again (the file store follows the
    // current application home).
    static void resetShared();
    // Tests: shared() returns `keychain` until the next resetShared().
    static void setShared(std::unique_ptr<Keychain> keychain);

    // Stores or replaces the secret. False on failure; the file store then
    // keeps the change and writes it once it can (see KeychainFileStore).
    bool setPassword(const QString& service, const QString& account, const QString& secret);
    // The secret, or a null QString when absent or unreadable. `*failed`
    // tells the two apart: true when the store could not be read (locked, no
    // answer, damaged), false when it answered.
    QString password(const QString& service, const QString& account, bool* failed = nullptr) const;
    // Removes the secret (from both stores, when there are two). True also
    // when there was none.
    bool deletePassword(const QString& service, const QString& account);

    // Whether secrets go to the file store (false: the Secret Service).
    bool usesFileStore() const;

    explicit Keychain(std::unique_ptr<KeychainStore> store);
    // `store` holds the secrets; `earlierStore` (may be null) is read for
    // items `store` lacks, which then move to `store`.
    Keychain(std::unique_ptr<KeychainStore> store, std::unique_ptr<KeychainStore> earlierStore);
    ~Keychain();
    Keychain(const Keychain&) = delete;
    Keychain& operator=(const Keychain&) = delete;

private:
    std::unique_ptr<KeychainStore> m_store;
    std::unique_ptr<KeychainStore> m_earlierStore;
};

} // namespace security
