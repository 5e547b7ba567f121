#pragma once

#include "browser/KDCommand.h"

// Moves a favourite one place towards the start of its section: "Move Left"
// on the pad idiom, "Move Up" otherwise (chosen when the command is made).
class KDFavoritesMoveBackwardCommand : public KDCommand {
public:
    KDFavoritesMoveBackwardCommand(); // type 2

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
