/*
 * Opens the root list of the music library; each call logs the visit first, then makes a new
 * loader and a new holder for it.
 */
#include "sources/local/KDiTunesMusicCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiTunesMusicLoader.h"

KDiTunesMusicCommand::KDiTunesMusicCommand()
{
    setType(KDCommandTypeOpen);
}

QWidget* KDiTunesMusicCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("itunes_music"));
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDiTunesMusicLoader>());
}
