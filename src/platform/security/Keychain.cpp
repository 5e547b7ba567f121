/*
 * Keeps secrets by service and account in one store in use, with an optional earlier store behind
 * it. The shared instance picks its stores on first use. Writes go to the store in use, reads fall
 * back to the earlier one and move across what they find there, and deletions reach both.
 */
#include "platform/security/Keychain.h"

#include "platform/foundation/AppHome.h"
#include "platform/security/KeychainFileStore.h"
#include "platform/security/KeychainSecretService.h"

#include <QMutex>
#include <QMutexLocker>

namespace security {

namespace {

QMutex sharedMutex;
std::unique_ptr<Keychain> sharedInstance;

// The environment variable is looked at first, so "file" keeps the Secret Service from being asked
// at all.
std::unique_ptr<Keychain> chooseKeychain()
{
    const QString folder = KeychainFileStore::folderIn(foundation::AppHome::libraryPath());
    if (qEnvironmentVariable("VANTROC_KEYCHAIN") == QLatin1String("file")) {
        qInfo().noquote() << "[Keychain] secrets are kept in" << folder;
        return std::make_unique<Keychain>(std::make_unique<KeychainFileStore>(folder));
    }
    if (KeychainSecretService::isAvailable()) {
        qInfo().noquote() << "[Keychain] secrets are kept in the Secret Service";
        // Items written while no Secret Service answered are still found.
        return std::make_unique<Keychain>(std::make_unique<KeychainSecretService>(),
                                          std::make_unique<KeychainFileStore>(folder));
    }
    qInfo().noquote() << "[Keychain] no Secret Service answered; secrets are kept in" << folder;
    return std::make_unique<Keychain>(std::make_unique<KeychainFileStore>(folder));
}

} // namespace

// The lock covers creating and finding the instance, not its use. The reference ends with the
// instance, so it must not be kept across setShared or resetShared.
Keychain& Keychain::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (!sharedInstance)
        sharedInstance = chooseKeychain();
    return *sharedInstance;
}

void Keychain::setShared(std::unique_ptr<Keychain> keychain)
{
    QMutexLocker lock(&sharedMutex);
    sharedInstance = std::move(keychain);
}

void Keychain::resetShared()
{
    QMutexLocker lock(&sharedMutex);
    sharedInstance.reset();
}

Keychain::Keychain(std::unique_ptr<KeychainStore> store)
    : m_store(std::move(store))
{
}

Keychain::Keychain(std::unique_ptr<KeychainStore> store, std::unique_ptr<KeychainStore> earlierStore)
    : m_store(std::move(store))
    , m_earlierStore(std::move(earlierStore))
{
}

Keychain::~Keychain() = default;

// A copy in the earlier store is left alone but no longer read, since password() asks this store
// first.
bool Keychain::setPassword(const QString& service, const QString& account, const QString& secret)
{
    return m_store->setPassword(service, account, secret);
}

QString Keychain::password(const QString& service, const QString& account, bool* failed) const
{
    bool readFailed = false;
    QString secret = m_store->password(service, account, &readFailed);
    // A null string means absent, while an empty one that is not null counts as found. A failed
    // read does not fall back, so an older secret is not returned in place of one that merely
    // could not be read.
    if (!secret.isNull() || readFailed || !m_earlierStore) {
        if (failed)
            *failed = readFailed;
        return secret;
    }
    // Absent here: an earlier session may have kept it in the other store.
    bool earlierFailed = false;
    secret = m_earlierStore->password(service, account, &earlierFailed);
    if (earlierFailed)
        qWarning().noquote() << "[Keychain] the earlier secrets store cannot be read; items kept there are not found";
    if (failed)
        *failed = false; // the store in use answered; the earlier one only adds to it
    if (secret.isNull())
        return secret;
    // Written first and deleted only after that succeeded, so a failure leaves the secret in the
    // earlier store.
    if (m_store->setPassword(service, account, secret)) {
        if (!m_earlierStore->deletePassword(service, account))
            qWarning().noquote() << "[Keychain] a secret moved across stays in the earlier store too";
    } else {
        qWarning().noquote() << "[Keychain] a secret of the earlier store could not be moved across; it stays there";
    }
    return secret;
}

bool Keychain::deletePassword(const QString& service, const QString& account)
{
    const bool removed = m_store->deletePassword(service, account);
    // Tried even when the first deletion failed. A copy left here would be found by the next
    // password() and moved back into the store in use.
    const bool removedEarlier = !m_earlierStore || m_earlierStore->deletePassword(service, account);
    return removed && removedEarlier;
}

bool Keychain::usesFileStore() const
{
    return m_store->isFileStore();
}

} // namespace security
