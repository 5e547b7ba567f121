/*
 * Removes one history record at once, without asking, and then announces the change so that
 * observers can read the store again.
 */
#include "library/KDRemoveFromHistoryCommand.h"

#include "model/KDHistory.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"

KDRemoveFromHistoryCommand::KDRemoveFromHistoryCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Delete"));
    setIsDelete(true);
}

QString KDRemoveFromHistoryCommand::historyChangedNotification()
{
    return QStringLiteral("KDHistoryChangedNotification");
}

void KDRemoveFromHistoryCommand::executeWithMedia(const KDMediaInfoPtr& media)
{
    if (!media)
        return;
    // The removal comes first, because an observer reading the store on the notice would otherwise
    // still find the record.
    KDHistory::shared().removeHistory(media);
    foundation::NotificationCenter::defaultCenter().postNotification(historyChangedNotification());
}
