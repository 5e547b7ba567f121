#pragma once

#include "browser/KDPlainLoader.h"

// The music library's root rows, in a fixed order.
// Lists once per start(), synchronously.
class KDiTunesMusicLoader : public KDPlainLoader {
public:
    KDiTunesMusicLoader();
    void start() override;
};
