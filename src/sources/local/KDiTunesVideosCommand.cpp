/*
 * Opens the video root list: each request for a view logs one browse event and hands a new videos
 * loader to a new collection view holder.
 */
#include "sources/local/KDiTunesVideosCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiTunesVideosLoader.h"

KDiTunesVideosCommand::KDiTunesVideosCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesVideosCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("itunes_videos"));
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesVideosLoader>());
}
