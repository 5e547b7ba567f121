/*
 * Logs the visit and builds the playlists view around a new loader on each call, so no rows are
 * carried over from a view opened earlier.
 */
#include "player/music/KDLocalPlaylistsCommand.h"

#include "browser/KDPlainCollectionViewHolder.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"
#include "player/music/KDLocalPlaylistsLoader.h"

KDLocalPlaylistsCommand::KDLocalPlaylistsCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

QWidget* KDLocalPlaylistsCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("browse_local"), QStringLiteral("playlists"));
    return new KDPlainCollectionViewHolder(frame, KDPlainLoader::loader<KDLocalPlaylistsLoader>());
}
