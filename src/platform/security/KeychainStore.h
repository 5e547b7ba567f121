#pragma once

#include <QString>

namespace security {

// One place where secrets are kept (see Keychain).
class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    virtual bool setPassword(const QString& service, const QString& account, const QString& secret) = 0;
    // The secret; a null QString when absent or when the read failed. A
    // failed read (store locked, no answer, damaged file) sets `*failed` to
    // true, any other answer to false.
    virtual QString password(const QString& service, const QString& account, bool* failed = nullptr) = 0;
    virtual bool deletePassword(const QString& service, const QString& account) = 0;
    virtual bool isFileStore() const = 0;
};

} // namespace security
