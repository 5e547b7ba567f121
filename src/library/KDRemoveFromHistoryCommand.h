#pragma once

#include "browser/KDCommand.h"

#include <QString>

// "Delete" on a history row: removes that very record from the history at
// once (no confirmation) and posts "KDHistoryChangedNotification", so the open
// History screens read the list again.
class KDRemoveFromHistoryCommand : public KDCommand {
public:
    KDRemoveFromHistoryCommand(); // type 2, isDelete

    static QString historyChangedNotification(); // "KDHistoryChangedNotification"

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
