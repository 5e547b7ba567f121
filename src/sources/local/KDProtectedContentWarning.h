#pragma once

#include "browser/KDCommand.h"

// The command of library items that cannot be played: "Play", which only
// shows the error "Media has protected content".
class KDProtectedContentWarning : public KDCommand {
public:
    KDProtectedContentWarning();

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
