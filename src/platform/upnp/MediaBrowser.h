#pragma once

#include "platform/upnp/Didl.h"

#include <QList>
#include <QString>

namespace upnp {

class Abort;
class ControlPoint;

// One page of a ContentDirectory, read synchronously: the calling thread
// (never the control point's own) waits for the answer for at most
// `timeoutMs`, or until `abort` (when given) is aborted.
namespace MediaBrowser {

constexpr int kResultSuccess = 0;
constexpr int kResultFailure = -1;
constexpr int kResultInvalidParameters = -20000;
constexpr int kResultTimeout = -20012;

constexpr int kPageSize = 30;
constexpr int kWaitMs = 30000;
// The properties asked for in pages of children and search results.
QString pageFilter();

struct Page {
    QList<MediaObject> objects;
    qint64 total = 0;       // TotalMatches
    QString updateID;       // UpdateID: the container's (or the server's) update id, as given
    QString responseText;   // see browseSync / searchSync
    bool refused = false;   // on failure: the device answered the action with an error
    int errorCode = 0;      // the UPnP error code of the device's fault, 0 without one
};

// Browse of `objectId`: with `metadata` the object itself (BrowseMetadata,
// RequestedCount 1, Filter "*"), else its children from `start`
// (BrowseDirectChildren, RequestedCount 30, the page filter). The response
// text is handed out on failure (empty when no answer arrived) and, for
// metadata, on success when TotalMatches is exactly 1.
int browseSync(ControlPoint& controlPoint, const QString& uuid, const QString& objectId, bool metadata, quint32 start,
               const QString& sortCriteria, Page& page, int timeoutMs = kWaitMs, const Abort* abort = nullptr);

// Search in `containerId`; the response text only on failure.
int searchSync(ControlPoint& controlPoint, const QString& uuid, const QString& containerId,
               const QString& searchCriteria, quint32 start, const QString& sortCriteria, Page& page,
               int timeoutMs = kWaitMs, const Abort* abort = nullptr);

// The device's SearchCaps (GetSearchCapabilities), "" when it can search
// by nothing.
int searchCapabilitiesSync(ControlPoint& controlPoint, const QString& uuid, QString& capabilities,
                           int timeoutMs = kWaitMs, const Abort* abort = nullptr);

} // namespace MediaBrowser

} // namespace upnp
