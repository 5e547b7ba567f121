#include "sources/network/KDNWBrowser.h"

#include <memory>

namespace {

std::unique_ptr<KDNWBrowser>& sharedBrowser()
{
    static std::unique_ptr<KDNWBrowser> browser;
    return browser;
}

} // namespace

KDNWBrowser& KDNWBrowser::shared()
{
    auto& browser = sharedBrowser();
    if (!browser)
        browser.reset(new KDNWBrowser);
    return *browser;
}

bool KDNWBrowser::hasShared()
{
    return sharedBrowser() != nullptr;
}

void KDNWBrowser::resetShared()
{
    sharedBrowser().reset();
}

KDNWBrowser::KDNWBrowser() = default;

KDNWBrowser::~KDNWBrowser() = default;
