#pragma once

#include "browser/KDPlainLoader.h"

// One row per playlist of the music library.
// Lists once per start(), synchronously.
class KDiTunesPlaylistsLoader : public KDPlainLoader {
public:
    void start() override;
};
