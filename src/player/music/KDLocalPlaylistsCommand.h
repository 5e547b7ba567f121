#pragma once

#include "browser/KDCommand.h"

// Opens the list of the application's music playlists.
class KDLocalPlaylistsCommand : public KDCommand {
public:
    KDLocalPlaylistsCommand();
};
