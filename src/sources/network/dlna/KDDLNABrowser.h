#pragma once

#include "sources/network/dlna/KNDLNAMediaServer.h"

#include <QList>
#include <QString>

#include <memory>

namespace upnp {
class ControlPoint;
}

// The browser of the media servers on the local network, built on the UPnP
// control point. Created on first use through shared(); after that first
// creation every later launch creates it at once (initShared), so that it
// listens from the start. Creating it sends nothing; softRefresh() searches.
// Main thread only.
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
    // Tests: drops the shared browser.
    static void resetShared();

    ~KDDLNABrowser();
    KDDLNABrowser(const KDDLNABrowser&) = delete;
    KDDLNABrowser& operator=(const KDDLNABrowser&) = delete;

    // Two SSDP searches, "upnp:rootdevice" then
    // "urn:schemas-upnp-org:device:MediaServer:1", each with a maximum wait
    // of 5 seconds.
    void softRefresh();

    upnp::ControlPoint& controlPoint() { return *m_controlPoint; }

    static QString serverAddedNotification();   // "KDDLNABrowserServerAddedNotification"
    static QString serverRemovedNotification(); // "KDDLNABrowserServerRemovedNotification"

    // The media servers found so far, in the order found.
    QList<KNDLNAMediaServerPtr> mediaServers() const { return m_servers; }
    // A server found: appended and announced with
    // "KDDLNABrowserServerAddedNotification" (value: the server).
    void addServer(const KNDLNAMediaServerPtr& server);
    // A server gone: removed and announced with
    // "KDDLNABrowserServerRemovedNotification" (value: its UUID).
    void removeServerWithUUID(const QString& uuid);
    // The cover of the first server with exactly that friendly name; nullptr
    // when none is listed.
    std::shared_ptr<KNCoverArt> coverForServerWithName(const QString& name) const;

private:
    KDDLNABrowser();

    std::unique_ptr<upnp::ControlPoint> m_controlPoint;
    QList<KNDLNAMediaServerPtr> m_servers;
};
