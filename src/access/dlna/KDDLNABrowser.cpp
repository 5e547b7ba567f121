/*
 * Keeps the list of DLNA media servers and offers browsing and renderer control on top of
 * CDLNABrowser. Arrivals and removals come in on the control point's thread and are posted to the
 * main queue, where the list changes and a notification follows. Each such post carries the number
 * of the browser that made it, so work left over from a dropped instance does nothing. Content
 * calls go straight to the adapter and block their caller up to a common time limit. Renderer
 * commands wrap the caller's callback in a token, which comes back with the result.
 */
#include "access/dlna/KDDLNABrowser.h"

#include "access/dlna/CDLNABrowser.h"
#include "access/dlna/KDDLNAHooks.h"
#include "access/dlna/KDFakeDLNAServer.h"
#include "access/dlna/KNDLNACache.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/upnp/ControlPoint.h"

#include <QCoreApplication>
#include <QDebug>

#include <atomic>

namespace {

std::unique_ptr<KDDLNABrowser>& sharedBrowser()
{
    static std::unique_ptr<KDDLNABrowser> browser;
    return browser;
}

// Each browser takes the next number, from 1 up; g_liveGeneration holds the number of the one in
// use, or 0 when there is none, which matches no browser.
std::atomic<quint64> g_generation{0};
std::atomic<quint64> g_liveGeneration{0};
std::atomic<int> g_blockingTimeLimit{30000};

constexpr int kInjectionDelayMs = 2000;

} // namespace

QString KDDLNABrowser::initedKey()
{
    return QStringLiteral("KDDLNABrowserInited");
}

void KDDLNABrowser::initShared()
{
    // The flag is set once shared() has run, so a program that has never used the browser does not
    // start its thread and sockets here.
    if (foundation::UserDefaults::standardUserDefaults().boolForKey(initedKey()))
        shared();
}

KDDLNABrowser& KDDLNABrowser::shared()
{
    auto& browser = sharedBrowser();
    if (!browser) {
        // Its thread, sockets and timers go while the application object
        // still exists: as a function static it would outlive it.
        static const bool torndownWithApplication = (qAddPostRoutine(&KDDLNABrowser::resetShared), true);
        // Being a static, the registration is made once even when the browser is reset and created
        // again.
        Q_UNUSED(torndownWithApplication);
        browser.reset(new KDDLNABrowser);
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        defaults.setBool(true, initedKey());
        defaults.synchronize();
        browser->addFakeServers();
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

void KDDLNABrowser::setBlockingTimeLimit(int milliseconds)
{
    g_blockingTimeLimit = milliseconds > 0 ? milliseconds : 30000;
}

int KDDLNABrowser::blockingTimeLimit()
{
    return g_blockingTimeLimit;
}

KDDLNABrowser::KDDLNABrowser()
    : m_controlPoint(std::make_shared<upnp::ControlPoint>(QStringLiteral("upnp:rootdevice")))
    , m_cache(std::make_unique<KNDLNACache>())
    , m_generation(++g_generation)
{
    // Set before the adapter starts the control point, so that work posted for the first device
    // already passes the check in onMain.
    g_liveGeneration = m_generation;
    m_browser = std::make_unique<CDLNABrowser>(m_controlPoint, this);
    qInfo("[KDDLNABrowser] started");
}

KDDLNABrowser::~KDDLNABrowser()
{
    // From here on, work that onMain has queued but not yet run is dropped, as it would use a
    // deleted browser.
    g_liveGeneration = 0;
    for (auto& call : m_injections)
        call.cancel();
    // The control point's thread ends first: no listener call after this.
    m_controlPoint->setListener(nullptr);
    // The adapter shares ownership of the control point, so it has to go before the reset below
    // can release it.
    m_browser.reset();
    m_controlPoint.reset();
}

void KDDLNABrowser::onMain(std::function<void()> fn)
{
    // The posted work usually captures this. Comparing numbers keeps it from touching a browser
    // that is gone: work queued by browser 1 is skipped once browser 2 is live.
    const quint64 generation = m_generation;
    foundation::Dispatch::mainAsync([generation, fn = std::move(fn)] {
        if (g_liveGeneration == generation && hasShared())
            fn();
    });
}

QString KDDLNABrowser::serverAddedNotification()
{
    return QStringLiteral("KDDLNABrowserServerAddedNotification");
}

QString KDDLNABrowser::serverRemovedNotification()
{
    return QStringLiteral("KDDLNABrowserServerRemovedNotification");
}

// ---------------------------------------------------------------------------
// Servers

void KDDLNABrowser::refresh()
{
    // Forgetting comes first: after the searches it could also drop devices that had just answered
    // them. softRefresh leaves the known ones in place.
    m_controlPoint->forgetAllDevices();
    m_browser->SendSearches();
    addFakeServers();
}

void KDDLNABrowser::softRefresh()
{
    m_browser->SendSearches();
    addFakeServers();
}

void KDDLNABrowser::addFakeServers()
{
    QStringList addresses;
    for (const KDFakeDLNAServerPtr& server : KDDLNAHooks::fakeServers())
        addresses.append(server ? server->url() : QString());
    for (const KNDLNACacheServerPtr& server : m_cache->allServers())
        addresses.append(server->urlString);
    // Handles of finished calls are dropped so that repeated refreshes do not pile them up;
    // pending ones stay, for the destructor to cancel.
    m_injections.removeIf([](const foundation::Dispatch::DelayedCall& call) { return !call.isPending(); });
    // Weak, so that a waiting timer does not keep the control point alive.
    std::weak_ptr<upnp::ControlPoint> weak = m_controlPoint;
    m_injections.append(foundation::Dispatch::mainAfter(kInjectionDelayMs, [weak, addresses] {
        const auto controlPoint = weak.lock();
        if (!controlPoint)
            return;
        for (const QString& address : addresses) {
            // utf8 keeps the bytes alive for the call. A null address goes on as a null pointer,
            // an empty one as an empty C string.
            const QByteArray utf8 = address.toUtf8();
            controlPoint->inspectDevice(address.isNull() ? nullptr : utf8.constData());
        }
    }));
}

KNDLNAMediaServerPtr KDDLNABrowser::serverWithUUID(const QString& uuid) const
{
    // The list is changed below only in work posted to the main queue, so lookups belong on the
    // main thread.
    for (const auto& server : m_servers)
        if (server->uuid() == uuid)
            return server;
    return nullptr;
}

std::shared_ptr<KNCoverArt> KDDLNABrowser::coverForServerWithName(const QString& name) const
{
    // Names need not be unique: the server that was added first wins.
    for (const auto& server : m_servers)
        if (server->name() == name)
            return server->cover();
    return nullptr;
}

QString KDDLNABrowser::uuidForServerWithName(const QString& name) const
{
    for (const auto& server : m_servers)
        if (server->name() == name)
            return server->uuid();
    return QString();
}

bool KDDLNABrowser::isOnlineServerWithUUID(const QString& uuid) const
{
    return serverWithUUID(uuid) != nullptr;
}

QString KDDLNABrowser::nameForServerWithUUID(const QString& uuid) const
{
    const auto server = serverWithUUID(uuid);
    return server ? server->name() : QString();
}

QString KDDLNABrowser::ipAddressForServerWithUUID(const QString& uuid) const
{
    const auto server = serverWithUUID(uuid);
    return server ? server->ipAddress() : QString();
}

qint32 KDDLNABrowser::sortCapabilitiesForServerWithUUID(const QString& uuid) const
{
    const auto server = serverWithUUID(uuid);
    return server ? server->sortCapabilities() : 0;
}

void KDDLNABrowser::addServer(const QString& uuid, const QString& name, const QString& icon,
                              const QString& descriptionUrl)
{
    const QString iconOrNull = icon.isEmpty() ? QString() : icon;
    onMain([this, uuid, name, iconOrNull, descriptionUrl] {
        // The cache keeps the UUID the server gave: one that two hosts gave
        // is then kept for neither.
        m_cache->addServerUUID(upnp::ControlPoint::announcedUuid(uuid), descriptionUrl);
        // A server reported again still reaches the cache above but gets no second entry and no
        // second notification.
        if (serverWithUUID(uuid))
            return;
        const auto server = KNDLNAMediaServer::serverWithUUID(uuid, name, iconOrNull, descriptionUrl);
        // In the list before the notification goes out, so an observer can already look it up.
        m_servers.append(server);
        foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
            serverAddedNotification(), QVariant::fromValue(server), server.get());
    });
}

void KDDLNABrowser::removeServer(const QString& uuid)
{
    onMain([this, uuid] {
        for (qsizetype i = 0; i < m_servers.size(); ++i) {
            if (m_servers[i]->uuid() != uuid)
                continue;
            // Taken out before the notification, which therefore carries only the uuid. The loop
            // has to end here, as the indexes have shifted; an unknown uuid posts nothing.
            m_servers.removeAt(i);
            foundation::NotificationCenter::defaultCenter().postNotificationWithValue(serverRemovedNotification(), uuid);
            return;
        }
    });
}

qint32 KDDLNABrowser::sortFlagsOfCapabilities(const QString& capabilities)
{
    // "dc:title, dc:date" gives the title and date flags. Unknown entries are ignored, and a "*"
    // gives KDDLNASortAll whatever came before it.
    qint32 flags = 0;
    for (const QString& raw : capabilities.split(QLatin1Char(','))) {
        const QString entry = raw.trimmed();
        if (entry == QLatin1String("*"))
            return KDDLNASortAll;
        if (entry == QLatin1String("dc:title"))
            flags |= KDDLNASortTitle;
        else if (entry == QLatin1String("upnp:album"))
            flags |= KDDLNASortAlbum;
        else if (entry == QLatin1String("upnp:artist"))
            flags |= KDDLNASortArtist;
        else if (entry == QLatin1String("upnp:originalTrackNumber"))
            flags |= KDDLNASortTrackNumber;
        else if (entry == QLatin1String("dc:date"))
            flags |= KDDLNASortDate;
    }
    return flags;
}

void KDDLNABrowser::addSortCapabilities(const QString& capabilities, const QString& uuid)
{
    onMain([this, capabilities, uuid] {
        if (const auto server = serverWithUUID(uuid))
            server->setSortCapabilities(sortFlagsOfCapabilities(capabilities));
    });
}

// ---------------------------------------------------------------------------
// Content

QString KDDLNABrowser::searchCriteriaForText(const QString& text)
{
    QString escaped = text;
    // Backslashes come first, or those added for the quotes would be doubled too. The text a"b
    // becomes dc:title contains "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("dc:title contains \"%1\"").arg(escaped);
}

// browse returns the adapter's code unchanged, so both constants have to be the same number.
static_assert(KDDLNABrowser::kBrowseCannotSearch == CDLNABrowser::kCannotSearch);

qint32 KDDLNABrowser::browse(const QString& uuid, const QString& folder, const QString& sort, const QString& search,
                             qint32* start, QList<KNDLNAMediaItemPtr>& items, QString& error, const QString& ip,
                             const upnp::Abort* abort, QString* updateID)
{
    // Null and empty differ: a null search stays null and makes the adapter browse, an empty one
    // becomes non-null empty criteria and makes it search.
    QString criteria;
    if (!search.isNull())
        criteria = search.isEmpty() ? QStringLiteral("") : searchCriteriaForText(search);
    quint32 index = start ? quint32(*start) : 0;
    QString text;
    const int result = m_browser->BrowsePage(uuid, folder, sort.isNull() ? QStringLiteral("") : sort, criteria, index,
                                             items, text, ip, blockingTimeLimit(), abort, updateID);
    if (start)
        *start = qint32(index);
    // error is written only on failure, so a successful page leaves the caller's text as it was.
    if (result < 0)
        error = text;
    return result;
}

QString KDDLNABrowser::getMetadataForObject(const QString& objectID, const QString& server)
{
    // The adapter takes the server first and the object second, the reverse of the order here.
    return m_browser->GetObjectMetadata(server, objectID, blockingTimeLimit());
}

KDDLNABrowser::ObjectAnswer KDDLNABrowser::objectWithID(const QString& uuid, const QString& objectID,
                                                        KNDLNAMediaItemPtr& item, const QString& ip,
                                                        const upnp::Abort* abort, QString* updateID)
{
    switch (m_browser->GetObject(uuid, objectID, item, ip, blockingTimeLimit(), abort, updateID)) {
    case 1:
        return ObjectAnswer::found;
    case 0:
        return ObjectAnswer::noSuchObject;
    // Nothing is known about the object in this case, so callers must not take it for deleted.
    default:
        return ObjectAnswer::noAnswer;
    }
}

// ---------------------------------------------------------------------------
// Renderer commands

namespace {

// The member pointer selects the one callback slot to fill, which must match the ResultKind the
// adapter uses for the command: a volume query needs intBlock for ResultKind::Int.
template <class Block>
KDDLNACompletionToken tokenFor(Block block, Block KDDLNACompletion::*member)
{
    // No callback, no token: the adapter still sends the action and drops the answer.
    if (!block)
        return nullptr;
    auto token = std::make_shared<KDDLNACompletion>();
    (*token).*member = std::move(block);
    return token;
}

} // namespace

void KDDLNABrowser::open(const QString& uuid, const QString& url, const QString& didl, std::function<void(bool)> completion)
{
    m_browser->RendererSetUri(uuid, url, didl, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

void KDDLNABrowser::play(const QString& uuid, std::function<void(bool)> completion)
{
    m_browser->RendererPlay(uuid, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

void KDDLNABrowser::pause(const QString& uuid, std::function<void(bool)> completion)
{
    m_browser->RendererPause(uuid, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

void KDDLNABrowser::seek(const QString& uuid, qint32 time, std::function<void(bool)> completion)
{
    m_browser->RendererSeek(uuid, time, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

void KDDLNABrowser::stop(const QString& uuid, std::function<void(bool)> completion)
{
    m_browser->RendererStop(uuid, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

void KDDLNABrowser::getPositionInfo(const QString& uuid, std::function<void(int, int)> completion)
{
    // The callback gets position and duration, or -1 twice on failure.
    m_browser->RendererGetPositionInfo(uuid, tokenFor(std::move(completion), &KDDLNACompletion::intPairBlock));
}

void KDDLNABrowser::getTransportInfo(const QString& uuid, std::function<void(const QString&)> completion)
{
    // A null string tells the caller that the query failed.
    m_browser->RendererGetTransportInfo(uuid, tokenFor(std::move(completion), &KDDLNACompletion::stringBlock));
}

void KDDLNABrowser::getVolume(const QString& uuid, std::function<void(int)> completion)
{
    m_browser->RendererGetVolume(uuid, tokenFor(std::move(completion), &KDDLNACompletion::intBlock));
}

void KDDLNABrowser::setVolume(const QString& uuid, qint32 volume, std::function<void(bool)> completion)
{
    m_browser->RendererSetVolume(uuid, volume, tokenFor(std::move(completion), &KDDLNACompletion::boolBlock));
}

// Completions run even when the browser was dropped in between: each caller
// is told once.
void KDDLNABrowser::controllerCommandBoolResult(bool result, const KDDLNACompletionToken& token)
{
    // Posted with mainAsync and not with onMain, whose check would swallow the result once the
    // browser is gone. The captured token keeps the block alive until it runs.
    if (token && token->boolBlock)
        foundation::Dispatch::mainAsync([token, result] { token->boolBlock(result); });
}

void KDDLNABrowser::controllerCommandIntResult(int result, const KDDLNACompletionToken& token)
{
    if (token && token->intBlock)
        foundation::Dispatch::mainAsync([token, result] { token->intBlock(result); });
}

void KDDLNABrowser::controllerCommandIntResult(int result, int result2, const KDDLNACompletionToken& token)
{
    if (token && token->intPairBlock)
        foundation::Dispatch::mainAsync([token, result, result2] { token->intPairBlock(result, result2); });
}

void KDDLNABrowser::controllerCommandStringResult(const QString& result, const KDDLNACompletionToken& token)
{
    if (token && token->stringBlock)
        foundation::Dispatch::mainAsync([token, result] { token->stringBlock(result); });
}
