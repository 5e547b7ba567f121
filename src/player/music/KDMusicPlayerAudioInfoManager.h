#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;
class KDMusicPlayerAudioInfoQueue;
class KDMusicPlayerAudioInfoListReading;

// Reads the tags of music records whose loadMetadata is set, one reading per
// record (see KDMusicPlayerAudioInfoOperation for what a reading changes and
// posts).
//
// A manager serves one music queue: its readings run one at a time, in the
// order the records were handed in. Releasing it cancels the readings that
// have not started; a running one still fills its record and posts. The
// class operation serves lists: up to five readings at once and one
// completion when all are done. A manager reading a list in order
// (initReadingInOrder) serves a list shown page by page: up to five readings
// at once and progress from the list's start.
//
// Main thread only; the readings themselves run on the global pool. A list's
// readings are made ready on the main thread a few dozen ahead and taken by
// its readers one after another, so they do not wait for the main thread
// between two readings.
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

    // Reads the flagged records of `list` in list order, at most five at a
    // time, for as long as the returned manager is kept: each reading starts
    // as soon as one of the five ends, whatever the caller does with the
    // records read before. `progress` runs on the main queue, first on a
    // later turn and then after readings, with the length of the list's start
    // whose records are all done (read, unreadable or not flagged), each time
    // that length grew; its last call has the list's size. Releasing the
    // manager cancels the readings that have not started and silences
    // `progress`.
    static std::shared_ptr<KDMusicPlayerAudioInfoManager> initReadingInOrder(
        const QList<KDMediaInfoPtr>& list, std::function<void(qsizetype done)> progress);

    // "musicPlayerAudioInfoUpdated": a record's tags were read (the record's
    // address as object, the record as value).
    static QString audioInfoUpdatedNotification();

private:
    KDMusicPlayerAudioInfoManager();

    std::shared_ptr<KDMusicPlayerAudioInfoQueue> m_queue;
    std::shared_ptr<KDMusicPlayerAudioInfoListReading> m_listReading; // initReadingInOrder's
};
