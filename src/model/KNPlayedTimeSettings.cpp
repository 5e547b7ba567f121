/*
 * Keeps played positions in memory under two indexes, by path identity and by file name, and
 * archives them to the user defaults. Both indexes point to the same record objects, so updating a
 * record in place serves both, but adding or removing one must touch each. A change made by
 * setVideo goes through the record, the cloud mirror, the defaults and then the notification, in
 * that order. Merges come back from the mirror through replaceRecodrs, which neither pushes to the
 * cloud nor notifies.
 */
#include "model/KNPlayedTimeSettings.h"

#include "model/KNPlayedTimeCloudSettings.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QDebug>

namespace {

const QString kStoreKey = QStringLiteral("KNVideoPlayerTimeSettings");
// Keys of older editions (the second one written by the television edition).
const QString kOlderStoreKeys[] = {QStringLiteral("KDVideoPlayerTimeSettings"),
                                   QStringLiteral("KTVVideoPlayerTimeSettings")};

std::unique_ptr<KNPlayedTimeSettings>& instance()
{
    static std::unique_ptr<KNPlayedTimeSettings> s;
    return s;
}

// The records stored under `key`. A value that cannot be read, or only in
// part, is kept aside in the defaults before any save writes over it.
KNPlayedTimeSettings::Records recordsFromDefaults(foundation::UserDefaults& defaults, const QString& key)
{
    KNPlayedTimeSettings::Records records;
    const QVariant stored = defaults.objectForKey(key);
    // Nothing stored, or empty data, is an ordinary first start, so nothing is kept aside.
    if (stored.isNull() || (stored.typeId() == QMetaType::QByteArray && stored.toByteArray().isEmpty()))
        return records;
    // A value of another type becomes empty data, so it takes the unreadable branch below and is
    // kept aside.
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : QByteArray();
    bool complete = false;
    const QVariant root = data.isEmpty() ? QVariant()
                                         : foundation::KeyedUnarchiver::unarchivedObjectOfClasses(
                                               {QStringLiteral("NSDictionary"), QStringLiteral("KNVideoTime")}, data,
                                               &complete);
    if (root.typeId() != QMetaType::QVariantMap) {
        qWarning().noquote() << "[KNPlayedTimeSettings] stored played times are unreadable; starting empty";
        defaults.keepUnreadValue(key, foundation::localized("played positions"), QStringLiteral("not a played-times archive"));
        return records;
    }
    const QVariantMap map = root.toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        // One bad element does not cost the others: with three stored and one of the wrong class,
        // two are returned and the original value is still kept aside.
        KNVideoTimePtr record = foundation::archivedObjectCast<KNVideoTime>(it.value());
        if (record)
            records.insert(it.key(), record);
        else
            complete = false;
    }
    if (!complete)
        defaults.keepUnreadValue(key, foundation::localized("played positions"), QStringLiteral("played times that cannot be read"));
    return records;
}

} // namespace

KNPlayedTimeSettings& KNPlayedTimeSettings::shared()
{
    VT_MAIN_THREAD_ONLY("KNPlayedTimeSettings");
    auto& s = instance();
    if (!s)
        s = std::make_unique<KNPlayedTimeSettings>();
    return *s;
}

void KNPlayedTimeSettings::resetShared()
{
    VT_MAIN_THREAD_ONLY("KNPlayedTimeSettings");
    instance().reset();
}

QString KNPlayedTimeSettings::updatedNotification()
{
    return QStringLiteral("KNPlayedTimeSettingsUpdated");
}

KNPlayedTimeSettings::KNPlayedTimeSettings()
{
    // Must come before recordsFromDefaults, which decodes KNVideoTime objects from the archive.
    KNVideoTime::registerArchiveClass(); // also reads the older class names
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    QString key = kStoreKey;
    if (defaults.dataForKey(kStoreKey).isEmpty()) {
        // The older key stays in place; the next save writes the current key.
        for (const QString& older : kOlderStoreKeys) {
            // The first older key that holds data wins; records from several keys are not
            // combined.
            if (!defaults.dataForKey(older).isEmpty()) {
                key = older;
                break;
            }
        }
    }
    m_pathToTimeDictionary = recordsFromDefaults(defaults, key);
    updateNameToTimeDictionary();
}

KNVideoTimeInfoPtr KNPlayedTimeSettings::videoInfoForVideoID(const KNVideoIDPtr& videoID) const
{
    if (!videoID)
        return nullptr;
    const KNVideoTimePtr byPath = m_pathToTimeDictionary.value(videoID->pathID());
    const KNVideoTimePtr byName = timeForNameId(videoID->nameID());
    // A missing record counts as 0. With path 100 and name 150 the name's info is returned; a path
    // record whose update is 0 is still returned when no name matches.
    const double pathUpdate = byPath ? byPath->update() : 0;
    const double nameUpdate = byName ? byName->update() : 0;
    if (byName && nameUpdate > pathUpdate)
        return byName->info();
    return byPath ? byPath->info() : nullptr;
}

KNVideoTimePtr KNPlayedTimeSettings::timeForNameId(const KNNameIDPtr& nameID) const
{
    if (!nameID)
        return nullptr;
    KNVideoTimePtr best;
    // The file name only narrows the candidates, since different videos can share one;
    // isEqualToNameID decides.
    const auto it = m_filenameToTimeDictionary.constFind(nameID->filename());
    if (it == m_filenameToTimeDictionary.constEnd())
        return nullptr;
    for (const KNVideoTimePtr& record : *it) {
        if (!record->nameID() || !record->nameID()->isEqualToNameID(nameID.get()))
            continue;
        // Starting from 0 with a strict comparison skips records never stamped, and among equal
        // updates the first in the list stays.
        if (record->update() > (best ? best->update() : 0))
            best = record;
    }
    return best;
}

void KNPlayedTimeSettings::setVideo(const KNVideoIDPtr& videoID, std::optional<qint64> time,
                                    std::optional<qint64> duration, std::optional<qint64> audioTrackId,
                                    std::optional<qint64> subtitlesTrackId)
{
    if (!videoID)
        return;
    const QString pathID = videoID->pathID();
    KNVideoTimePtr record = m_pathToTimeDictionary.value(pathID);
    if (!record) {
        // Evicting before inserting keeps the count at the limit: 500 becomes 499, then 500 again.
        // It also means the new record, not yet stamped, cannot be picked as the oldest.
        deleteOldestElement();
        record = std::make_shared<KNVideoTime>();
        // Needed before the record is indexed below, because a record without a name identity is
        // not added to the name index.
        record->setNameID(videoID->nameID());
        m_pathToTimeDictionary.insert(pathID, record);
        addVieoTimeToFilenameDictionary(record);
    }
    // Stamps the current time, so it has to precede the push: the mirror copies the update into
    // the cloud entry, and later merges compare it.
    record->updateWithTime(time, duration, audioTrackId, subtitlesTrackId, KNVideoTime::currentTime());
    KNPlayedTimeCloudSettings::shared().setVideo(pathID, record);
    save();
    postUpdated(videoID);
}

void KNPlayedTimeSettings::deleteOldestElement()
{
    // Removes at most one record per call, and none below the limit.
    if (m_pathToTimeDictionary.size() < kMaxRecords)
        return;
    auto oldest = m_pathToTimeDictionary.end();
    for (auto it = m_pathToTimeDictionary.begin(); it != m_pathToTimeDictionary.end(); ++it) {
        // Strict comparison, so the first key in path order goes among equals. Right after a reset
        // all 500 placeholders share one time, and the first new video evicts "Dummy-0".
        if (oldest == m_pathToTimeDictionary.end() || it.value()->update() < oldest.value()->update())
            oldest = it;
    }
    if (oldest == m_pathToTimeDictionary.end())
        return;
    // Key and record are copied out because erase() invalidates the iterator.
    const QString pathID = oldest.key();
    const KNVideoTimePtr evicted = oldest.value();
    m_pathToTimeDictionary.erase(oldest);
    // The evicted record leaves the name index at once, so no lookup by name
    // can bring it back.
    if (const KNNameIDPtr nameID = evicted->nameID()) {
        auto list = m_filenameToTimeDictionary.find(nameID->filename());
        if (list != m_filenameToTimeDictionary.end()) {
            // Compares pointers, so other records under the same file name stay in the list.
            list->removeAll(evicted);
            if (list->isEmpty())
                m_filenameToTimeDictionary.erase(list);
        }
    }
    // Without this the entry would remain in the cloud, and the next merge could bring the evicted
    // record back.
    KNPlayedTimeCloudSettings::shared().removeVideo(pathID);
}

void KNPlayedTimeSettings::resetPlayedTimeRecords()
{
    const Records former = m_pathToTimeDictionary;
    Records placeholders;
    const double now = KNVideoTime::currentTime();
    for (int i = 0; i < kMaxRecords; ++i) {
        auto record = std::make_shared<KNVideoTime>();
        // The current time makes the placeholders outrank older records in a merge. If another
        // machine adds 20 older records to these 500, the total of 520 is trimmed to 500 and those
        // 20 fall out.
        record->setUpdate(now);
        placeholders.insert(QStringLiteral("Dummy-%1").arg(i), record);
    }
    m_pathToTimeDictionary = placeholders;
    KNPlayedTimeCloudSettings::shared().replaceRecords(m_pathToTimeDictionary);
    updateNameToTimeDictionary();
    save();
    // Announced once the new state is saved; `former` keeps the old paths and names alive for
    // this.
    for (auto it = former.constBegin(); it != former.constEnd(); ++it)
        postUpdated(KNVideoID::videoIDWithPath(it.key(), it.value()->nameID()));
}

KNPlayedTimeSettings::Records& KNPlayedTimeSettings::allRecodrs()
{
    // The live map, not a copy. A caller that adds or removes records through it must also rebuild
    // the name index and save.
    return m_pathToTimeDictionary;
}

void KNPlayedTimeSettings::replaceRecodrs(const Records& records)
{
    m_pathToTimeDictionary = records;
    updateNameToTimeDictionary();
    save();
}

void KNPlayedTimeSettings::save()
{
    QVariantMap map;
    // Each save archives the complete set, so a save that failed is made up for by the next one
    // that succeeds.
    for (auto it = m_pathToTimeDictionary.constBegin(); it != m_pathToTimeDictionary.constEnd(); ++it)
        map.insert(it.key(), QVariant::fromValue(foundation::CodingPtr(it.value())));
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    defaults.setObject(foundation::KeyedArchiver::archivedDataWithRootObject(QVariant(map)), kStoreKey);
    if (!defaults.synchronize())
        qWarning().noquote() << "[KNPlayedTimeSettings] played times could not be saved";
}

void KNPlayedTimeSettings::updateNameToTimeDictionary()
{
    // Rebuilt from nothing, because adding does not check for duplicates and a second pass would
    // list each record twice.
    m_filenameToTimeDictionary.clear();
    for (const KNVideoTimePtr& record : std::as_const(m_pathToTimeDictionary))
        addVieoTimeToFilenameDictionary(record);
}

void KNPlayedTimeSettings::addVieoTimeToFilenameDictionary(const KNVideoTimePtr& videoTime)
{
    if (!videoTime || !videoTime->nameID())
        return;
    m_filenameToTimeDictionary[videoTime->nameID()->filename()].append(videoTime);
}

void KNPlayedTimeSettings::postUpdated(const KNVideoIDPtr& videoID)
{
    // videoIDWithPath may give no identity for a former record, in which case there is nothing to
    // announce.
    if (!videoID)
        return;
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        updatedNotification(), QVariant::fromValue(videoID), videoID.get());
}
