#pragma once

#include "browser/KDPlainLoader.h"

// The music library's root rows, in a fixed order. Brings the library index
// up to date with the folders first.
// Lists once per start(), synchronously.
class KDiTunesMusicLoader : public KDPlainLoader {
public:
    KDiTunesMusicLoader();
    void start() override;
};
