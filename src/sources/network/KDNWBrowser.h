#pragma once

#include <QString>

// The local-network probe. On a phone the platform asks the user whether the
// application may use the local network and offers no direct query of the
// answer, so the probe infers it from a browse for SMB services. A Linux
// desktop has no such permission: local-network access is always granted,
// so the probe starts and stays "available", runs no browse and posts
// nothing. The setter remains the one place a change would be reported
// from: a value that differs from the current one posts
// "nwBrowserStateChangedNotification" (no object) on the default
// notification centre; the same value posts nothing. Created once for the
// process on first use (the launch creates it). Main thread only.
class KDNWBrowser {
public:
    static KDNWBrowser& shared();
    // Whether the shared probe exists (does not create it).
    static bool hasShared();
    // Tests: drops the shared probe.
    static void resetShared();

    static QString nwBrowserStateChangedNotification(); // "nwBrowserStateChangedNotification"

    bool networkAccessAvailable() const { return m_networkAccessAvailable; }
    void setNetworkAccessAvailable(bool available);

    ~KDNWBrowser();
    KDNWBrowser(const KDNWBrowser&) = delete;
    KDNWBrowser& operator=(const KDNWBrowser&) = delete;

private:
    KDNWBrowser();

    bool m_networkAccessAvailable = true;
};
