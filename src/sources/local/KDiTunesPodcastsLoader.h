#pragma once

#include "browser/KDPlainLoader.h"

// One row per podcast of the music library.
// Lists once per start(), synchronously.
class KDiTunesPodcastsLoader : public KDPlainLoader {
public:
    void start() override;
};
