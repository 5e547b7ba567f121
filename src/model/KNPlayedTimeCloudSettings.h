#pragma once

#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoTime.h"

#include <QString>
#include <QVariantMap>

#include <memory>

namespace foundation {
class UbiquitousStore;
struct Notification;
}
namespace net {
class Reachability;
}

// Mirror of the played-time store in the synced key-value store: one entry
// per video under the SHA256String of its path identity. Local changes are
// pushed (and synchronised at once while on Wi-Fi); changes from other
// machines, and the state at start-up, are merged back into the local store,
// keeping the newer record of each video and the 500 newest overall.
// Lives on the main thread; outside-change notifications may come from any
// thread and lead to a merge on the main thread.
class KNPlayedTimeCloudSettings {
public:
    static KNPlayedTimeCloudSettings& shared();
    // Tests: drops the instance; the next shared() starts again.
    static void resetShared();
    // Tests: the store the next shared() mirrors into; nullptr for the
    // application's default store. The store must outlive the mirror.
    static void setStoreForTesting(foundation::UbiquitousStore* store);

    // Observes the store's outside changes, synchronises it and schedules a
    // first merge on the main thread.
    explicit KNPlayedTimeCloudSettings(foundation::UbiquitousStore& store);
    ~KNPlayedTimeCloudSettings();
    KNPlayedTimeCloudSettings(const KNPlayedTimeCloudSettings&) = delete;
    KNPlayedTimeCloudSettings& operator=(const KNPlayedTimeCloudSettings&) = delete;

    // The entry key of a path identity.
    static QString keyForVideoID(const QString& videoID);

    void setVideo(const QString& videoID, const KNVideoTimePtr& videoTime);
    void removeVideo(const QString& videoID);
    void replaceRecords(const KNPlayedTimeSettings::Records& records);
    QVariantMap dictionaryForVideoID(const QString& videoID, const KNVideoTimePtr& videoTime) const;

    // Schedules a merge on the main thread; callable from any thread.
    void storeDidChange(const foundation::Notification* notification);
    // The merge itself (main thread).
    void storeDidChange();

private:
    bool onWiFi() const;

    struct State;
    std::shared_ptr<State> m_state;
    foundation::UbiquitousStore& m_store;
    net::Reachability& m_reachability;
};
