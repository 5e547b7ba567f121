#pragma once

#include "browser/KDCommand.h"

#include <QString>

// Turns the virtual paths of music library and Photos folders back into
// their browse commands.
class KDiTunesUtils {
public:
    // A new browse command for `path`; never null.
    static KDCommandPtr browseCommandForPath(const QString& path);
};
