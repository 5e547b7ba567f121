#include "sources/network/KDNWBrowser.h"

#include "platform/foundation/NotificationCenter.h"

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

QString KDNWBrowser::nwBrowserStateChangedNotification()
{
    return QStringLiteral("nwBrowserStateChangedNotification");
}

// Linux grants local-network access to every program, so there is nothing to
// probe: access counts as available from the start and nothing is posted.
KDNWBrowser::KDNWBrowser() = default;

KDNWBrowser::~KDNWBrowser() = default;

void KDNWBrowser::setNetworkAccessAvailable(bool available)
{
    if (available == m_networkAccessAvailable)
        return;
    m_networkAccessAvailable = available;
    foundation::NotificationCenter::defaultCenter().postNotification(nwBrowserStateChangedNotification());
}
