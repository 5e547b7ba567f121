#pragma once

#include "browser/KDPlainLoader.h"

// The movies and home videos of the music library, one row each; a video that
// cannot be played is listed as protected.
// Lists once per start(), synchronously.
class KDiTunesMoviesLoader : public KDPlainLoader {
public:
    void start() override;
};
