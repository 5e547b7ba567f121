#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// Reads the tags of music records in the background.
class KDMusicPlayerAudioInfoManager {
public:
    // Returns at once; reads the tags of the records whose loadMetadata is
    // set, at most 5 at a time on a thread pool of its own, and calls
    // `completion` once on the main thread when all reads are done (also for
    // a list with nothing to read). Call it on the main thread.
    //
    // A read gives the record the tag title (when there is one), artist,
    // album, duration, track number and the attached picture as a cover file
    // (albumArtFile, written under Library/Caches/Artwork; no picture clears
    // it), and clears loadMetadata; then "musicPlayerAudioInfoUpdated" is
    // posted with the record. Records are changed on the main thread only. A
    // record whose file cannot be read, or that is not a local file, keeps
    // every field and its flag. Records without the flag are left alone.
    static void updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list, std::function<void()> completion);

    // "musicPlayerAudioInfoUpdated": a record's tags were read (the record's
    // address as object, the record as value).
    static QString audioInfoUpdatedNotification();

    // Tests: called on the reading thread with the file path just before each
    // read (null: none). Lets a test count reads running at the same time.
    static void setReadHookForTesting(std::function<void(const QString& path)> hook);
};
