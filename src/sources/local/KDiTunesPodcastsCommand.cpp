/*
 * Opens the list of podcasts by giving a new podcasts loader to a new collection view holder,
 * without logging an event here.
 */
#include "sources/local/KDiTunesPodcastsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "sources/local/KDiTunesPodcastsLoader.h"

KDiTunesPodcastsCommand::KDiTunesPodcastsCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesPodcastsCommand::controllerWithFrame(const QRectF& frame)
{
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesPodcastsLoader>());
}
