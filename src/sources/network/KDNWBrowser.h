#pragma once

// The local-network probe: on a phone, browsing the local network is what
// asks the user for local-network access. On Linux that access is always
// granted, so the probe has nothing to ask. Created once for the process on
// first use (the launch creates it). Main thread only.
class KDNWBrowser {
public:
    static KDNWBrowser& shared();
    // Whether the shared probe exists (does not create it).
    static bool hasShared();
    // Tests: drops the shared probe.
    static void resetShared();

    ~KDNWBrowser();
    KDNWBrowser(const KDNWBrowser&) = delete;
    KDNWBrowser& operator=(const KDNWBrowser&) = delete;

private:
    KDNWBrowser();
};
