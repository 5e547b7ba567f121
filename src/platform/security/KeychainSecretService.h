#pragma once

#include "platform/security/KeychainStore.h"

namespace security {

// Secrets in the desktop's Secret Service through qtkeychain. Its jobs run
// asynchronously; every call waits for its job in a local event loop, at most
// for the given time (a few seconds: the wait blocks the main thread). A call
// that gets no answer in time counts as failed.
class KeychainSecretService : public KeychainStore {
public:
    explicit KeychainSecretService(int timeoutMs = 5000);

    // Whether a Secret Service answers on this session: a read of an absent
    // item must come back as "not found" (or found) within `timeoutMs`.
    static bool isAvailable(int timeoutMs = 5000);

    bool setPassword(const QString& service, const QString& account, const QString& secret) override;
    QString password(const QString& service, const QString& account, bool* failed = nullptr) override;
    bool deletePassword(const QString& service, const QString& account) override;
    bool isFileStore() const override { return false; }

private:
    int m_timeoutMs;
};

} // namespace security
