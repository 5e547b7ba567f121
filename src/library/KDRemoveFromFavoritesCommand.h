#pragma once

#include "browser/KDCommand.h"

// "Delete" on a favourite row: asks "Delete "<file name>"?" with "Cancel" and
// "Delete"; only "Delete" removes the record (that very object) from the
// favourites store. A null record does nothing.
class KDRemoveFromFavoritesCommand : public KDCommand {
public:
    KDRemoveFromFavoritesCommand(); // type 2, isDelete

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
