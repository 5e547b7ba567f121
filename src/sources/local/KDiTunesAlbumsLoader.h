#pragma once

#include "browser/KDPlainLoader.h"

// One row per album of the music library's songs.
// Lists once per start(), synchronously.
class KDiTunesAlbumsLoader : public KDPlainLoader {
public:
    void start() override;
};
