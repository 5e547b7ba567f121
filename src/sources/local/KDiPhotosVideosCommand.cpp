/*
 * Opens a plain list over a new KDiPhotosVideosLoader and logs the visit; it has no settings,
 * since the loader covers the whole library.
 */
#include "sources/local/KDiPhotosVideosCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiPhotosVideosLoader.h"

KDiPhotosVideosCommand::KDiPhotosVideosCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiPhotosVideosCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("iphotos_videos"));
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiPhotosVideosLoader>());
}
