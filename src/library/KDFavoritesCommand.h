#pragma once

#include "browser/KDCommand.h"

// Opens the saved favourites in the next column. For now that column is an
// empty list.
class KDFavoritesCommand : public KDCommand {
public:
    KDFavoritesCommand();

    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
