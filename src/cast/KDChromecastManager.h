#pragma once

#include <QString>

// The Google Cast device manager. Created on first use through shared();
// after that first creation every later launch creates it at once
// (initShared). Main thread only.
class KDChromecastManager {
public:
    // "KDChromecastManagerInited": set once the manager was created in any run.
    static QString initedKey();

    // Creates the shared manager when the flag is set; otherwise nothing.
    static void initShared();
    // The one manager. On first use sets the flag in the user defaults and
    // synchronises them, then creates the manager.
    static KDChromecastManager& shared();
    // Whether the shared manager exists (does not create it).
    static bool hasShared();
    // Tests: drops the shared manager.
    static void resetShared();

    ~KDChromecastManager();
    KDChromecastManager(const KDChromecastManager&) = delete;
    KDChromecastManager& operator=(const KDChromecastManager&) = delete;

private:
    KDChromecastManager();
};
