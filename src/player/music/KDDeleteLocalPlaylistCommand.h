#pragma once

#include "browser/KDCommand.h"

// "Delete" of a playlist row: asks "Delete "<file name>"?" on the top-most
// screen and, confirmed, removes the playlist file from Documents. The
// playlists column reloads through its Documents monitor.
class KDDeleteLocalPlaylistCommand : public KDCommand {
public:
    KDDeleteLocalPlaylistCommand(); // type 2, isDelete

    void executeWithMedia(const KDMediaInfoPtr& media) override;
};
