#pragma once

#include "browser/KDCommand.h"

// "Open" of the home menu's Favorites entry: logs "menu_action" /
// "favorites" and opens the favourites as a grouped list in the next column.
class KDFavoritesCommand : public KDCommand {
public:
    KDFavoritesCommand(); // type 0

    // A KDGroupedCollectionViewHolder over a new KDFavoritesLoader.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
