#include "cast/KDChromecastManager.h"

#include "platform/foundation/UserDefaults.h"

#include <QDebug>

#include <memory>

namespace {

std::unique_ptr<KDChromecastManager>& sharedManager()
{
    static std::unique_ptr<KDChromecastManager> manager;
    return manager;
}

} // namespace

QString KDChromecastManager::initedKey()
{
    return QStringLiteral("KDChromecastManagerInited");
}

void KDChromecastManager::initShared()
{
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(initedKey()))
        shared();
}

KDChromecastManager& KDChromecastManager::shared()
{
    auto& manager = sharedManager();
    if (!manager) {
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, initedKey());
        defaults.synchronize();
        manager.reset(new KDChromecastManager);
    }
    return *manager;
}

bool KDChromecastManager::hasShared()
{
    return sharedManager() != nullptr;
}

void KDChromecastManager::resetShared()
{
    sharedManager().reset();
}

KDChromecastManager::KDChromecastManager()
{
    qInfo("[KDChromecastManager] started");
}

KDChromecastManager::~KDChromecastManager() = default;
