#pragma once

#include "browser/KDPlainLoader.h"

// The video root rows: Movies, TV Shows. Brings the library index up to date
// with the folders first.
// Lists once per start(), synchronously.
class KDiTunesVideosLoader : public KDPlainLoader {
public:
    void start() override;
};
