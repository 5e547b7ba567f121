#pragma once

#include "browser/KDCommand.h"

// Opens the history in the next column. For now that column is an
// empty list.
class KDHistoryCommand : public KDCommand {
public:
    KDHistoryCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
