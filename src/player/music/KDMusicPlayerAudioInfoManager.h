#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;
class KDMusicPlayerAudioInfoQueue;

// Reads the tags of music records whose loadMetadata is set, one
// KDMusicPlayerAudioInfoOperation per record (see there for what a reading
// changes and posts).
//
// A manager serves one music queue: its readings run one at a time, in the
// order the records were handed in. Releasing it cancels the readings that
// have not started; a running one still fills its record and posts. The
// class operation serves lists: up to five readings at once and one
// completion when all are done.
//
// Main thread only; the readings themselves run on the global pool.
class KDMusicPlayerAudioInfoManager {
public:
    // Schedules a reading for every flagged record of `items`, in list order,
    // on a later turn of the main queue (nothing, when the manager is gone by
    // then).
    static std::shared_ptr<KDMusicPlayerAudioInfoManager> initWithItems(const QList<KDMediaInfoPtr>& items);
    ~KDMusicPlayerAudioInfoManager();
    KDMusicPlayerAudioInfoManager(const KDMusicPlayerAudioInfoManager&) = delete;
    KDMusicPlayerAudioInfoManager& operator=(const KDMusicPlayerAudioInfoManager&) = delete;

    // Schedules readings for further records at once (flagged ones only).
    void addItems(const QList<KDMediaInfoPtr>& items);

    // Returns at once; reads the flagged records of `list`, at most five at a
    // time, and calls `completion` once on the main queue when all are done
    // (on a later turn also when there is nothing to read). Records without
    // the flag are left alone.
    static void updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list, std::function<void()> completion);

    // "musicPlayerAudioInfoUpdated": a record's tags were read (the record's
    // address as object, the record as value).
    static QString audioInfoUpdatedNotification();

private:
    KDMusicPlayerAudioInfoManager();

    std::shared_ptr<KDMusicPlayerAudioInfoQueue> m_queue;
};
