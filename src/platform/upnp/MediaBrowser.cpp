/*
 * Asks a device's ContentDirectory service for pages of objects and for its search capabilities,
 * through ControlPoint::invokeActionSync(). browseSync() and searchSync() only build the argument
 * list; run() sends it, sorts the outcome into success, timeout or failure, and fills the caller's
 * Page. No state is kept between calls, so a caller pages through a container by passing a new
 * start index each time. An abort has no result code of its own.
 */
#include "platform/upnp/MediaBrowser.h"

#include "platform/upnp/ControlPoint.h"

namespace upnp {

namespace MediaBrowser {

namespace {

const QString kContentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:");

// Only Metadata changes what run() does; Browse and Search take the same path.
enum class Kind { Browse, Metadata, Search };

int run(ControlPoint& controlPoint, const QString& uuid, const QString& action, const ActionArguments& arguments,
        Kind kind, Page& page, int timeoutMs, const Abort* abort)
{
    // Cleared before the call, so a failure can't leave objects from an earlier page behind.
    page = Page();
    const ActionResult result =
        controlPoint.invokeActionSync(uuid, kContentDirectory, action, arguments, timeoutMs, abort);
    if (!result.issued)
        return kResultFailure;
    if (result.timedOut)
        return kResultTimeout;
    // Prefers the device's own answer text over the error description. An HTTP status such as 500
    // marks the page as refused; 0 does not, which tells a device's refusal from a failed
    // exchange.
    if (!result.ok) {
        page.responseText = !result.responseText.isEmpty() ? QString::fromUtf8(result.responseText)
                                                            : result.errorDescription;
        page.refused = result.httpStatus > 0;
        page.errorCode = result.errorCode;
        return kResultFailure;
    }
    QString error;
    // An action that succeeded still counts as failed when its DIDL-Lite can't be parsed; the
    // parser's reason then goes into responseText.
    auto objects = parseDidl(result.arguments.value(QStringLiteral("Result")), &error);
    if (!objects) {
        page.responseText = QStringLiteral("Invalid DIDL-Lite: %1").arg(error);
        return kResultFailure;
    }
    bool ok = false;
    const qint64 total = result.arguments.value(QStringLiteral("TotalMatches")).trimmed().toLongLong(&ok);
    // The device's own count of matches, not the number of objects in this page. A missing or
    // unreadable number gives 0, even when objects came along.
    page.total = ok ? total : 0;
    page.updateID = result.arguments.value(QStringLiteral("UpdateID")).trimmed();
    page.objects = std::move(*objects);
    // The raw answer is kept only for metadata that matched exactly one object.
    if (kind == Kind::Metadata && page.total == 1)
        page.responseText = QString::fromUtf8(result.responseText);
    return kResultSuccess;
}

} // namespace

QString pageFilter()
{
    return QStringLiteral("dc:date,upnp:genre,res,res@duration,res@resolution,res@size,upnp:albumArtURI,"
                          "upnp:originalTrackNumber,upnp:album,upnp:artist,upnp:author,searchable,childCount,"
                          "sec:CaptionInfoEx,pv:subtitleFileType,res@pv:subtitleFileUri,pv:subtitlefile");
}

int browseSync(ControlPoint& controlPoint, const QString& uuid, const QString& objectId, bool metadata, quint32 start,
               const QString& sortCriteria, Page& page, int timeoutMs, const Abort* abort)
{
    // Metadata concerns the object itself, so one result with every property ("*") is requested;
    // children come kPageSize at a time with the shorter filter. The start index and sort criteria
    // are sent as given in both modes.
    const ActionArguments arguments = {
        {QStringLiteral("ObjectID"), objectId},
        {QStringLiteral("BrowseFlag"), metadata ? QStringLiteral("BrowseMetadata") : QStringLiteral("BrowseDirectChildren")},
        {QStringLiteral("Filter"), metadata ? QStringLiteral("*") : pageFilter()},
        {QStringLiteral("StartingIndex"), QString::number(start)},
        {QStringLiteral("RequestedCount"), QString::number(metadata ? 1 : kPageSize)},
        {QStringLiteral("SortCriteria"), sortCriteria},
    };
    return run(controlPoint, uuid, QStringLiteral("Browse"), arguments, metadata ? Kind::Metadata : Kind::Browse, page,
               timeoutMs, abort);
}

int searchSync(ControlPoint& controlPoint, const QString& uuid, const QString& containerId,
               const QString& searchCriteria, quint32 start, const QString& sortCriteria, Page& page, int timeoutMs,
               const Abort* abort)
{
    const ActionArguments arguments = {
        {QStringLiteral("ContainerID"), containerId},
        {QStringLiteral("SearchCriteria"), searchCriteria},
        {QStringLiteral("Filter"), pageFilter()},
        {QStringLiteral("StartingIndex"), QString::number(start)},
        {QStringLiteral("RequestedCount"), QString::number(kPageSize)},
        {QStringLiteral("SortCriteria"), sortCriteria},
    };
    return run(controlPoint, uuid, QStringLiteral("Search"), arguments, Kind::Search, page, timeoutMs, abort);
}

int searchCapabilitiesSync(ControlPoint& controlPoint, const QString& uuid, QString& capabilities, int timeoutMs,
                           const Abort* abort)
{
    const ActionResult result = controlPoint.invokeActionSync(uuid, kContentDirectory,
                                                              QStringLiteral("GetSearchCapabilities"), {}, timeoutMs,
                                                              abort);
    // On failure capabilities keeps the value the caller passed in.
    if (!result.issued || !result.ok)
        return result.timedOut ? kResultTimeout : kResultFailure;
    capabilities = result.arguments.value(QStringLiteral("SearchCaps")).trimmed();
    return kResultSuccess;
}

} // namespace MediaBrowser

} // namespace upnp
