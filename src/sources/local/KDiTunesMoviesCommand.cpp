/*
 * Opens the movie list: each request for a view logs one browse event and hands a new movies
 * loader to a new collection view holder.
 */
#include "sources/local/KDiTunesMoviesCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiTunesMoviesLoader.h"

KDiTunesMoviesCommand::KDiTunesMoviesCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesMoviesCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("itunes_movies"));
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesMoviesLoader>());
}
