#pragma once

#include "browser/KDCommand.h"

// Every video of the Photos library.
class KDiPhotosVideosCommand : public KDCommand {
public:
    KDiPhotosVideosCommand();
};
