/*
 * Mirrors played-time records into a synced key-value store and merges both sides when either may
 * hold something newer. Local changes arrive one way, through setVideo, removeVideo and
 * replaceRecords, which write to the store directly. The other way runs through storeDidChange:
 * the overload with a parameter queues a main-thread block, and the one without does the merge,
 * updates both stores and then posts notifications. Queued blocks hold a weak pointer to State, so
 * a merge that is still waiting when the mirror goes away does nothing.
 */
#include "model/KNPlayedTimeCloudSettings.h"

#include "model/NSStringAdditions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/net/Reachability.h"

#include <QList>
#include <QSet>

#include <algorithm>

namespace {

const QString kVideoID = QStringLiteral("videoID");
const QString kTime = QStringLiteral("time");
const QString kDuration = QStringLiteral("duration");
const QString kUpdate = QStringLiteral("update");
const QString kAudioTrackId = QStringLiteral("audioTrackId");
const QString kSubtitlesTrackId = QStringLiteral("subtitlesTrackId");
const QString kNameID = QStringLiteral("nameID");

std::unique_ptr<KNPlayedTimeCloudSettings>& instance()
{
    static std::unique_ptr<KNPlayedTimeCloudSettings> s;
    return s;
}

foundation::UbiquitousStore*& storeOverride()
{
    // Not owned. It is read only when shared() creates an instance, so a new value has no effect
    // on a mirror that already exists until resetShared() drops it.
    static foundation::UbiquitousStore* s = nullptr;
    return s;
}

bool isNumber(const QVariant& value)
{
    return KNVideoTime::numberValue(value).has_value();
}

// The "update" of an entry; a missing entry, a missing value or one of the
// wrong type counts as 0.
double entryUpdate(const QVariant& entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariant update = entry.toMap().value(kUpdate);
    switch (update.typeId()) {
    // Floating values are read directly because numberValue yields a whole number: 10.7 and 10.2
    // would both compare as 10, and the merge could no longer tell which is newer.
    case QMetaType::Double:
    case QMetaType::Float:
        return update.toDouble();
    default: {
        const std::optional<qint64> n = KNVideoTime::numberValue(update);
        return n ? double(*n) : 0;
    }
    }
}

// A record made from a cloud entry, with its path identity; nullptr for an
// entry that is not a dictionary, has no "videoID" string, or carries a value
// of the wrong type.
KNVideoTimePtr recordFromEntry(const QVariant& entry, QString* pathID)
{
    // Reverse of dictionaryForVideoID. Absent optional keys are accepted, but one present value of
    // the wrong type rejects the whole entry, and `pathID` is written only on success.
    if (entry.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = entry.toMap();
    const QVariant videoID = map.value(kVideoID);
    if (videoID.typeId() != QMetaType::QString)
        return nullptr;
    for (const QString& key : {kTime, kDuration, kUpdate, kAudioTrackId, kSubtitlesTrackId}) {
        if (map.contains(key) && !isNumber(map.value(key)))
            return nullptr;
    }
    if (map.contains(kNameID) && map.value(kNameID).typeId() != QMetaType::QString)
        return nullptr;

    auto record = std::make_shared<KNVideoTime>();
    const auto number = [&](const QString& key) { return KNVideoTime::numberValue(map.value(key)); };
    // The store holds 64-bit numbers, so time and duration are clamped to the 32-bit range; a
    // missing one becomes 0.
    record->info()->setTime(KNVideoTime::clampToInt32(number(kTime).value_or(0)));
    record->info()->setDuration(KNVideoTime::clampToInt32(number(kDuration).value_or(0)));
    // Unlike time and duration, a missing track id stays empty, so "no choice recorded" remains
    // distinct from track 0.
    record->info()->setAudioTrackId(number(kAudioTrackId));
    record->info()->setSubtitlesTrackId(number(kSubtitlesTrackId));
    record->setUpdate(entryUpdate(entry));
    record->setNameID(KNNameID::nameIDWithStringValue(map.value(kNameID).toString()));
    *pathID = videoID.toString();
    return record;
}

} // namespace

// Liveness handle for queued blocks. The mirror keeps the lasting shared_ptr while blocks hold
// weak ones, and the address of this object doubles as the observer token.
struct KNPlayedTimeCloudSettings::State {
    KNPlayedTimeCloudSettings* owner = nullptr;
};

KNPlayedTimeCloudSettings& KNPlayedTimeCloudSettings::shared()
{
    VT_MAIN_THREAD_ONLY("KNPlayedTimeCloudSettings");
    auto& s = instance();
    if (!s) {
        foundation::UbiquitousStore* store = storeOverride();
        s = std::make_unique<KNPlayedTimeCloudSettings>(store ? *store
                                                              : foundation::UbiquitousStore::defaultStore());
    }
    return *s;
}

void KNPlayedTimeCloudSettings::resetShared()
{
    VT_MAIN_THREAD_ONLY("KNPlayedTimeCloudSettings");
    instance().reset();
}

void KNPlayedTimeCloudSettings::setStoreForTesting(foundation::UbiquitousStore* store)
{
    storeOverride() = store;
}

KNPlayedTimeCloudSettings::KNPlayedTimeCloudSettings(foundation::UbiquitousStore& store)
    : m_state(std::make_shared<State>())
    , m_store(store)
    , m_reachability(net::Reachability::forInternetConnection())
{
    // Set before the observer is registered, because a merge block reaches the mirror through this
    // pointer.
    m_state->owner = this;
    // The block may run on any thread: it only hands a merge to the main
    // thread, where the mirror is checked to be still alive.
    const std::weak_ptr<State> weak = m_state;
    foundation::NotificationCenter::defaultCenter().addObserver(
        foundation::UbiquitousStore::didChangeExternallyNotification(), nullptr,
        [weak](const foundation::Notification&) {
            foundation::Dispatch::mainAsync([weak] {
                if (const std::shared_ptr<State> state = weak.lock())
                    state->owner->storeDidChange();
            });
        },
        m_state.get());
    m_store.synchronize();
    // The null argument selects the overload that queues the merge. The constructor can run inside
    // KNPlayedTimeSettings::setVideo, through shared(); merging directly would replace the local
    // records in the middle of that call.
    storeDidChange(nullptr);
}

KNPlayedTimeCloudSettings::~KNPlayedTimeCloudSettings()
{
    // The token must be the same pointer that was passed to addObserver.
    foundation::NotificationCenter::defaultCenter().removeObserver(m_state.get());
    m_state->owner = nullptr;
}

QString KNPlayedTimeCloudSettings::keyForVideoID(const QString& videoID)
{
    // The path cannot be recovered from the hash, which is why each entry also carries "videoID";
    // the merge reads the path identity from there.
    return SHA256String(videoID);
}

bool KNPlayedTimeCloudSettings::onWiFi() const
{
    return m_reachability.currentReachabilityStatus() == net::Reachability::ReachableViaWiFi;
}

QVariantMap KNPlayedTimeCloudSettings::dictionaryForVideoID(const QString& videoID,
                                                            const KNVideoTimePtr& videoTime) const
{
    // `videoTime` must not be null; setVideo and replaceRecords check before calling. Unset track
    // ids and a missing name identity leave their keys out instead of storing a null, which
    // recordFromEntry would reject as a wrong type.
    QVariantMap entry;
    entry.insert(kVideoID, videoID);
    const KNVideoTimeInfoPtr info = videoTime->info();
    entry.insert(kTime, qint64(info->time()));
    entry.insert(kDuration, qint64(info->duration()));
    entry.insert(kUpdate, videoTime->update());
    if (const std::optional<qint64> id = info->audioTrackId())
        entry.insert(kAudioTrackId, *id);
    if (const std::optional<qint64> id = info->subtitlesTrackId())
        entry.insert(kSubtitlesTrackId, *id);
    if (const KNNameIDPtr nameID = videoTime->nameID())
        entry.insert(kNameID, nameID->stringValue());
    return entry;
}

void KNPlayedTimeCloudSettings::setVideo(const QString& videoID, const KNVideoTimePtr& videoTime)
{
    if (videoID.isNull() || !videoTime)
        return;
    // Overwrites the entry without comparing updates: KNPlayedTimeSettings::setVideo has stamped
    // the record with the current time just before.
    m_store.setObject(dictionaryForVideoID(videoID, videoTime), keyForVideoID(videoID));
    if (onWiFi())
        m_store.synchronize();
}

void KNPlayedTimeCloudSettings::removeVideo(const QString& videoID)
{
    if (videoID.isNull())
        return;
    // No synchronise here, even on Wi-Fi. When an eviction makes room for a new video, the
    // setVideo call that follows synchronises both changes together.
    m_store.removeObjectForKey(keyForVideoID(videoID));
}

void KNPlayedTimeCloudSettings::replaceRecords(const KNPlayedTimeSettings::Records& records)
{
    // Walks a snapshot, so removing keys does not disturb the loop. Every key in the store goes,
    // whether or not it holds a video entry.
    const QVariantMap current = m_store.dictionaryRepresentation();
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        m_store.removeObjectForKey(it.key());
    for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
        if (it.value())
            m_store.setObject(dictionaryForVideoID(it.key(), it.value()), keyForVideoID(it.key()));
    }
    if (onWiFi())
        m_store.synchronize();
}

void KNPlayedTimeCloudSettings::storeDidChange(const foundation::Notification*)
{
    // Touches nothing but the weak pointer before queuing; the stores are read later, on the main
    // thread.
    const std::weak_ptr<State> weak = m_state;
    foundation::Dispatch::mainAsync([weak] {
        if (const std::shared_ptr<State> state = weak.lock())
            state->owner->storeDidChange();
    });
}

void KNPlayedTimeCloudSettings::storeDidChange()
{
    KNPlayedTimeSettings& settings = KNPlayedTimeSettings::shared();
    QVariantMap cloud = m_store.dictionaryRepresentation();
    // A copy of the map, so the loops below do not depend on the live one, which replaceRecodrs
    // overwrites near the end.
    const KNPlayedTimeSettings::Records local = settings.allRecodrs();

    // Every video that may change, announced once the merge is done.
    QList<KNVideoIDPtr> announced;
    // Collected before merging, because a record trimmed below would otherwise leave no trace to
    // announce. A video found on both sides is listed twice.
    for (auto it = local.constBegin(); it != local.constEnd(); ++it) {
        if (KNVideoIDPtr id = KNVideoID::videoIDWithPath(it.key(), it.value()->nameID()))
            announced.append(id);
    }
    for (auto it = cloud.constBegin(); it != cloud.constEnd(); ++it) {
        if (it.value().typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap entry = it.value().toMap();
        const QVariant path = entry.value(kVideoID);
        if (path.typeId() != QMetaType::QString)
            continue;
        const QVariant name = entry.value(kNameID);
        KNNameIDPtr nameID = name.typeId() == QMetaType::QString ? KNNameID::nameIDWithStringValue(name.toString())
                                                                 : nullptr;
        if (KNVideoIDPtr id = KNVideoID::videoIDWithPath(path.toString(), nameID))
            announced.append(id);
    }

    // Local records newer than their cloud entries go to the cloud.
    QSet<QString> changed;
    for (auto it = local.constBegin(); it != local.constEnd(); ++it) {
        const QString key = keyForVideoID(it.key());
        // Strictly newer: with local 120 and cloud 120 the cloud entry stands and nothing is
        // written, while local 121 replaces it. A missing entry counts as 0.
        if (it.value()->update() > entryUpdate(cloud.value(key))) {
            cloud.insert(key, dictionaryForVideoID(it.key(), it.value()));
            changed.insert(key);
        }
    }

    // Only the newest entries stay.
    QSet<QString> removed;
    // With 503 entries, sorted newest first, positions 500 to 502 are dropped. Entries without a
    // usable update count as 0 and so sort towards the end.
    if (cloud.size() > KNPlayedTimeSettings::kMaxRecords) {
        QList<QPair<double, QString>> byUpdate;
        byUpdate.reserve(cloud.size());
        for (auto it = cloud.constBegin(); it != cloud.constEnd(); ++it)
            byUpdate.append({entryUpdate(it.value()), it.key()});
        // Stable, so entries with equal updates keep the key order of the map and the same set is
        // trimmed the same way each time.
        std::stable_sort(byUpdate.begin(), byUpdate.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (qsizetype i = KNPlayedTimeSettings::kMaxRecords; i < byUpdate.size(); ++i) {
            const QString& key = byUpdate.at(i).second;
            cloud.remove(key);
            removed.insert(key);
            // A local record can be newer than its cloud entry and still too old to stay. Without
            // this line the write loop below would put its key back after the removal.
            changed.remove(key);
        }
    }

    // Just the differences are written, so a merge that finds nothing newer and nothing to trim
    // leaves the cloud store untouched.
    for (const QString& key : std::as_const(removed))
        m_store.removeObjectForKey(key);
    for (const QString& key : std::as_const(changed))
        m_store.setObject(cloud.value(key), key);

    // The local store becomes the merged set.
    KNPlayedTimeSettings::Records merged;
    // `cloud` now holds the winners from both sides. An entry that recordFromEntry rejects stays
    // in the cloud store but gets no local record.
    for (auto it = cloud.constBegin(); it != cloud.constEnd(); ++it) {
        QString pathID;
        if (KNVideoTimePtr record = recordFromEntry(it.value(), &pathID))
            merged.insert(pathID, record);
    }
    // Saves locally without calling back into the mirror, so a merge does not trigger another
    // push.
    settings.replaceRecodrs(merged);

    foundation::NotificationCenter& center = foundation::NotificationCenter::defaultCenter();
    // Posted last, so an observer that looks up its video already sees the merged records.
    for (const KNVideoIDPtr& id : std::as_const(announced))
        center.postNotificationWithValue(KNPlayedTimeSettings::updatedNotification(), QVariant::fromValue(id),
                                         id.get());
}
