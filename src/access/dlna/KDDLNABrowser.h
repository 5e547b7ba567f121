#pragma once

#include "access/dlna/KNDLNAMediaItem.h"
#include "access/dlna/KNDLNAMediaServer.h"
#include "platform/foundation/Dispatch.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class CDLNABrowser;
class KDDLNABrowser;
class KNCoverArt;
class KNDLNACache;
namespace upnp {
class Abort;
class ControlPoint;
}

// The completion a renderer command hands through the adapter: exactly one
// of the blocks is set (or none, when the caller gave no completion).
struct KDDLNACompletion {
    std::function<void(bool)> boolBlock;
    std::function<void(int)> intBlock;
    std::function<void(int, int)> intPairBlock;
    std::function<void(const QString&)> stringBlock;
};
using KDDLNACompletionToken = std::shared_ptr<KDDLNACompletion>;

// Sorting flags of media servers (KNDLNAMediaServer::sortCapabilities).
enum KDDLNASortFlags : qint32 {
    KDDLNASortTitle = 2,
    KDDLNASortAlbum = 4,
    KDDLNASortArtist = 8,
    KDDLNASortTrackNumber = 16,
    KDDLNASortDate = 32,
    KDDLNASortAll = 62,
};

// The process's door to UPnP/DLNA: owns the control point and its adapter,
// keeps the media servers online (main thread only, in order of arrival),
// remembers the servers seen (KNDLNACache), brings manual and remembered
// servers in by their description addresses (the manual ones are those of
// KDDLNAHooks::fakeServers()), reads pages and metadata, and
// sends renderer commands.
//
// Created on first use through shared(); after that first creation every
// later launch creates it at once (initShared). Creating it starts the
// control point, which searches for root devices at once and every 50 s.
//
// Threads: lookups, notifications and server changes happen on the main
// thread. browse() and getMetadataForObject() block for up to the blocking
// time limit (30 s) and are called off the main thread. Renderer commands
// return at once; each completion runs once, on the main thread.
class KDDLNABrowser {
public:
    // "KDDLNABrowserInited": set once the browser was created in any run.
    static QString initedKey();

    // Creates the shared browser when the flag is set; otherwise nothing.
    static void initShared();
    // The one browser, created on first use; right after creating it sets
    // the flag in the user defaults and synchronises them.
    static KDDLNABrowser& shared();
    // Whether the shared browser exists (does not create it).
    static bool hasShared();
    // Drops the shared browser (the program's end, tests).
    static void resetShared();

    // The longest a page or metadata read waits (30000 ms unless set).
    static void setBlockingTimeLimit(int milliseconds);
    static int blockingTimeLimit();

    ~KDDLNABrowser();
    KDDLNABrowser(const KDDLNABrowser&) = delete;
    KDDLNABrowser& operator=(const KDDLNABrowser&) = delete;

    static QString serverAddedNotification();   // "KDDLNABrowserServerAddedNotification"
    static QString serverRemovedNotification(); // "KDDLNABrowserServerRemovedNotification"

    // --- Servers (main thread)
    QList<KNDLNAMediaServerPtr> mediaServers() const { return m_servers; }
    // Forgets every device, searches again, then re-injects manual and
    // remembered servers.
    void refresh();
    // Searches again and re-injects manual and remembered servers (which do
    // not answer searches, so that only this brings back one that left).
    void softRefresh();
    // 2 seconds from now, inspects the description address of every manual
    // server, then of every remembered one (lists as they are now).
    void addFakeServers();

    std::shared_ptr<KNCoverArt> coverForServerWithName(const QString& name) const;
    QString uuidForServerWithName(const QString& name) const;
    bool isOnlineServerWithUUID(const QString& uuid) const;
    QString nameForServerWithUUID(const QString& uuid) const;
    QString ipAddressForServerWithUUID(const QString& uuid) const;
    qint32 sortCapabilitiesForServerWithUUID(const QString& uuid) const;
    KNDLNACache& dlnaCache() { return *m_cache; }

    // --- Content (blocking; never on the main thread)
    // What browse() returns when the server answered a search saying that
    // it cannot search (nothing a retry changes).
    static constexpr qint32 kBrowseCannotSearch = -2;

    // One page of `folder` from `*start`: a search for titles containing
    // `search` when it is not null (an empty text searches with empty
    // criteria), else a browse. Objects still to come, 0 when done, -1 with
    // `error` set, or kBrowseCannotSearch (with `error` set). Aborting
    // `abort` ends the wait at once with -1 and closes the request's
    // connection. `updateID`, when given, takes the page's UpdateID (the
    // container's update id, or the server's; "" when the answer has none).
    qint32 browse(const QString& uuid, const QString& folder, const QString& sort, const QString& search,
                  qint32* start, QList<KNDLNAMediaItemPtr>& items, QString& error, const QString& ip,
                  const upnp::Abort* abort = nullptr, QString* updateID = nullptr);
    QString getMetadataForObject(const QString& objectID, const QString& server);
    // What a server says of one object now (BrowseMetadata).
    enum class ObjectAnswer { found, noSuchObject, noAnswer };
    // `item` is set when found; noSuchObject when the server says it has no
    // object of that id; noAnswer on any other failure. `updateID`, when
    // given, takes the UpdateID of any answer (for a container, its update
    // id as a page of its children gives it).
    ObjectAnswer objectWithID(const QString& uuid, const QString& objectID, KNDLNAMediaItemPtr& item,
                              const QString& ip, const upnp::Abort* abort = nullptr, QString* updateID = nullptr);
    // `dc:title contains "TEXT"` with backslash and double quote escaped.
    static QString searchCriteriaForText(const QString& text);
    // The sorting flags of a ContentDirectory sort capabilities answer.
    static qint32 sortFlagsOfCapabilities(const QString& capabilities);

    // --- Renderer commands (completion may be empty; runs once on the main thread)
    void open(const QString& uuid, const QString& url, const QString& didl, std::function<void(bool)> completion);
    void play(const QString& uuid, std::function<void(bool)> completion);
    void pause(const QString& uuid, std::function<void(bool)> completion);
    void seek(const QString& uuid, qint32 time, std::function<void(bool)> completion);
    void stop(const QString& uuid, std::function<void(bool)> completion);
    void getPositionInfo(const QString& uuid, std::function<void(int, int)> completion);
    void getTransportInfo(const QString& uuid, std::function<void(const QString&)> completion);
    void getVolume(const QString& uuid, std::function<void(int)> completion);
    void setVolume(const QString& uuid, qint32 volume, std::function<void(bool)> completion);

    // --- Entries for the adapter (any thread)
    void addServer(const QString& uuid, const QString& name, const QString& icon, const QString& descriptionUrl);
    void removeServer(const QString& uuid);
    void addSortCapabilities(const QString& capabilities, const QString& uuid);
    void controllerCommandBoolResult(bool result, const KDDLNACompletionToken& token);
    void controllerCommandIntResult(int result, const KDDLNACompletionToken& token);
    void controllerCommandIntResult(int result, int result2, const KDDLNACompletionToken& token);
    void controllerCommandStringResult(const QString& result, const KDDLNACompletionToken& token);

private:
    KDDLNABrowser();
    KNDLNAMediaServerPtr serverWithUUID(const QString& uuid) const;
    // Runs `fn` on the main thread while this browser is still the shared one.
    void onMain(std::function<void()> fn);

    std::shared_ptr<upnp::ControlPoint> m_controlPoint;
    std::unique_ptr<CDLNABrowser> m_browser;
    std::unique_ptr<KNDLNACache> m_cache;
    QList<KNDLNAMediaServerPtr> m_servers;
    QList<foundation::Dispatch::DelayedCall> m_injections;
    quint64 m_generation;
};
