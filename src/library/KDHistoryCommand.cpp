/*
 * Builds the history screen on demand, so no loader exists until controllerWithFrame() is called.
 */
#include "library/KDHistoryCommand.h"

#include "browser/KDGroupedCollectionViewHolder.h"
#include "library/KDHistoryLoader.h"
#include "model/KNAnalytics.h"
#include "platform/foundation/Localization.h"

KDHistoryCommand::KDHistoryCommand()
{
    setType(KDCommandTypeOpen);
    setName(foundation::localized("Open"));
}

QWidget* KDHistoryCommand::controllerWithFrame(const QRectF& frame)
{
    KNAnalytics::logEventWithName(QStringLiteral("menu_action"), QStringLiteral("history"));
    // The command keeps no pointer to the holder, so every call makes another one and leaves it to
    // the caller.
    return new KDGroupedCollectionViewHolder(frame, KDGroupedLoader::loader<KDHistoryLoader>());
}
