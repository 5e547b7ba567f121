#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace cast {
class DiscoveryManager;
struct Device;
} // namespace cast

// The Google Cast device manager: keeps one Cast playback target per device
// that discovery finds for the default media receiver ("CC1AD845") in the
// target list. Created on first use through shared(); after that first
// creation every later launch creates it at once (initShared). Discovery
// runs for the manager's whole life. Main thread only.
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
    // Tests: drops the shared manager (its targets stay in the list).
    static void resetShared();

    ~KDChromecastManager();
    KDChromecastManager(const KDChromecastManager&) = delete;
    KDChromecastManager& operator=(const KDChromecastManager&) = delete;

    // Restarts discovery: every Cast target leaves the list first (one
    // removed notification each), then the devices come back as found.
    void refresh();
    // The discovered device with that identifier, or nothing.
    std::optional<cast::Device> deviceWithUUID(const QString& uuid) const;
    // The device identifiers in discovery order.
    QStringList uuids() const { return m_uuids; }

private:
    KDChromecastManager();
    void addKnownDevices();
    void deviceInserted(int index);
    void deviceRemoved(int index);
    void deviceListUpdated();

    cast::DiscoveryManager* m_discovery = nullptr;
    QStringList m_uuids;
};
