/*
 * Logs the menu action, then hands the caller a newly allocated list holder; the rows come from
 * the loader passed to it, whose getItems() reads the favourites.
 */
#include "library/KDFavoritesCommand.h"

#include "browser/KDGroupedCollectionViewHolder.h"
#include "library/KDFavoritesLoader.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"

KDFavoritesCommand::KDFavoritesCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

QWidget* KDFavoritesCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("favorites"));
    return new KDGroupedCollectionViewHolder(frame, KDGroupedLoader::loader<KDFavoritesLoader>());
}
