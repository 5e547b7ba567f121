#pragma once

#include "browser/KDCommand.h"

// Moves a favourite one place towards the end of its section: "Move Right"
// on the pad idiom, "Move Down" otherwise (chosen when the command is made).
class KDFavoritesMoveForwardCommand : public KDCommand {
public:
    KDFavoritesMoveForwardCommand(); // type 2

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
};
