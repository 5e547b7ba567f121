#pragma once

#include "browser/KDCommand.h"

// "Open" of the home menu's History entry: logs "menu_action" / "history"
// and opens the history as a grouped list in the next column.
class KDHistoryCommand : public KDCommand {
public:
    KDHistoryCommand(); // type 0

    // A KDGroupedCollectionViewHolder over a new KDHistoryLoader.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
