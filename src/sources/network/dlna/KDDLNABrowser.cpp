#include "sources/network/dlna/KDDLNABrowser.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"

#include <QDebug>

namespace {

std::unique_ptr<KDDLNABrowser>& sharedBrowser()
{
    static std::unique_ptr<KDDLNABrowser> browser;
    return browser;
}

constexpr int kSearchMaxWaitSeconds = 5;

} // namespace

QString KDDLNABrowser::initedKey()
{
    return QStringLiteral("KDDLNABrowserInited");
}

void KDDLNABrowser::initShared()
{
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(initedKey()))
        shared();
}

KDDLNABrowser& KDDLNABrowser::shared()
{
    auto& browser = sharedBrowser();
    if (!browser) {
        browser.reset(new KDDLNABrowser);
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, initedKey());
        defaults.synchronize();
    }
    return *browser;
}

bool KDDLNABrowser::hasShared()
{
    return sharedBrowser() != nullptr;
}

void KDDLNABrowser::resetShared()
{
    sharedBrowser().reset();
}

KDDLNABrowser::KDDLNABrowser()
    : m_controlPoint(std::make_unique<upnp::ControlPoint>())
{
    qInfo("[KDDLNABrowser] started");
}

KDDLNABrowser::~KDDLNABrowser() = default;

void KDDLNABrowser::softRefresh()
{
    m_controlPoint->search(QStringLiteral("upnp:rootdevice"), kSearchMaxWaitSeconds);
    m_controlPoint->search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), kSearchMaxWaitSeconds);
}
