#pragma once

#include "browser/KDPlainLoader.h"

// The video root rows: Movies, TV Shows.
// Lists once per start(), synchronously.
class KDiTunesVideosLoader : public KDPlainLoader {
public:
    void start() override;
};
