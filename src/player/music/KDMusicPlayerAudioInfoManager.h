#pragma once

#include <QList>

#include <functional>
#include <memory>

class KDMediaInfo;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// Reads the tags of music records in the background.
class KDMusicPlayerAudioInfoManager {
public:
    // Returns at once; reads the tags of the records whose loadMetadata is
    // set and calls `completion` on the main thread when all reads are done.
    static void updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>& list, std::function<void()> completion);
};
