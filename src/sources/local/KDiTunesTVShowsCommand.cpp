/*
 * Opens either the list of shows or the episodes of one show. The command only carries the ID to
 * the loader, which makes the choice.
 */
#include "sources/local/KDiTunesTVShowsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "sources/local/KDiTunesTVShowsLoader.h"

KDiTunesTVShowsCommand::KDiTunesTVShowsCommand()
{
    setType(KDCommandTypeOpen);
}

std::shared_ptr<KDiTunesTVShowsCommand> KDiTunesTVShowsCommand::commandWithTVShowID(quint64 tvShowID)
{
    auto command = KDCommand::command<KDiTunesTVShowsCommand>();
    command->setTvShowID(tvShowID);
    return command;
}

QWidget* KDiTunesTVShowsCommand::controllerWithFrame(const QRectF& frame)
{
    // Logged alike for the list of shows and for each single show opened from it.
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("itunes_tvshows"));
    auto loader = KDPlainLoader::loader<KDiTunesTVShowsLoader>();
    loader->setTvShowID(m_tvShowID);
    return new KDPlainCollectionViewHolder(frame, loader);
}
