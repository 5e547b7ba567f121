#pragma once

#include "access/dlna/KNDLNAMediaItem.h"
#include "platform/upnp/ControlPoint.h"

#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class KDDLNABrowser;
struct KDDLNACompletion;
using KDDLNACompletionToken = std::shared_ptr<KDDLNACompletion>;

// The one place where the program meets the UPnP control point: media
// servers and renderers arrive and leave through it, it reads pages and
// metadata of ContentDirectory containers, and it calls the AVTransport,
// RenderingControl and ConnectionManager actions of renderers.
//
// Listener calls come on the control point's thread; the adapter only reads
// the device records there and hands everything that touches a model object
// to the main thread (the facade's entries do so themselves; renderers go to
// the renderer events of KDDLNAHooks, if any are registered). BrowsePage and
// GetObjectMetadata block their caller; renderer operations return at once
// and deliver their result, once, through the facade's result entries (also
// at once when the renderer is unknown or the action cannot be issued).
class CDLNABrowser : public upnp::ControlPointListener {
public:
    // Starts the control point with the adapter as its listener.
    CDLNABrowser(std::shared_ptr<upnp::ControlPoint> controlPoint, KDDLNABrowser* facade);
    ~CDLNABrowser() override;

    // Two searches: "upnp:rootdevice", then
    // "urn:schemas-upnp-org:device:MediaServer:1" (MX 5).
    void SendSearches();
    std::optional<upnp::DeviceInfo> FindMediaServer(const QString& uuid) const;

    // What BrowsePage returns for a Search the server refused because it
    // cannot search: it answered with UPnP error 501 or 708, or it answered
    // with another error and reports no search capabilities.
    static constexpr int kCannotSearch = -2;

    // One page of `containerId` from `start` (advanced past the objects
    // returned): a Search when `searchCriteria` is not null (also when
    // empty), else a Browse. Returns the number of objects still to come, 0
    // when the container is complete, -1 with `error` set, or kCannotSearch
    // (also with `error` set). Blocks for at most `waitMs`, twice that when a
    // refused Search makes it ask for the search capabilities, and returns
    // -1 at once once `abort` (when given) is aborted. `updateID`, when
    // given, takes the answer's UpdateID ("" when it has none).
    int BrowsePage(const QString& uuid, const QString& containerId, const QString& sortCriteria,
                   const QString& searchCriteria, quint32& start, QList<KNDLNAMediaItemPtr>& items, QString& error,
                   const QString& serverAddress, int waitMs, const upnp::Abort* abort = nullptr,
                   QString* updateID = nullptr);
    // The raw answer to a metadata browse of one object; never empty.
    QString GetObjectMetadata(const QString& uuid, const QString& objectId, int waitMs);
    // The object `objectId` as the server describes it now (BrowseMetadata):
    // 1 with `item` set, 0 when the server says it has no such object (UPnP
    // error 701, or an answer without the object), -1 when no answer came.
    // `updateID`, when given, takes the UpdateID of any answer.
    int GetObject(const QString& uuid, const QString& objectId, KNDLNAMediaItemPtr& item, const QString& serverAddress,
                  int waitMs, const upnp::Abort* abort, QString* updateID = nullptr);

    void RendererSetUri(const QString& uuid, const QString& uri, const QString& metadata, KDDLNACompletionToken token);
    void RendererPlay(const QString& uuid, KDDLNACompletionToken token);
    void RendererPause(const QString& uuid, KDDLNACompletionToken token);
    void RendererSeek(const QString& uuid, qint32 seconds, KDDLNACompletionToken token);
    void RendererStop(const QString& uuid, KDDLNACompletionToken token);
    void RendererGetPositionInfo(const QString& uuid, KDDLNACompletionToken token);
    void RendererGetTransportInfo(const QString& uuid, KDDLNACompletionToken token);
    void RendererGetVolume(const QString& uuid, KDDLNACompletionToken token);
    void RendererSetVolume(const QString& uuid, qint32 volume, KDDLNACompletionToken token);

    // The MIME types of a renderer's sink list: every third field of a
    // four-field entry, in order, until an entry that accepts everything
    // ("*", or "http-get:*:*:*"), which gives none at all (no restriction).
    static std::optional<QSet<QString>> mimeTypesOfSinks(const QString& sinks);
    // "STOPPED"/"NO_MEDIA_PRESENT" 0, "TRANSITIONING" 1, "PLAYING" 2, else 3.
    static qint32 stateCodeOf(const QString& transportState);
    // "H:MM:SS" of a number of seconds (hours without leading zero).
    static QString seekTarget(qint32 seconds);

    // upnp::ControlPointListener
    void deviceAdded(const upnp::DeviceInfo& device) override;
    void deviceRemoved(const upnp::DeviceInfo& device) override;
    void stateVariablesChanged(const QString& uuid, const QString& serviceType,
                               const upnp::StateVariables& variables) override;

private:
    // Whether a refused Search (`errorCode` 0 without a UPnP fault) means
    // that the server cannot search at all.
    bool CannotSearch(const QString& uuid, int errorCode, int waitMs, const upnp::Abort* abort);

    enum class ResultKind { Bool, Int, IntPair, String };
    void rendererAction(const QString& uuid, const QString& serviceType, const QString& action,
                        const upnp::ActionArguments& arguments, ResultKind kind, KDDLNACompletionToken token);
    void deliverFailure(ResultKind kind, const KDDLNACompletionToken& token);
    static void runBlock(ResultKind kind, const upnp::ActionResult& result, const KDDLNACompletion& token);

    std::shared_ptr<upnp::ControlPoint> m_controlPoint;
    KDDLNABrowser* m_facade;
};
