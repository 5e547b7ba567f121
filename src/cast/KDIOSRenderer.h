#pragma once

#include "cast/KDRenderer.h"

#include <memory>

// This device as a playback target: type 0, empty uuid. One instance for the
// process.
class KDIOSRenderer : public KDRenderer {
public:
    static std::shared_ptr<KDIOSRenderer> shared();

private:
    KDIOSRenderer();
};
