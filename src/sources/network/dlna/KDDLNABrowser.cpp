/*
 * Keeps one lazily created browser for the process, which owns the UPnP control point and the list
 * of servers. Its first creation stores a flag in the user defaults, and initShared() reads that
 * flag at a later launch to decide whether to create the browser at once. Adding or removing a
 * server changes the list first and posts the notification afterwards, so an observer that reads
 * the list sees the new state.
 */
#include "sources/network/dlna/KDDLNABrowser.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"

#include <QDebug>

namespace {

// The one slot behind shared(), hasShared() and resetShared(). It starts out null, and after a
// reset the next shared() call fills it again.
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

QString KDDLNABrowser::serverAddedNotification()
{
    return QStringLiteral("KDDLNABrowserServerAddedNotification");
}

QString KDDLNABrowser::serverRemovedNotification()
{
    return QStringLiteral("KDDLNABrowserServerRemovedNotification");
}

void KDDLNABrowser::addServer(const KNDLNAMediaServerPtr& server)
{
    if (!server)
        return;
    m_servers.append(server);
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        serverAddedNotification(), QVariant::fromValue(server), server.get());
}

void KDDLNABrowser::removeServerWithUUID(const QString& uuid)
{
    // Takes out each entry with this UUID. Two entries with the same UUID go together and post one
    // notification; an unknown UUID posts none.
    const auto removed = m_servers.removeIf([&](const KNDLNAMediaServerPtr& s) { return s->uuid() == uuid; });
    if (removed > 0)
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(serverRemovedNotification(), uuid);
}

std::shared_ptr<KNCoverArt> KDDLNABrowser::coverForServerWithName(const QString& name) const
{
    for (const auto& server : m_servers) {
        if (server->name() == name)
            return server->cover();
    }
    return nullptr;
}
