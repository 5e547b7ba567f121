#pragma once

#include "browser/KDCommand.h"

// Opens the list of servers in the next column. For now that column is an
// empty list.
class KDServersCommand : public KDCommand {
public:
    KDServersCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
