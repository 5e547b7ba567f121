#pragma once

// A keychain store held in memory whose reads and writes can be made to fail,
// as a locked or silent Secret Service does. Install it with install(): the
// shared keychain then uses it until the next Keychain::resetShared().

#include "platform/security/Keychain.h"
#include "platform/security/KeychainStore.h"

#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace testsupport {

class FakeKeychainStore : public security::KeychainStore {
public:
    struct State {
        QMap<QPair<QString, QString>, QString> items;
        bool failReads = false;
        bool failWrites = false;
        int reads = 0;
        // Runs at the start of every write, as queued work may run while a
        // real store waits for its answer.
        std::function<void()> duringWrite;
    };

    explicit FakeKeychainStore(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    // Makes the shared keychain use a fake store; returns its state.
    static std::shared_ptr<State> install()
    {
        auto state = std::make_shared<State>();
        security::Keychain::setShared(
            std::make_unique<security::Keychain>(std::make_unique<FakeKeychainStore>(state)));
        return state;
    }

    bool setPassword(const QString& service, const QString& account, const QString& secret) override
    {
        if (auto work = std::exchange(m_state->duringWrite, nullptr))
            work();
        if (m_state->failWrites)
            return false;
        m_state->items.insert({service, account}, secret.isNull() ? QStringLiteral("") : secret);
        return true;
    }
    QString password(const QString& service, const QString& account, bool* failed = nullptr) override
    {
        ++m_state->reads;
        if (failed)
            *failed = m_state->failReads;
        return m_state->failReads ? QString() : m_state->items.value({service, account});
    }
    bool deletePassword(const QString& service, const QString& account) override
    {
        if (m_state->failWrites)
            return false;
        m_state->items.remove({service, account});
        return true;
    }
    bool isFileStore() const override { return false; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace testsupport
