#include "player/music/KDMusicPlayerAudioInfoManager.h"

#include <QTimer>

void KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(const QList<KDMediaInfoPtr>&,
                                                                    std::function<void()> completion)
{
    if (completion)
        QTimer::singleShot(0, std::move(completion));
}
