/*
 * Translates between a UPnP control point and the facade. Reads of containers and objects are
 * synchronous: each first checks that the uuid belongs to a known media server, then blocks in
 * upnp::MediaBrowser and reduces the answer to a small integer or a text. Renderer commands all
 * pass through one function, which checks the device type, sends the action and turns the named
 * answer arguments into the single callback held by the token. Device events arrive on the control
 * point's thread, and values are copied before they are posted on. The control point gets a raw
 * listener pointer, so the adapter must detach itself before it dies.
 */
#include "access/dlna/CDLNABrowser.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAHooks.h"
#include "access/dlna/KNContentAnalyzer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/upnp/MediaBrowser.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

// The types end at the colon before the version, so a startsWith test accepts MediaServer:1 as
// well as MediaServer:2.
const QString kMediaServer = QStringLiteral("urn:schemas-upnp-org:device:MediaServer:");
const QString kMediaRenderer = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:");
const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:");
const QString kAVTransport = QStringLiteral("urn:schemas-upnp-org:service:AVTransport:");
const QString kRenderingControl = QStringLiteral("urn:schemas-upnp-org:service:RenderingControl:");
const QString kConnectionManager = QStringLiteral("urn:schemas-upnp-org:service:ConnectionManager:");

// Every AVTransport and RenderingControl action below carries this argument, with the value "0".
const QString kInstance = QStringLiteral("InstanceID");
// ContentDirectory's fault for an object id the server does not know.
constexpr int kNoSuchObject = 701;

} // namespace

CDLNABrowser::CDLNABrowser(std::shared_ptr<upnp::ControlPoint> controlPoint, KDDLNABrowser* facade)
    : m_controlPoint(std::move(controlPoint))
    , m_facade(facade)
{
    // The listener goes in before the start, so a device found at once is reported; m_facade is
    // already set, which deviceAdded relies on.
    m_controlPoint->setListener(this);
    m_controlPoint->start();
}

CDLNABrowser::~CDLNABrowser()
{
    // The facade holds a share of the control point too, so it can outlive the adapter and would
    // go on calling a dead listener.
    m_controlPoint->setListener(nullptr);
}

void CDLNABrowser::SendSearches()
{
    m_controlPoint->search(QStringLiteral("upnp:rootdevice"), 5);
    m_controlPoint->search(QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"), 5);
}

std::optional<upnp::DeviceInfo> CDLNABrowser::FindMediaServer(const QString& uuid) const
{
    auto device = m_controlPoint->findDevice(uuid);
    if (!device || !device->deviceType.startsWith(kMediaServer))
        return std::nullopt;
    return device;
}

// On failure start and items keep their values. On success items is appended to, not cleared, so a
// caller can collect several pages in one list.
int CDLNABrowser::BrowsePage(const QString& uuid, const QString& containerId, const QString& sortCriteria,
                             const QString& searchCriteria, quint32& start, QList<KNDLNAMediaItemPtr>& items,
                             QString& error, const QString& serverAddress, int waitMs, const upnp::Abort* abort,
                             QString* updateID)
{
    if (!FindMediaServer(uuid)) {
        error = foundation::localized("Server '%s' has gone away").replace(QLatin1String("%s"), uuid);
        return -1;
    }
    upnp::MediaBrowser::Page page;
    QElapsedTimer waited;
    waited.start();
    const int result = searchCriteria.isNull()
        ? upnp::MediaBrowser::browseSync(*m_controlPoint, uuid, containerId, false, start, sortCriteria, page, waitMs,
                                         abort)
        : upnp::MediaBrowser::searchSync(*m_controlPoint, uuid, containerId, searchCriteria, start, sortCriteria, page,
                                         waitMs, abort);
    if (result != upnp::MediaBrowser::kResultSuccess) {
        error = !page.responseText.isEmpty() ? page.responseText : foundation::localized("Timeout");
        // Only a refused Search leads to the follow-up question, which gets what is left of waitMs
        // but at least a second: with 30000 allowed and 4000 used, 26000; with 29800 used, 1000.
        if (!searchCriteria.isNull() && page.refused
            && CannotSearch(uuid, page.errorCode, std::max<qint64>(1000, waitMs - waited.elapsed()), abort))
            return kCannotSearch;
        return -1;
    }
    // Filled in before the objects are counted, so the caller also gets it when the page ends as
    // "Empty list" with -1.
    if (updateID)
        *updateID = page.updateID;
    const qint64 total = page.total;
    const qint64 n = page.objects.size();
    if (n > 0) {
        // A total below what was returned is not trusted to the point of a
        // wrapping count: a total of 0 (the server does not say) shows every
        // object, and a total that dropped below the start shows none.
        qint64 converted = n;
        // With start 100 and 50 objects returned, a total of 120 keeps the first 20 and a total of
        // 90 keeps none.
        if (total == 0)
            converted = n;
        else if (qint64(start) + n > total)
            converted = std::max<qint64>(0, total - qint64(start));
        for (qint64 i = 0; i < converted; ++i)
            if (KNDLNAMediaItemPtr item = KNContentAnalyzer::analyze(page.objects[i], serverAddress))
                items.append(item);
        // Counts all that the server sent, including objects left out above, so the next page
        // begins right after them.
        start += quint32(n);
        // Without a total the result is a flag, not a count: 1 after a full page lets the caller
        // ask again, and an empty page then ends the listing with 0.
        if (total == 0)
            return n < upnp::MediaBrowser::kPageSize ? 0 : 1; // a short page is the end
        return int(std::max<qint64>(0, total - qint64(start)));
    }
    // An empty page is the normal end only without a positive total. With objects promised but
    // none sent, start cannot advance, and a positive result would invite the same request again.
    if (total <= 0)
        return 0;
    error = foundation::localized("Empty list");
    return -1;
}

// Two error codes settle the matter without another request. For others the server is asked, which
// blocks again; when that question fails the answer is false, and BrowsePage reports a plain -1.
bool CDLNABrowser::CannotSearch(const QString& uuid, int errorCode, int waitMs, const upnp::Abort* abort)
{
    // 708: the criteria are not supported; 501: the server fails every
    // Search (gerbera, which reports no search capabilities, answers so).
    if (errorCode == 501 || errorCode == 708)
        return true;
    QString capabilities;
    // capabilities starts out empty, so the success test has to come first: without it a failed
    // query would look like a server that cannot search.
    return upnp::MediaBrowser::searchCapabilitiesSync(*m_controlPoint, uuid, capabilities, waitMs, abort)
        == upnp::MediaBrowser::kResultSuccess
        && capabilities.isEmpty();
}

QString CDLNABrowser::GetObjectMetadata(const QString& uuid, const QString& objectId, int waitMs)
{
    if (!FindMediaServer(uuid))
        return QStringLiteral("Server has gone away");
    upnp::MediaBrowser::Page page;
    const int result = upnp::MediaBrowser::browseSync(*m_controlPoint, uuid, objectId, true, 0, QString(), page, waitMs);
    if (result != upnp::MediaBrowser::kResultSuccess)
        return QStringLiteral("Timeout");
    return page.responseText.isEmpty() ? QStringLiteral("Empty") : page.responseText;
}

int CDLNABrowser::GetObject(const QString& uuid, const QString& objectId, KNDLNAMediaItemPtr& item,
                            const QString& serverAddress, int waitMs, const upnp::Abort* abort, QString* updateID)
{
    // Cleared first, so that each result other than 1 leaves item null.
    item.reset();
    if (!FindMediaServer(uuid))
        return -1;
    upnp::MediaBrowser::Page page;
    const int result = upnp::MediaBrowser::browseSync(*m_controlPoint, uuid, objectId, true, 0, QString(), page, waitMs,
                                                      abort);
    // Only a refusal with 701 says that the object is gone. A timeout or another fault proves
    // nothing about it and must stay distinct, hence -1.
    if (result != upnp::MediaBrowser::kResultSuccess)
        return page.refused && page.errorCode == kNoSuchObject ? 0 : -1;
    if (updateID)
        *updateID = page.updateID;
    // An answer that describes some other object counts as not having the one asked for.
    for (const upnp::MediaObject& object : std::as_const(page.objects)) {
        if (object.id != objectId)
            continue;
        item = KNContentAnalyzer::analyze(object, serverAddress);
        return item ? 1 : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Renderer actions

void CDLNABrowser::deliverFailure(ResultKind kind, const KDDLNACompletionToken& token)
{
    // The values match what runBlock passes for a failed answer. The facade posts them to the main
    // queue, so the block does not run inside the command call.
    switch (kind) {
    case ResultKind::Bool:
        m_facade->controllerCommandBoolResult(false, token);
        break;
    case ResultKind::Int:
        m_facade->controllerCommandIntResult(-1, token);
        break;
    case ResultKind::IntPair:
        m_facade->controllerCommandIntResult(-1, -1, token);
        break;
    case ResultKind::String:
        m_facade->controllerCommandStringResult(QString(), token);
        break;
    }
}

// Hands the answer of a renderer action to the caller's block of `kind`.
void CDLNABrowser::runBlock(ResultKind kind, const upnp::ActionResult& result, const KDDLNACompletion& token)
{
    // Needs only the token and no member, so it still works when the adapter is gone.
    // rendererAction sees to it that this runs on the main thread.
    switch (kind) {
    case ResultKind::Bool:
        if (token.boolBlock)
            token.boolBlock(result.ok);
        break;
    case ResultKind::Int:
        if (token.intBlock) {
            bool ok = false;
            const int value = result.arguments.value(QStringLiteral("CurrentVolume")).trimmed().toInt(&ok);
            // A missing or non-numeric CurrentVolume becomes -1 like a failed action; " 35 "
            // becomes 35.
            token.intBlock(result.ok && ok ? value : -1);
        }
        break;
    case ResultKind::IntPair:
        if (!token.intPairBlock)
            break;
        if (!result.ok) {
            token.intPairBlock(-1, -1);
            break;
        }
        // Negative parse results are raised to 0, because -1 stands for a failed action.
        token.intPairBlock(std::max(0, upnp::parseDuration(result.arguments.value(QStringLiteral("RelTime")))),
                           std::max(0, upnp::parseDuration(result.arguments.value(QStringLiteral("TrackDuration")))));
        break;
    case ResultKind::String:
        if (token.stringBlock)
            token.stringBlock(result.ok ? result.arguments.value(QStringLiteral("CurrentTransportState")) : QString());
        break;
    }
}

// A null token means that no one waits for the result: the action is still sent and its answer
// dropped. Otherwise the token is served either by deliverFailure, when nothing was sent, or by
// runBlock with the answer.
void CDLNABrowser::rendererAction(const QString& uuid, const QString& serviceType, const QString& action,
                                  const upnp::ActionArguments& arguments, ResultKind kind, KDDLNACompletionToken token)
{
    const auto device = m_controlPoint->findDevice(uuid);
    if (!device || !device->deviceType.startsWith(kMediaRenderer)) {
        deliverFailure(kind, token);
        return;
    }
    // Commands from the main thread are sent from there and answered there,
    // with no turn through the control point's thread: a user's Next is a
    // chain of them, each waiting for the one before.
    const bool here = foundation::Dispatch::isMainThread();
    // Captures values and not the adapter, since the answer may come after its destruction; the
    // shared token keeps the caller's block alive until then.
    const auto done = [kind, token, here](const upnp::ActionResult& result) {
        if (!token)
            return;
        if (here)
            runBlock(kind, result, *token);
        else
            foundation::Dispatch::mainAsync([kind, token, result] { runBlock(kind, result, *token); });
    };
    // A false return has to mean that done will not be called, otherwise the block would run
    // twice.
    const bool issued = here ? m_controlPoint->invokeActionHere(uuid, serviceType, action, arguments, done)
                             : m_controlPoint->invokeAction(uuid, serviceType, action, arguments, done);
    if (!issued)
        deliverFailure(kind, token);
}

void CDLNABrowser::RendererSetUri(const QString& uuid, const QString& uri, const QString& metadata,
                                  KDDLNACompletionToken token)
{
    rendererAction(uuid, kAVTransport, QStringLiteral("SetAVTransportURI"),
                   {{kInstance, QStringLiteral("0")}, {QStringLiteral("CurrentURI"), uri},
                    {QStringLiteral("CurrentURIMetaData"), metadata}},
                   ResultKind::Bool, std::move(token));
}

void CDLNABrowser::RendererPlay(const QString& uuid, KDDLNACompletionToken token)
{
    rendererAction(uuid, kAVTransport, QStringLiteral("Play"),
                   {{kInstance, QStringLiteral("0")}, {QStringLiteral("Speed"), QStringLiteral("1")}}, ResultKind::Bool,
                   std::move(token));
}

void CDLNABrowser::RendererPause(const QString& uuid, KDDLNACompletionToken token)
{
    rendererAction(uuid, kAVTransport, QStringLiteral("Pause"), {{kInstance, QStringLiteral("0")}}, ResultKind::Bool,
                   std::move(token));
}

QString CDLNABrowser::seekTarget(qint32 seconds)
{
    // 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 5 seconds, so "1:02:05". The value is
    // expected not to be negative.
    const qint32 hours = seconds / 3600;
    const qint32 minutes = seconds / 60 - 60 * hours;
    return QString::asprintf("%d:%.2d:%.2d", hours, minutes, seconds % 60);
}

void CDLNABrowser::RendererSeek(const QString& uuid, qint32 seconds, KDDLNACompletionToken token)
{
    // REL_TIME counts from the start of the current track, so seconds is a position and not an
    // offset from the present one.
    rendererAction(uuid, kAVTransport, QStringLiteral("Seek"),
                   {{kInstance, QStringLiteral("0")}, {QStringLiteral("Unit"), QStringLiteral("REL_TIME")},
                    {QStringLiteral("Target"), seekTarget(seconds)}},
                   ResultKind::Bool, std::move(token));
}

void CDLNABrowser::RendererStop(const QString& uuid, KDDLNACompletionToken token)
{
    rendererAction(uuid, kAVTransport, QStringLiteral("Stop"), {{kInstance, QStringLiteral("0")}}, ResultKind::Bool,
                   std::move(token));
}

void CDLNABrowser::RendererGetPositionInfo(const QString& uuid, KDDLNACompletionToken token)
{
    rendererAction(uuid, kAVTransport, QStringLiteral("GetPositionInfo"), {{kInstance, QStringLiteral("0")}},
                   ResultKind::IntPair, std::move(token));
}

void CDLNABrowser::RendererGetTransportInfo(const QString& uuid, KDDLNACompletionToken token)
{
    // The caller gets the renderer's own word, such as "PLAYING", while events carry the number
    // from stateCodeOf.
    rendererAction(uuid, kAVTransport, QStringLiteral("GetTransportInfo"), {{kInstance, QStringLiteral("0")}},
                   ResultKind::String, std::move(token));
}

void CDLNABrowser::RendererGetVolume(const QString& uuid, KDDLNACompletionToken token)
{
    rendererAction(uuid, kRenderingControl, QStringLiteral("GetVolume"),
                   {{kInstance, QStringLiteral("0")}, {QStringLiteral("Channel"), QStringLiteral("Master")}},
                   ResultKind::Int, std::move(token));
}

void CDLNABrowser::RendererSetVolume(const QString& uuid, qint32 volume, KDDLNACompletionToken token)
{
    // The volume is sent as given; keeping it within the renderer's range is up to the caller.
    rendererAction(uuid, kRenderingControl, QStringLiteral("SetVolume"),
                   {{kInstance, QStringLiteral("0")}, {QStringLiteral("Channel"), QStringLiteral("Master")},
                    {QStringLiteral("DesiredVolume"), QString::number(volume)}},
                   ResultKind::Bool, std::move(token));
}

// ---------------------------------------------------------------------------
// Devices and events (control point thread)

std::optional<QSet<QString>> CDLNABrowser::mimeTypesOfSinks(const QString& sinks)
{
    // "http-get:*:audio/mpeg:*,http-get:*:audio/flac:*" gives both types. An empty set means that
    // no entry was usable, which is different from nullopt, no restriction.
    QSet<QString> mimeTypes;
    for (const QString& raw : sinks.split(QLatin1Char(','))) {
        const QString sink = raw.trimmed();
        if (sink == QLatin1String("*"))
            return std::nullopt;
        const QStringList fields = sink.split(QLatin1Char(':'));
        if (fields.size() != 4)
            continue;
        // "http-get:*:*:*" names no type either: it takes everything.
        if (fields[2] == QLatin1String("*"))
            return std::nullopt;
        mimeTypes.insert(fields[2]);
    }
    return mimeTypes;
}

qint32 CDLNABrowser::stateCodeOf(const QString& state)
{
    // The match is exact; PAUSED_PLAYBACK and words a vendor adds end up as StateOther.
    if (state == QLatin1String("STOPPED") || state == QLatin1String("NO_MEDIA_PRESENT"))
        return KDDLNARendererEvents::StateStopped;
    if (state == QLatin1String("TRANSITIONING"))
        return KDDLNARendererEvents::StateTransitioning;
    if (state == QLatin1String("PLAYING"))
        return KDDLNARendererEvents::StatePlaying;
    return KDDLNARendererEvents::StateOther;
}

void CDLNABrowser::deviceAdded(const upnp::DeviceInfo& device)
{
    if (device.deviceType.startsWith(kMediaServer)) {
        // Announced before the query below is sent, because addSortCapabilities ignores a uuid
        // that is not in the facade's list.
        m_facade->addServer(device.uuid, device.friendlyName, device.iconUrl, device.descriptionUrl.toString());
        KDDLNABrowser* facade = m_facade;
        const QString uuid = device.uuid;
        m_controlPoint->invokeAction(uuid, kContentDirectory, QStringLiteral("GetSortCapabilities"), {},
                                     [facade, uuid](const upnp::ActionResult& result) {
                                         if (result.ok && result.arguments.contains(QStringLiteral("SortCaps")))
                                             facade->addSortCapabilities(result.arguments.value(QStringLiteral("SortCaps")),
                                                                         uuid);
                                     });
        return;
    }
    if (!device.deviceType.startsWith(kMediaRenderer))
        return;
    const QString uuid = device.uuid;
    const QString name = device.friendlyName;
    const QString icon = device.iconUrl;
    foundation::Dispatch::mainAsync([uuid, name, icon] {
        if (const auto& added = KDDLNAHooks::rendererEvents().added)
            added(uuid, name, icon.isEmpty() ? QString() : icon);
    });
    m_controlPoint->subscribe(uuid, kAVTransport);
    m_controlPoint->invokeAction(uuid, kConnectionManager, QStringLiteral("GetProtocolInfo"), {},
                                 [uuid](const upnp::ActionResult& result) {
                                     const QString sinks = result.arguments.value(QStringLiteral("Sink"));
                                     // mimeTypesOfSinks would turn an empty list into an empty
                                     // set, as if the renderer accepted nothing; without an update
                                     // its types simply stay unreported.
                                     if (!result.ok || sinks.trimmed().isEmpty())
                                         return;
                                     const auto mimeTypes = mimeTypesOfSinks(sinks);
                                     foundation::Dispatch::mainAsync([uuid, mimeTypes] {
                                         if (const auto& update = KDDLNAHooks::rendererEvents().mimeTypes)
                                             update(mimeTypes, uuid);
                                     });
                                 });
}

void CDLNABrowser::deviceRemoved(const upnp::DeviceInfo& device)
{
    if (device.deviceType.startsWith(kMediaServer)) {
        m_facade->removeServer(device.uuid);
    } else if (device.deviceType.startsWith(kMediaRenderer)) {
        const QString uuid = device.uuid;
        foundation::Dispatch::mainAsync([uuid] {
            // The handler is looked up when the lambda runs, so one registered or cleared in the
            // meantime is respected.
            if (const auto& removed = KDDLNAHooks::rendererEvents().removed)
                removed(uuid);
        });
    }
}

void CDLNABrowser::stateVariablesChanged(const QString& uuid, const QString&, const upnp::StateVariables& variables)
{
    // Only TransportState is passed on; other variables of the event are skipped. The service name
    // is not needed, since only AVTransport is subscribed to.
    for (const auto& [name, value] : variables) {
        if (name != QLatin1String("TransportState"))
            continue;
        const qint32 code = stateCodeOf(value);
        foundation::Dispatch::mainAsync([uuid, code] {
            if (const auto& changed = KDDLNAHooks::rendererEvents().stateChanged)
                changed(code, uuid);
        });
    }
}
