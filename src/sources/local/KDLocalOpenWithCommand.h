#pragma once

#include "browser/KDCommand.h"

// "Open with...": hands a Documents file to another desktop application.
class KDLocalOpenWithCommand : public KDCommand {
public:
    KDLocalOpenWithCommand();
};
