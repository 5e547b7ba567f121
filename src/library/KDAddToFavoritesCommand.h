#pragma once

#include "browser/KDCommand.h"

// "Add to Favorites": keeps the record in the favourites store (an equal
// earlier favourite makes way for it) and confirms with an alert.
class KDAddToFavoritesCommand : public KDCommand {
public:
    KDAddToFavoritesCommand();

    // Adds `media` to the shared favourites, then shows the alert "Favorites"
    // with "'<file name>' added" and an "OK" button from the top-most
    // controller. A null record does nothing.
    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
