#pragma once

#include <QString>

namespace security {

// One place where secrets are kept (see Keychain).
class KeychainStore {
public:
    virtual ~KeychainStore() = default;
    virtual bool setPassword(const QString& service, const QString& account, const QString& secret) = 0;
    virtual QString password(const QString& service, const QString& account) = 0;
    virtual bool deletePassword(const QString& service, const QString& account) = 0;
    virtual bool isFileStore() const = 0;
};

} // namespace security
