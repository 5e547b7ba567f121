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

std::unique_ptr<KeychainStore> chooseStore()
{
    const QString folder = KeychainFileStore::folderIn(foundation::AppHome::libraryPath());
    if (qEnvironmentVariable("VANTROC_KEYCHAIN") == QLatin1String("file")) {
        qInfo().noquote() << "[Keychain] secrets are kept in" << folder;
        return std::make_unique<KeychainFileStore>(folder);
    }
    if (KeychainSecretService::isAvailable()) {
        qInfo().noquote() << "[Keychain] secrets are kept in the Secret Service";
        return std::make_unique<KeychainSecretService>();
    }
    qInfo().noquote() << "[Keychain] no Secret Service answered; secrets are kept in" << folder;
    return std::make_unique<KeychainFileStore>(folder);
}

} // namespace

Keychain& Keychain::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (!sharedInstance)
        sharedInstance = std::make_unique<Keychain>(chooseStore());
    return *sharedInstance;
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

Keychain::~Keychain() = default;

bool Keychain::setPassword(const QString& service, const QString& account, const QString& secret)
{
    return m_store->setPassword(service, account, secret);
}

QString Keychain::password(const QString& service, const QString& account) const
{
    return m_store->password(service, account);
}

bool Keychain::deletePassword(const QString& service, const QString& account)
{
    return m_store->deletePassword(service, account);
}

bool Keychain::usesFileStore() const
{
    return m_store->isFileStore();
}

} // namespace security
